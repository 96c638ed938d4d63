// Pictures from an upload to the store and back to an image: how each source is prepared,
// what is refused, how a record names its picture, and that nothing a record or an upload
// says can lead outside the store's folder.

#include "core/ListImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "core/DocumentStore.h"
#include "core/MainModule.h"
#include "library/R27_Paths.h"
#include "library/R58_Ado.h"
#include "platform/http/headless_driver.h"
#include "platform/picture/picture.h"
#include "platform/settings/ini_file.h"
#include "platform/ui/component.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/pictures.h"
#include "support/screen_test.h"

namespace velmora::core {
namespace {

namespace fs = std::filesystem;
using Page = http::HeadlessDriver;
using picture::Format;

// A folder that does not exist counts as 0, so a store that has written nothing yet passes the
// same check as an empty one. Entries are counted one level deep.
std::size_t filesIn(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return 0;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The token of a picture address, for the session's grants.
std::string tokenOf(const std::string& address) {
    // Cuts by the length of the prefix without comparing it. An address shorter than the prefix
    // makes substr throw, so callers pass an address only after the image reports a picture.
    return address.substr(std::string_view(http::Session::kPictureUrl).size());
}

// Each case uploads a generated picture and measures the stored file. Resizing needs both a camera
// source and the flag: 4000 x 3000 becomes 800 x 600, while the 1200 x 900 file keeps its size
// although its flag is set too.
TEST(ListImage, CameraPicturesTakeTheSettingsSizeAndOthersKeepTheirOwn) {
    test::ModuleHarness h;
    h.user = test::TestUser{};
    auto page = h.Page();
    struct Case {
        PictureSource source;
        bool changeImgSize;
        int width, height;
        Format format;
        int storedWidth, storedHeight;
    };
    const Case cases[] = {
        {PictureSource::Camera, true, 4000, 3000, Format::Jpeg, 800, 600},
        {PictureSource::Camera, false, 640, 480, Format::Png, 640, 480},
        {PictureSource::File, true, 1200, 900, Format::Jpeg, 1200, 900},
        {PictureSource::File, false, 300, 200, Format::Gif, 300, 200},
    };
    // Opened before the uploads and read after the loop, so the later checks depend on reads that
    // see what an upload has written in the meantime.
    const settings::IniFile ini(h.tmp / "Velmora.ini");
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " camera "
                     << (c.source == PictureSource::Camera) << " resize " << c.changeImgSize);
        // Declared outside the lambda because the upload has to run inside the page's session,
        // while the checks run after it.
        std::string name;
        h.Run(*page, [&] {
            name = TList_Image().Upload_Non_Table_Image(
                "car.jpg", test::MakePicture(c.width, c.height, c.format), c.source, "Photo_1",
                c.changeImgSize);
        });
        // A picture without a record gets 32 upper-case hex digits and no key in front, unlike the
        // "Contract_id=12_" names below. The check is an assertion because the name becomes part
        // of a path next.
        ASSERT_TRUE(std::regex_match(name, std::regex("^[0-9A-F]{32}$"))) << name;
        const std::string stored = test::Slurp(h.tmp / "files" / "files" / name);
        // The stored name has no extension, so the format is read from the bytes. JPEG and PNG
        // sources end up as GIF too, not just the GIF one.
        EXPECT_EQ(picture::Sniff(stored), Format::Gif);
        const auto size = picture::SizeOf(stored);
        EXPECT_EQ(size.width, c.storedWidth);
        EXPECT_EQ(size.height, c.storedHeight);
    }
    // The first camera picture found no size and wrote the default back.
    EXPECT_EQ(ini.ReadString("GenSetting", "ImageWidth", ""), "800");
    EXPECT_EQ(ini.ReadString("GenSetting", "ImageHeight", ""), "600");

    // A size of the settings is used as it stands.
    ini.WriteString("GenSetting", "ImageWidth", "320");
    // 320 x 240 differs from the default of 800 x 600, so falling back to the default would show.
    // The source is square, 1000 x 1000, and must still come out as 320 x 240: the settings size
    // wins over the proportions of the picture.
    ini.WriteString("GenSetting", "ImageHeight", "240");
    std::string name;
    h.Run(*page, [&] {
        name = TList_Image().Upload_Non_Table_Image("cam.jpg",
                                                    test::MakePicture(1000, 1000, Format::Jpeg),
                                                    PictureSource::Camera, "Photo_1", true);
    });
    const auto size = picture::SizeOf(test::Slurp(h.tmp / "files" / "files" / name));
    EXPECT_EQ(size.width, 320);
    EXPECT_EQ(size.height, 240);
}

// Six unacceptable uploads are tried in two languages. Each must return an empty name and leave
// the message in the session's language, and the store's folder is counted once after all twelve.
TEST(ListImage, WhatIsNotAPictureWithinTheLimitsIsRefusedAndNothingStored) {
    test::ModuleHarness h;
    h.user = test::TestUser{};
    struct Case {
        std::string what, fileName, data;
    };
    std::string huge = test::MakePicture(10, 10, Format::Gif);
    // The data begins as a real 10 x 10 GIF and is padded with zero bytes to one byte past the
    // limit, so its length is what remains to refuse it for.
    huge.resize(picture::Limits{}.maxBytes + 1, '\0');
    const Case cases[] = {
        {"text named .gif", "car.gif", test::MakeTextFile()},
        {"a drawing", "car.png", test::MakeSvg()},
        {"a GIF declaring 20000 x 20000", "car.gif", test::MakeGifBomb(20000, 20000)},
        {"a PNG bomb", "car.png", test::MakePngBomb(30000, 30000)},
        {"over the byte cap", "car.gif", huge},
        {"nothing", "car.jpg", ""},
    };
    for (auto language : test::kBothLanguages) {
        auto page = h.Page(language);
        for (auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Starts with a value no upload returns, so the empty name below proves that the call
            // ran and refused, not that the lambda was skipped.
            std::string name = "unset";
            std::string error;
            h.Run(*page, [&] {
                name = TList_Image().Upload_Non_Table_Image(c.fileName, c.data,
                                                            PictureSource::Camera, "Photo_1", true);
                // Read inside the run, where UniMainModule() is this page's module. The text is
                // copied out for the comparison with the page's language.
                error = UniMainModule().LastErrorText;
            });
            EXPECT_EQ(name, "");
            EXPECT_EQ(error, language == test::Arabic
                                 ? "الصورة غير مقبولة: ليست صورة أو أكبر من المسموح"
                                 : "The picture was refused: it is not a picture or it is too "
                                   "large");
        }
    }
    // The harness and its folder serve both language passes, so this one count covers every
    // refusal above.
    EXPECT_EQ(filesIn(h.tmp / "files" / "files"), 0u);
    EXPECT_NE(h.AppLog().find("Upload_Non_Table_Image:"), std::string::npos);
}

// The same GIF is checked in twice, first with a wrong code and then with the module's own. The
// single file counted at the end is the accepted one, so the refused call left nothing behind.
TEST(ListImage, TheStoreRefusesAnyOtherAccessCode) {
    test::ModuleHarness h;
    h.user = test::TestUser{};
    auto page = h.Page();
    const std::string gif = test::MakePicture(4, 4, Format::Gif);
    h.Run(*page, [&] {
        auto& m = UniMainModule();
        EXPECT_EQ(m.DocAccessCode().size(), 21u);
        EXPECT_EQ(m.DocCheckIn(1, "wrong;", gif), "");
        EXPECT_EQ(m.LastErrorText, "Incorrect Login");
        EXPECT_TRUE(IsStoredDocName(m.DocCheckIn(1, m.DocAccessCode(), gif)));
    });
    EXPECT_EQ(filesIn(h.tmp / "files" / "files"), 1u);
}

// Branch 1's contract 12 rents 1234ABC.
class ListImageTest : public test::ScreenTest {
  public:
    // When the base class skips or fails, the rest is left out and h stays null, which the reset
    // in TearDown tolerates.
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        conn().execute(
            "INSERT INTO Branches (Branch_id, Name_a, Name_e, Is_active) VALUES "
            "(1, 'الرئيسي', 'Main', 1)");
        test::InsertModelRow(conn(), "Vehicles",
                             {{"Vehicle_id", std::string("1234ABC")}, {"Branch_id", 1}});
        test::InsertModelRow(conn(), "Contracts",
                             {{"Branch_id", 1},
                              {"Contract_id", 12},
                              {"Cust_id", 7},
                              {"Vehicle_id", std::string("1234ABC")},
                              {"Out_date", 20240301}});
        h = std::make_unique<test::ModuleHarness>();
        // The page's module works on the database behind conn(), so a test can write a row through
        // one connection and see the effect through the other.
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        // The harness and its sessions go first, while the database of the base class still
        // exists.
        h.reset();
        ScreenTest::TearDown();
    }

    // Runs f with the dataset of contract 12, open as a screen opens it.
    void withContract(Page& page, const std::function<void(library::DataSet&)>& f) {
        // The dataset lives inside the lambda, so f may use it during the call but must not keep a
        // reference to it. The two parameters fill the question marks in order, branch 1 and then
        // contract 12.
        h->Run(page, [&] {
            library::Tr58ADODataSet ds;
            ds.SetConnection(&UniMainModule().Conn);
            ds.CommandText = "SELECT * FROM Contracts WHERE Branch_id = ? AND Contract_id = ?";
            ds.Parameters = {1, 12};
            ds.Open();
            f(ds);
        });
    }
    // What an image shows of contract 12's photo column: the file its address was granted
    // for, or none.
    std::optional<fs::path> shown(Page& page, const std::string& field) {
        std::optional<fs::path> file;
        withContract(page, [&](library::DataSet& ds) {
            ui::Image image("Pic");
            // The image starts with a leftover address. If LoadImages did nothing for a missing or
            // refused picture, the old address would remain and the check that picture and address
            // agree would not catch it, but HasPicture could then send "stale" to the grants.
            image.SetStored("/api/picture/stale");
            TList_Image().LoadImages(image, ds, "Contracts", field, "Contract_id");
            EXPECT_EQ(image.HasPicture(), !image.Stored().empty());
            if (image.HasPicture()) {
                // The token is looked up in the session's grants, so the result is the file the
                // session has opened up for this address, not a path rebuilt from the record.
                // Without a picture the function returns nullopt.
                file = page.CurrentSession().GrantedPicture(tokenOf(image.Stored()));
            }
        });
        return file;
    }
    // A column name cannot be a bound parameter, so it is joined into the text; callers pass
    // literals. Reading through conn() shows what reached the database, not what a dataset still
    // holds.
    std::string photo(const std::string& field) {
        return conn()
            .query("SELECT " + field + " FROM Contracts WHERE Contract_id = 12")
            .scalar()
            .asText();
    }

    std::unique_ptr<test::ModuleHarness> h;
};

// Uploads through an open dataset, then follows the name from the column to the file and back to
// an image. The setting moves the root, so the file must appear under elsewhere/files and not in
// the default folder.
TEST_P(ListImageTest, AContractPictureIsNamedByItsKeyAndShowsAgainInANewSession) {
    // A storage root of its own, away from the program folder.
    const fs::path root = h->tmp / "elsewhere";
    fs::create_directories(root);
    // The stream is a temporary and closes at the end of the statement, so the setting is
    // completely on disk before the page is created.
    std::ofstream(h->tmp / "files" / "DatabasePath.ini")
        << "[path]\ncurrent=" << root.string() << "\n";
    auto page = h->Page();
    withContract(*page, [&](library::DataSet& ds) {
        EXPECT_TRUE(TList_Image().Upload_Image(ds, "Contracts", "Photo_2", "Contract_id", "id.jpg",
                                               test::MakePicture(64, 48, Format::Jpeg),
                                               PictureSource::File, true));
        // The upload has to finish its own edit: the dataset is back in browse state, and the
        // column is then read over another connection.
        EXPECT_EQ(ds.State(), library::dsBrowse);
    });
    const std::string name = photo("Photo_2");
    EXPECT_TRUE(std::regex_match(name, std::regex("^Contract_id=12_[0-9A-F]{32}$"))) << name;
    const fs::path file = root / "files" / name;
    ASSERT_TRUE(fs::is_regular_file(file));
    // Both sides are compared in canonical form, because a temporary folder may be reached through
    // a symbolic link and the same file would then have two spellings.
    EXPECT_EQ(shown(*page, "Photo_2"), fs::canonical(file));
    EXPECT_EQ(shown(*page, "Photo_1"), std::nullopt);

    // A second page has its own session without the first one's grants, so the picture must be
    // found again from the record alone.
    auto later = h->Page();
    EXPECT_EQ(shown(*later, "Photo_2"), fs::canonical(file));
}

// Names are written straight into the column, past the upload, and then loaded as an image would.
// The second half gives names without a record and calls the preview copy directly.
TEST_P(ListImageTest, ANameFromTheRecordMustBeAFileOfTheStore) {
    auto page = h->Page();
    // Well formed, with a key and 32 hex digits, but no such file exists. It gets past a check of
    // the shape and fails at the file itself.
    const std::string missing = "Contract_id=12_0123456789ABCDEF0123456789ABCDEF";
    // A file beside the store that a hostile name would reach.
    std::ofstream(h->tmp / "files" / "secret.gif") << "GIF89a";
    struct Case {
        std::string stored;
        std::string logged;  // a line of the application log
    };
    // From files/files, "../secret.gif" would reach the file planted above and "../../Velmora.ini"
    // would land in the harness's top folder. The fourth name ends in 32 hex digits like a real
    // one but has a slash in front of them. An empty logged text means that the log is not checked
    // for that case.
    const Case cases[] = {
        {missing, "DocCopyOutForPreview:File not found " + missing},
        {"../secret.gif", ""},
        {"../../Velmora.ini", ""},
        {"a/b_0123456789ABCDEF0123456789ABCDEF", ""},
        {"0", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.stored);
        conn().execute("UPDATE Contracts SET Photo_1 = ? WHERE Contract_id = 12", {c.stored});
        EXPECT_EQ(shown(*page, "Photo_1"), std::nullopt);
        if (!c.logged.empty()) {
            EXPECT_NE(h->AppLog().find(c.logged), std::string::npos);
        }
    }
    h->Run(*page, [&] {
        ui::Image image("Pic");
        // One image is reused for all four names, so a picture set by any of them would be
        // noticed.
        for (const std::string& name :
             {std::string(), std::string("0"), std::string("../secret.gif"), missing}) {
            TList_Image().LoadImagesNonTable(image, name);
            EXPECT_FALSE(image.HasPicture()) << name;
        }
        auto& m = UniMainModule();
        // The keys 1 and 99 fill Branch_id and Contract_id in that order, as the message shows.
        // The file is missing as well, yet the error speaks of the record: the row is looked up
        // before the file.
        EXPECT_EQ(m.DocCopyOutForPreview(1, "Contracts", "Photo_1", {1, 99}, missing, false), "");
        EXPECT_EQ(m.LastErrorText,
                  "The required document (Branch_id='1' and Contract_id='99' ) not found in "
                  "database!.");
        // Only the tables and columns that hold stored names are ever asked.
        EXPECT_EQ(m.DocCopyOutForPreview(1, "Users", "Password", {1}, missing, false), "");
    });
}

// Stores a document compressed, then asks for it twice. With the last argument true the caller
// gets an unpacked copy in the session's cache folder, with false the path inside the store.
TEST_P(ListImageTest, ACompressedDocumentComesBackWholeInTheSessionsOwnFolder) {
    auto page = h->Page();
    std::string bytes;
    // The bytes run from 0 to 96 and repeat, which compresses well. They include zero bytes, so
    // code that treats the content as a C string would cut it short at once.
    for (int i = 0; i < 80'000; ++i) bytes += static_cast<char>(i % 97);
    h->Run(*page, [&] {
        auto& m = UniMainModule();
        const std::string name =
            m.DocStore(1, "Contracts", "Photo_3", "Contract_id='12' ", bytes, true);
        ASSERT_TRUE(IsStoredDocName(name)) << m.LastErrorText;
        // The file on disk must differ from the input, otherwise the round trip below would pass
        // without any compression.
        EXPECT_NE(test::Slurp(m.DocStoreFolder() / name), bytes);
        // The row is made to name the file, as it would after a complete upload, before the
        // preview is asked for by key.
        conn().execute("UPDATE Contracts SET Photo_3 = ? WHERE Contract_id = 12", {name});
        const std::string copy =
            m.DocCopyOutForPreview(1, "Contracts", "Photo_3", {1, 12}, name, true);
        ASSERT_FALSE(copy.empty()) << m.LastErrorText;
        EXPECT_EQ(fs::path(copy).parent_path(), m.Session().CacheFolderPath());
        EXPECT_EQ(test::Slurp(copy), bytes);
        // Uncompressed, the stored file itself.
        EXPECT_EQ(m.DocCopyOutForPreview(1, "Contracts", "Photo_3", {1, 12}, name, false),
                  fs::canonical(m.DocStoreFolder() / name).string());
    });
}

// Runs the TEST_P cases of the fixture once for each engine. The plain TEST cases at the top need
// no database and are not part of it.
VELMORA_ON_BOTH_ENGINES(ListImageTest);

}  // namespace
}  // namespace velmora::core
