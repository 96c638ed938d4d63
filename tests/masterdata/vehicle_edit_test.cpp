/*
 * Opens the vehicle form in a headless session, on a stored plate or on "0" for a new car, and
 * checks its rules for plates, dates, status, pictures and rights against the Vehicles table. The
 * usual path is Open, then Enter or PickRow to fill edits, a click on save, and a comparison of
 * the messages and the stored row. Craft takes a side road: it unlocks a control and sends a value
 * the page itself would not offer, to test the checks made at the save. After a round that saves,
 * most tests drop the page and call SeedVehicles, so the next round meets the same six cars.
 * PlateKey is tested alone, without a database.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/GeneralSearch.h"
#include "core/MainModule.h"
#include "library/R27_Dates.h"
#include "masterdata/VehicleEdit.h"
#include "platform/http/headless_driver.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/pictures.h"
#include "support/rental_rows.h"
#include "support/screen_test.h"

namespace velmora::masterdata {
namespace {

using test::ModuleHarness;

constexpr const char* kForm = "VehicleEdit";
constexpr const char* kSearch = "GeneralSearch";

// Stored names as the document store gives them.
constexpr const char* kInsurance = "1234ABC_0123456789ABCDEF0123456789ABCDEF";
constexpr const char* kFormPicture = "1234ABC_FEDCBA9876543210FEDCBA9876543210";
constexpr const char* kThird = "1234ABC_00000000000000000000000000000003";

// Branches 1 and 2; maker 1 with model 1, maker 2 with models 1 and 2. Vehicles: 1234ABC
// (complete, both required pictures and a third), 555XYZ (a contract refers to it), 77RNT
// (rented), 9abc (stored before letters were upper-cased; no third picture), and 1NOINS and
// 2NOFRM, each missing one required picture.
class VehicleEditTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Makers, colours and cars are written through the connection, so nothing may go on when
        // the base SetUp skipped or failed the test.
        if (IsSkipped() || HasFailure()) return;
        test::InsertTwoBranchesAndAModel(conn());
        conn().execute(
            "INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (2, 'نيسان', 'Nissan')");
        conn().execute(
            "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES "
            "(2, 1, 'صني', 'Sunny'), (2, 2, 'باترول', 'Patrol')");
        conn().execute("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (1, 'أبيض', 'White')");
        SeedVehicles();
        h = std::make_unique<ModuleHarness>();
        h->database = info();
    }
    void SeedVehicles() {
        // The contract refers to 555XYZ, so it goes before the vehicles and is written again after
        // them.
        conn().execute("DELETE FROM Contracts");
        conn().execute("DELETE FROM Vehicles");
        // Writes a car that would pass the checks, except that "without" names one picture slot, 1
        // to 3, to store as null; 0 keeps all three. Plate, letters and number are passed
        // separately and stored as given, which is how 9abc gets into the table in lower case.
        auto car = [this](const char* plate, const char* letters, long long number, int status,
                          int colour, int without = 0) {
            test::InsertModelRow(conn(), "Vehicles",
                                 {{"Vehicle_id", plate},
                                  {"Plat_NoPart1", letters},
                                  {"Plat_NoPart2", number},
                                  {"Branch_id", 1},
                                  {"Vehicle_type", 1},
                                  {"Maker_id", 1},
                                  {"Model_id", 1},
                                  {"Year_id", 2020},
                                  {"Color_id", colour},
                                  {"Status_id", status},
                                  {"Condition_id", 1},
                                  {"License_id", "R-1"},
                                  {"License_source", "الرياض"},
                                  {"License_date", 20200105},
                                  {"Photo_1", without == 1 ? db::Value() : kInsurance},
                                  {"Photo_2", without == 2 ? db::Value() : kFormPicture},
                                  {"Photo_3", without == 3 ? db::Value() : kThird}});
        };
        // After the number come status and colour: status 0 is available and 1 is rented, colour 0
        // means none yet. This car has no colour and 77RNT has one, which the colour lock test
        // compares.
        car("1234ABC", "ABC", 1234, 0, 0);
        car("555XYZ", "XYZ", 555, 0, 1);
        car("77RNT", "RNT", 77, 1, 1);
        car("9abc", "abc", 9, 0, 0, 3);
        car("1NOINS", "NOINS", 1, 0, 0, 1);
        car("2NOFRM", "NOFRM", 2, 0, 0, 2);
        test::InsertModelRow(conn(), "Contracts",
                             {{"Branch_id", 1}, {"Contract_id", 1}, {"Vehicle_id", "555XYZ"}});
    }
    void TearDown() override {
        h.reset();
        ScreenTest::TearDown();
    }

    // Plate "0" or an empty one opens a new car. The user replaces the one the harness had before,
    // so a test with special rights has to pass them here or set them after its last call of Open
    // or Message.
    std::unique_ptr<http::HeadlessDriver> Open(test::Language language, const std::string& plate,
                                               test::TestUser user = {}) {
        h->user = std::move(user);
        auto page = h->Page(language);
        // The empty first argument means that no one is told how the form ended;
        // CloseSavesTheCarAndCancelDropsIt passes a callback instead.
        h->Run(*page, [plate] { EditVehicle({}, plate); });
        return page;
    }
    static TVehicleEdit& Form(http::HeadlessDriver& page) {
        auto* f = page.CurrentSession().FindForm<TVehicleEdit>();
        // Reached when the form refused to open or has closed itself, as it does after a cancel.
        // The exception ends the test before anything null is used.
        if (!f) throw std::logic_error("the vehicle form is not open");
        return *f;
    }
    static library::Tr58ADODataSet& Db(http::HeadlessDriver& page) { return *Form(page).db; }
    static void Enter(http::HeadlessDriver& page, const std::string& edit,
                      const std::string& text) {
        page.Type(kForm, edit, text);
        page.Fire(kForm, edit, "change");
    }
    static void PickRow(http::HeadlessDriver& page, const std::string& button, int row) {
        page.Click(kForm, button);
        // An ASSERT returns from the function it stands in and needs that function to be void.
        // Here it leaves just this helper: the test goes on and fails again at a later step, with
        // the button named in the first failure.
        ASSERT_TRUE(page.HasForm(kSearch)) << button;
        page.Select(kSearch, "GValueList", row);
        page.Click(kSearch, "btnOK");
    }
    // A value the page never sends: the server's own lock of the control is lifted (as if
    // the dispatcher let it through), then the value arrives as typed.
    static void Craft(http::HeadlessDriver& page, const std::string& edit,
                      const std::string& text) {
        auto* control = Form(page).FindComponent(edit);
        ASSERT_NE(control, nullptr) << edit;
        control->SetVisible(true);
        // Both steps are needed, since a control may be hidden as well as locked. The unlocking
        // lasts as long as the form, and the value then takes the same way as ordinary typing.
        core::SetEditsEnabled({control}, true);
        Enter(page, edit, text);
    }
    // Opens a page of its own on 1234ABC to read the form's message table. Two things follow: that
    // car must be stored under this plate at the time, and the harness's user is set back to the
    // default one.
    std::string Message(int id, test::Language language) {
        auto page = Open(language, "1234ABC");
        const auto& holder = Form(*page).MessageHolder("Fx");
        return language == test::Arabic ? holder.GetStrA(id) : holder.GetStrE(id);
    }
    db::Result Row(const std::string& sql, const db::Params& params = {}) {
        return conn().query(sql, params);
    }
    // A new car that passes every check but the pictures'.
    static void FillValid(http::HeadlessDriver& page) {
        // Gives the plate 4321DEF, which no seeded car has. Branch and status are not filled,
        // because a new car starts with the user's branch and as available.
        Enter(page, "xPlat_NoPart2", "4321");
        Enter(page, "xPlat_NoPart1", "DEF");
        PickRow(page, "btn_Vechiles", 0);
        // The maker comes before the model: the model list shows the chosen maker's models, and
        // changing the maker afterwards would clear the model.
        PickRow(page, "btn_maker", 0);
        PickRow(page, "btn_Model", 0);
        Enter(page, "xYear_id", "2023");
        PickRow(page, "btn_cond", 0);
        Enter(page, "xLicense_id", "R-9");
        Enter(page, "xLicense_source", "جدة");
        Enter(page, "btn_License_date_", "5-3-2020");
    }

    std::unique_ptr<ModuleHarness> h;
};

// Returns a plain C string, so callers must have a std::string on the left of the "+".
const char* Lang(test::Language l) {
    return l == test::Arabic ? " (ar)" : " (en)";
}

// ---- the plate key ----

TEST(VehiclePlateKey, NumberAndLettersMakeOneUpperCaseKeyOfTenAtMost) {
    // The number is read as a number: blanks around it and leading zeros go, and an empty one
    // counts as 0, so "0012" with "ab" gives 12AB. Letters are trimmed and upper-cased but may
    // hold no blank, digit or sign inside. At the limit, 1234567 with ABC makes ten characters and
    // passes, while 12345678 with ABC makes eleven and is refused.
    struct Case {
        const char* number;
        const char* letters;
        const char* key;  // "": refused
    };
    const Case cases[] = {
        {"1234", "ABC", "1234ABC"}, {"1234", "abc", "1234ABC"},
        {"", "ABC", "0ABC"},        {"  ", " ABC ", "0ABC"},
        {"0012", "ab", "12AB"},     {"1234", "أ ب", ""},
        {"1234", "أبج", "1234أبج"}, {"1234567", "ABC", "1234567ABC"},
        {"12345678", "ABC", ""},    {"1", "ABCDEFGHIJ", ""},
        {"-5", "ABC", ""},          {"12.5", "ABC", ""},
        {"1e3", "ABC", ""},         {"12", "A/B", ""},
        {"12", "..", ""},           {"12", "A'B", ""},
        {"12", "AB1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.number) + "|" + c.letters);
        // A refused pair gives an empty key, not an exception, so the caller can tell by testing
        // for empty.
        EXPECT_EQ(TVehicleEdit::PlateKey(c.number, c.letters), c.key);
    }
}

// ---- the ordered checks ----

struct CheckCase {
    const char* what;
    const char* plate;  // opened; "0" for a new car filled valid first
    // edit, text; an edit whose name starts with "!" is one the page does not offer
    std::vector<std::pair<const char*, const char*>> typed;
    // Used as a condition, which works because the form's refusals are numbered from 1.
    int message;               // 0: saved
    // For the saved cases this is the plate after the save, which differs from the opened one when
    // the car is renamed.
    const char* savedAs = "";  // the key of the row saved
};

// New cars stop before their pictures here; a new car saved with its pictures is the
// upload's test.
TEST_P(VehicleEditTest, ChecksRunInOrderAndRefusalsWriteNothing) {
    // The expected order is missing data, licence date, malformed plate, plate taken, insurance
    // picture, form picture. A new car filled by FillValid has no pictures, so each earlier
    // refusal of a new car also shows that it comes before the picture checks. Plates are compared
    // without regard to case: 9 with ABC meets the stored 9abc, and 9abc given the number 1234
    // becomes 1234ABC, which is taken.
    const CheckCase cases[] = {
        {"no letters", "0", {{"xPlat_NoPart1", ""}}, TVehicleEdit::kMissingData},
        {"no model", "0", {{"!xModel_id", "0"}}, TVehicleEdit::kMissingData},
        {"no model year", "0", {{"xYear_id", "0"}}, TVehicleEdit::kMissingData},
        {"no licence number", "0", {{"xLicense_id", " "}}, TVehicleEdit::kMissingData},
        {"no licence date", "0", {{"btn_License_date_", ""}}, TVehicleEdit::kMissingData},
        {"no branch", "1234ABC", {{"!xBranch_id", "0"}}, TVehicleEdit::kMissingData},
        {"missing data before a bad date",
         "0",
         {{"xLicense_source", ""}, {"btn_License_date_", "1-1-2100"}},
         TVehicleEdit::kMissingData},
        {"licence date out of range",
         "0",
         {{"btn_License_date_", "1-1-2100"}},
         TVehicleEdit::kBadLicenseDate},
        {"negative number", "0", {{"xPlat_NoPart2", "-4"}}, TVehicleEdit::kBadPlate},
        {"key past ten characters", "0", {{"xPlat_NoPart2", "12345678"}}, TVehicleEdit::kBadPlate},
        {"letters that are not letters", "0", {{"xPlat_NoPart1", "../X"}}, TVehicleEdit::kBadPlate},
        {"plate taken",
         "0",
         {{"xPlat_NoPart2", "1234"}, {"xPlat_NoPart1", "ABC"}},
         TVehicleEdit::kPlateTaken},
        {"plate taken in another case",
         "0",
         {{"xPlat_NoPart2", "1234"}, {"xPlat_NoPart1", "abc"}},
         TVehicleEdit::kPlateTaken},
        {"plate stored in lower case taken",
         "0",
         {{"xPlat_NoPart2", "9"}, {"xPlat_NoPart1", "ABC"}},
         TVehicleEdit::kPlateTaken},
        {"renamed onto another car",
         "9abc",
         {{"xPlat_NoPart2", "1234"}},
         TVehicleEdit::kPlateTaken},
        {"no pictures", "0", {}, TVehicleEdit::kNoInsurancePhoto},
        {"no insurance picture", "1NOINS", {{"xRemarks", "x"}}, TVehicleEdit::kNoInsurancePhoto},
        {"no form picture", "2NOFRM", {{"xRemarks", "x"}}, TVehicleEdit::kNoFormPhoto},
        {"unchanged plate is not tested", "1234ABC", {{"xRemarks", "serviced"}}, 0, "1234ABC"},
        {"older lower-case plate kept while unchanged",
         "9abc",
         {{"xCurrent_km", "15000"}},
         0,
         "9abc"},
        {"letters retyped in lower case", "1234ABC", {{"xPlat_NoPart1", "abc"}}, 0, "1234ABC"},
        {"older plate upper-cased when changed", "9abc", {{"xPlat_NoPart2", "19"}}, 0, "19ABC"},
        {"unused car renamed", "1234ABC", {{"xPlat_NoPart1", "abd"}}, 0, "1234ABD"},
        {"unused car without a number", "1234ABC", {{"xPlat_NoPart2", ""}}, 0, "0ABC"},
        {"third picture optional", "9abc", {{"xRemarks", "x"}}, 0, "9abc"},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + Lang(language));
            // Read before the page under test is opened, because Message opens a page of its own.
            const std::string expected = c.message ? Message(c.message, language) : "";
            auto page = Open(language, c.plate);
            ASSERT_TRUE(page->HasForm(kForm));
            EXPECT_TRUE(
                test::HasMessages(Form(*page).MessageHolder("Fx"), {1, 2, 3, 4, 5, 6, 7, 8, 9}));
            EXPECT_TRUE(test::HasMessages(Form(*page).MessageHolder("Msg"), {104}));
            // Cases on a new car start complete and then spoil a single thing, or two where the
            // order is tested, so the refusal has one possible cause apart from the pictures.
            if (std::string(c.plate) == "0") FillValid(*page);
            for (const auto& [edit, text] : c.typed) {
                // The mark is not part of the name, so the edit is looked up from the second
                // character on. These edits, such as xModel_id, are set through look-ups and have
                // to be unlocked first.
                if (edit[0] == '!') {
                    Craft(*page, edit + 1, text);
                } else {
                    Enter(*page, edit, text);
                }
                // A date edit left empty is told so before it is cleared.
                if (std::string(edit).starts_with("btn") && !*text) {
                    // The dialog has to be answered before the form takes further clicks, and its
                    // text must not be left to mix with what the save says.
                    ASSERT_TRUE(page->Dialog().has_value()) << edit;
                    page->Answer("ok");
                }
            }
            // Empties the list as well as checking it, so the messages taken after the click
            // belong to the save alone.
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            const auto before = h->Snapshot({"Vehicles"});
            page->Click(kForm, "btnSave_db");
            const auto told = page->TakeMessageTexts();
            if (c.message) {
                EXPECT_EQ(told, std::vector<std::string>{expected});
                EXPECT_EQ(h->Snapshot({"Vehicles"}), before);
                EXPECT_NE(Db(*page).State(), library::dsBrowse);
            } else {
                // The text after << is evaluated only when the expectation fails, that is when
                // there is a message, so front() does not meet an empty list.
                EXPECT_TRUE(told.empty()) << told.front();
                EXPECT_EQ(Db(*page).State(), library::dsBrowse);
                EXPECT_EQ(Row("SELECT COUNT(*) FROM Vehicles WHERE Vehicle_id = ?",
                              {std::string(c.savedAs)})
                              .scalar()
                              .asInt(),
                          1);
                // The saved cases change existing cars, so six rows must remain: a rename moves
                // the row to its new key and leaves no copy under the old one.
                EXPECT_EQ(Row("SELECT COUNT(*) FROM Vehicles").scalar().asInt(), 6);
                // The letters as the key spells them.
                const std::string key = c.savedAs;
                // Cuts the digits off the expected key: 19ABC leaves ABC, so changing the number
                // also rewrote the stored letters abc. The car saved as 9abc leaves abc, so an
                // untouched older plate keeps its letters as they were.
                EXPECT_EQ(Row("SELECT Plat_NoPart1 FROM Vehicles WHERE Vehicle_id = ?", {key})
                              .scalar()
                              .asText(),
                          key.substr(key.find_first_not_of("0123456789")));
            }
            // The page goes first, so no open form is left on a row that is about to be deleted
            // and written again.
            page.reset();
            SeedVehicles();
        }
    }
}

// A whole number only: the field refuses a fraction before any check runs.
TEST_P(VehicleEditTest, AFractionOfAPlateNumberIsRefusedByTheField) {
    auto page = Open(test::English, "0");
    FillValid(*page);
    // PlateKey refuses "12.5" too, but the text does not get that far: leaving the edit already
    // brings the message.
    Enter(*page, "xPlat_NoPart2", "12.5");
    EXPECT_EQ(page->TakeMessageTexts().size(), 1u);
    // The field keeps the last good value, 4321 from FillValid, instead of a rounded 12 or 13.
    EXPECT_EQ(Db(*page).FieldByName("Plat_NoPart2").AsInteger(), 4321);
}

// ---- status, colour and identity locks ----

TEST_P(VehicleEditTest, StatusOffersOnlyWhatAPersonMaySet) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(Lang(language));
        auto page = Open(language, "1234ABC");
        EXPECT_EQ(page->Text(kForm, "lblStatusName"),
                  language == test::Arabic ? "متاح للتأجير" : "Available");
        page->Click(kForm, "btn_status");
        ASSERT_TRUE(page->HasForm(kSearch));
        auto* search = page->CurrentSession().FindForm<core::TGeneralSearch>();
        ASSERT_NE(search, nullptr);
        std::vector<long long> offered;
        // Walks the data set behind the list, since the ids offered are not readable from the
        // names shown.
        auto& list = *search->DataSet();
        for (list.First(); !list.Eof(); list.Next())
            offered.push_back(list.FieldByName("Item_id").AsInteger());
        // Rented, 1, and movement, 5, are left out, because those states belong to contracts and
        // movements and not to a person's choice.
        EXPECT_EQ(offered, (std::vector<long long>{0, 2, 3, 4}));
        // List row 1 is the second entry offered, id 2, so the position and the stored status
        // differ by one here.
        page->Select(kSearch, "GValueList", 1);
        page->Click(kSearch, "btnOK");
        page->Click(kForm, "btnSave_db");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(
            Row("SELECT Status_id FROM Vehicles WHERE Vehicle_id = '1234ABC'").scalar().asInt(), 2);
        EXPECT_EQ(page->Text(kForm, "lblStatusName"),
                  language == test::Arabic ? "في الصيانة" : "Maintenance");
        page.reset();
        SeedVehicles();
    }
}

// The status button is locked on a rented car; a status that reaches the save round the
// dialog (rented, movement, or away from rented) is refused there.
TEST_P(VehicleEditTest, ContractStatesCannotBeSetOrLeftByHand) {
    auto rented = Open(test::English, "77RNT");
    // The default given to value() is the opposite of what is expected, so a property missing from
    // the page fails the test instead of passing unnoticed. The same is done in the lock checks
    // further down.
    EXPECT_FALSE(rented->Props(kForm, "btn_status").value("enabled", true));
    EXPECT_TRUE(Open(test::English, "1234ABC")->Props(kForm, "btn_status").value("enabled", false));

    struct Case {
        const char* plate;
        int status;
    };
    const std::string refusal = Message(TVehicleEdit::kStatusNotByHand, test::English);
    // The first two try to enter a state that is not set by hand, the third tries to leave one.
    // The last matters because 0 itself is a status a person may otherwise choose.
    for (const Case& c : {Case{"1234ABC", 1}, Case{"1234ABC", 5}, Case{"77RNT", 0}}) {
        SCOPED_TRACE(std::string(c.plate) + " -> " + std::to_string(c.status));
        auto page = Open(test::English, c.plate);
        // The status button is passed by: on the rented car it is locked, and on the other car its
        // list would not offer 1 or 5.
        Craft(*page, "xStatus_id", std::to_string(c.status));
        const auto before = h->Snapshot({"Vehicles"});
        page->Click(kForm, "btnSave_db");
        EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{refusal});
        EXPECT_EQ(h->Snapshot({"Vehicles"}), before);
    }
}

TEST_P(VehicleEditTest, ACarInUseKeepsItsIdentity) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(Lang(language));
        auto page = Open(language, "555XYZ");
        // Edits are locked by being read-only, so their text can still be read, while the buttons
        // below are disabled. That is why two different properties are asked for.
        for (const char* edit : {"xPlat_NoPart2", "xPlat_NoPart1", "xChase_id", "xYear_id"}) {
            EXPECT_TRUE(page->Props(kForm, edit).value("readOnly", false)) << edit;
        }
        for (const char* button : {"btn_maker", "btn_Model", "btn_Branch", "btn_Added_Date"}) {
            EXPECT_FALSE(page->Props(kForm, button).value("enabled", true)) << button;
        }
        // The licence, state and pictures stay open.
        EXPECT_FALSE(page->Props(kForm, "xLicense_id").value("readOnly", false));
        EXPECT_TRUE(page->Props(kForm, "btn_cond").value("enabled", false));

        // A plate change that reaches the server anyway is refused by the save.
        Craft(*page, "xPlat_NoPart2", "556");
        // Taken after the value was sent, so the comparison covers the save; the refusal must
        // leave the contract's car under its old plate.
        const auto before = h->Snapshot({"Vehicles"});
        page->Click(kForm, "btnSave_db");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{Message(TVehicleEdit::kInUseKeepsPlate, language)});
        EXPECT_EQ(h->Snapshot({"Vehicles"}), before);

        // Other changes save.
        page->Click(kForm, "btnCancel_db");
        // A cancel closes the form, so the car has to be opened anew. The new form also has its
        // locks in place again, which Craft had lifted on the old one.
        page = Open(language, "555XYZ");
        Enter(*page, "xLicense_id", "R-2");
        page->Click(kForm, "btnSave_db");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(
            Row("SELECT License_id FROM Vehicles WHERE Vehicle_id = '555XYZ'").scalar().asText(),
            "R-2");
        page.reset();
        SeedVehicles();
    }
    // An unused car's identity is open, and its colour only while it has none.
    auto page = Open(test::English, "1234ABC");
    EXPECT_FALSE(page->Props(kForm, "xPlat_NoPart2").value("readOnly", true));
    // 1234ABC is seeded with colour 0, so a colour may still be chosen.
    EXPECT_TRUE(page->Props(kForm, "btn_Color").value("enabled", false));
    page = Open(test::English, "77RNT");
    // 77RNT has colour 1. It is also rented, and no contract row refers to it in the fixture.
    EXPECT_FALSE(page->Props(kForm, "btn_Color").value("enabled", true));
}

// ---- look-ups ----

TEST_P(VehicleEditTest, TheModelLookUpOffersTheMakersModelsOnly) {
    // Maker 1 has one model and maker 2 has two, so the number of rows in the look-up tells whose
    // models are listed.
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(Lang(language));
        auto page = Open(language, "1234ABC");
        PickRow(*page, "btn_maker", 1);
        auto& ds = Db(*page);
        // Model numbers start again for each maker, and model 1 exists under both. If the old 1
        // were kept, the car would quietly turn into a Sunny, so a change of maker has to clear
        // it.
        EXPECT_EQ(ds.FieldByName("Maker_id").AsInteger(), 2);
        // The first maker's model is not the second's.
        EXPECT_EQ(ds.FieldByName("Model_id").AsInteger(), 0);
        page->Click(kForm, "btn_Model");
        auto* search = page->CurrentSession().FindForm<core::TGeneralSearch>();
        ASSERT_NE(search, nullptr);
        // Two rows are maker 2's Sunny and Patrol; a list without the filter would have three.
        EXPECT_EQ(search->GValueList.RowCount(), 2u);
        page->Select(kSearch, "GValueList", 1);
        page->Click(kSearch, "btnOK");
        EXPECT_EQ(ds.FieldByName("Model_id").AsInteger(), 2);
        EXPECT_EQ(page->Text(kForm, "lblModelName"),
                  language == test::Arabic ? "باترول" : "Patrol");
        EXPECT_EQ(page->Text(kForm, "lblMakerName"), language == test::Arabic ? "نيسان" : "Nissan");
        page->Click(kForm, "btnSave_db");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        // The pair is read together, since model 2 names Patrol only in combination with maker 2.
        auto stored = Row("SELECT Maker_id, Model_id FROM Vehicles WHERE Vehicle_id = '1234ABC'");
        EXPECT_EQ(stored.at(0, "Maker_id").asInt(), 2);
        EXPECT_EQ(stored.at(0, "Model_id").asInt(), 2);
        page.reset();
        SeedVehicles();
    }
}

TEST_P(VehicleEditTest, ANewCarStartsInTheCurrentBranchAvailable) {
    // An empty plate opens a new car just as "0" does. The user's branch is 2 and the seeded cars
    // are in branch 1, so the branch found below must come from the user.
    auto page = Open(test::Arabic, "", test::TestUser{.branch = 2});
    auto& ds = Db(*page);
    EXPECT_EQ(ds.State(), library::dsInsert);
    EXPECT_EQ(ds.FieldByName("Branch_id").AsInteger(), 2);
    EXPECT_EQ(ds.FieldByName("Status_id").AsInteger(), 0);
    EXPECT_EQ(page->Text(kForm, "lblBranchName"), "جدة");
    EXPECT_EQ(page->Text(kForm, "lblStatusName"), "متاح للتأجير");
    // The plate number is the first thing to type, so the form puts the focus there and the user
    // need not click.
    EXPECT_EQ(page->LastFocus(), "xPlat_NoPart2");
}

TEST_P(VehicleEditTest, ADatePickedInEitherCalendarFillsBothFields) {
    struct Case {
        const char* button;
        std::int32_t picked, gregorian, hijri;
        const char* field;
    };
    // The first case picks a Hijri date and the second a Gregorian one. The expected twin comes
    // from ConvertIntDate, so the test shows that both fields are filled to match, not that the
    // conversion itself is right.
    const Case cases[] = {
        {"btn_License_dateH", 14400101, library::ConvertIntDate(14400101), 14400101,
         "License_date"},
        {"btn_Added_Date", 20240601, 20240601, library::ConvertIntDate(20240601), "Added_Date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto page = Open(test::English, "1234ABC");
        page->Click(kForm, c.button);
        ASSERT_TRUE(page->HasForm("TUniFormCalendar"));
        char buf[16];
        auto type = [&](const char* edit, const std::string& text) {
            page->Type("TUniFormCalendar", edit, text);
            page->Fire("TUniFormCalendar", edit, "change");
        };
        // The date is split from its end: 20240601 % 100 gives day 01, 202406 % 100 gives month
        // 06, and dividing by 10000 leaves the year 2024.
        std::snprintf(buf, sizeof buf, "%02d", c.picked % 100);
        type("edDay", buf);
        std::snprintf(buf, sizeof buf, "%02d", c.picked / 100 % 100);
        type("edMonth", buf);
        type("edYear", std::to_string(c.picked / 10000));
        page->Click("TUniFormCalendar", "btnOK");
        page->Click(kForm, "btnSave_db");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        // The Hijri twin's column has the same name with an H at the end, so "License_date" also
        // gives "License_dateH". The two cases write different columns, and the car therefore
        // needs no reseeding between them.
        auto stored = Row(std::string("SELECT ") + c.field + ", " + c.field +
                          "H FROM Vehicles WHERE Vehicle_id = '1234ABC'");
        EXPECT_EQ(stored.at(0, c.field).asInt(), c.gregorian);
        EXPECT_EQ(stored.at(0, std::string(c.field) + "H").asInt(), c.hijri);
    }
}

// ---- pictures ----

TEST_P(VehicleEditTest, RequiredPicturesCannotBeCleared) {
    for (auto language : test::kBothLanguages) {
        for (int slot : {1, 2}) {
            SCOPED_TRACE(std::to_string(slot) + Lang(language));
            auto page = Open(language, "1234ABC");
            const auto before = h->Snapshot({"Vehicles"});
            page->Click(kForm, slot == 1 ? "btn_Clear1" : "btn_Clear2");
            // The refusal comes instead of the question: asking first and refusing after a yes
            // would mislead the user.
            EXPECT_FALSE(page->Dialog().has_value());
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{Message(
                          slot == 1 ? TVehicleEdit::kNoInsurancePhoto : TVehicleEdit::kNoFormPhoto,
                          language)});
            EXPECT_EQ(h->Snapshot({"Vehicles"}), before);
            // The refused click must not put the row into edit, or closing the form would try to
            // save a car no one changed.
            EXPECT_EQ(Db(*page).State(), library::dsBrowse);
        }
    }
}

TEST_P(VehicleEditTest, TheThirdPictureIsClearedAfterTheQuestion) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(Lang(language));
        auto page = Open(language, "1234ABC");
        page->Click(kForm, "btn_clear3");
        ASSERT_TRUE(page->Dialog().has_value());
        // The phrase is looked for in the whole dialog, so its other parts may change. The English
        // phrase has two blanks before "be", and the search depends on them.
        const std::string asked = page->Dialog()->dump();
        EXPECT_NE(
            asked.find(language == test::Arabic ? "سيتم حذف الصورة" : "Image will  be cleaned"),
            std::string::npos);
        page->Answer("no");
        // Read from the table, not from the form, because a yes writes at once; a no must
        // therefore leave the stored name there.
        EXPECT_EQ(
            Row("SELECT Photo_3 FROM Vehicles WHERE Vehicle_id = '1234ABC'").scalar().asText(),
            kThird);
        page->Click(kForm, "btn_clear3");
        page->Answer("yes");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        // No save was clicked: clearing writes the null by itself, and the form is back in browse
        // state afterwards.
        EXPECT_TRUE(
            Row("SELECT Photo_3 FROM Vehicles WHERE Vehicle_id = '1234ABC'").scalar().isNull());
        EXPECT_EQ(Db(*page).State(), library::dsBrowse);
        page.reset();
        SeedVehicles();
    }
}

// A new car is saved once its two required pictures are uploaded: from the file chooser at
// the size it has, from the camera at the settings' size; the names are stored with the row
// and the pictures show again when the car is opened in a new session.
TEST_P(VehicleEditTest, UploadedPicturesAreSavedWithTheCarAndShownAgain) {
    // The name in the table and the address given to the page have different shapes: the page gets
    // an address in lower-case hex under /api/picture/ and not the stored name.
    const std::regex stored("^_?[0-9A-F]{32}$");
    const std::regex address("^/api/picture/[0-9a-f]{32}$");
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(Lang(language));
        auto page = Open(language, "0");
        FillValid(*page);
        // Retyped in lower case, so that the save has to upper-case both the key, read below as
        // 4321DEF, and the letters stored beside it.
        Enter(*page, "xPlat_NoPart1", "def");
        page->Upload(kForm, "btn_Img1", "insurance.jpg",
                     test::MakePicture(640, 480, picture::Format::Jpeg));
        // Larger than the settings allow for the camera, so it has to be reduced, while the 640 by
        // 480 file above is to be kept as it is.
        page->Upload(kForm, "btn_Cam2", "form.jpg",
                     test::MakePicture(4000, 3000, picture::Format::Jpeg));
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_TRUE(
            std::regex_match(page->Props(kForm, "Pic1")["stored"].get<std::string>(), address));
        EXPECT_TRUE(
            std::regex_match(page->Props(kForm, "Pic2")["stored"].get<std::string>(), address));
        // The third picture was not uploaded, and an empty address is how the page shows that
        // there is none.
        EXPECT_EQ(page->Props(kForm, "Pic3")["stored"], "");
        page->Click(kForm, "btnSave_db");
        EXPECT_TRUE(page->TakeMessageTexts().empty());

        auto row = Row("SELECT Plat_NoPart1, Photo_1, Photo_2 FROM Vehicles WHERE Vehicle_id = ?",
                       {std::string("4321DEF")});
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row.at(0, "Plat_NoPart1").asText(), "DEF");
        const std::string insurance = row.at(0, "Photo_1").asText();
        const std::string form = row.at(0, "Photo_2").asText();
        EXPECT_TRUE(std::regex_match(insurance, stored)) << insurance;
        EXPECT_TRUE(std::regex_match(form, stored)) << form;
        // Measures the file on disk under the stored name, so it checks both that the file exists
        // under that name and what size was really kept.
        auto size = [this](const std::string& name) {
            return picture::SizeOf(test::Slurp(h->tmp / "files" / "files" / name));
        };
        EXPECT_EQ(size(insurance).width, 640);
        EXPECT_EQ(size(insurance).height, 480);
        // 4000 by 3000 becomes 800 by 600: both sides are divided by 5, so the proportions stay.
        EXPECT_EQ(size(form).width, 800);
        EXPECT_EQ(size(form).height, 600);

        page.reset();
        // A new page has nothing left from the upload, so the addresses it shows must come from
        // the names stored with the row.
        page = Open(language, "4321DEF");
        for (const char* image : {"Pic1", "Pic2"}) {
            EXPECT_TRUE(
                std::regex_match(page->Props(kForm, image)["stored"].get<std::string>(), address))
                << image;
        }
        page.reset();
        SeedVehicles();
    }
}

// The third picture uploaded to an unchanged car puts the row into edit; the name is stored
// when the row is saved. A refused picture changes nothing.
TEST_P(VehicleEditTest, AThirdPictureIsStoredOnSaveAndARefusedOneChangesNothing) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(Lang(language));
        // This is the seeded car without a third picture, so an empty Pic3 before and after a
        // refusal means that nothing was taken over.
        auto page = Open(language, "9abc");
        EXPECT_EQ(Db(*page).State(), library::dsBrowse);
        const auto before = h->Snapshot({"Vehicles"});
        // One file is text under a picture's name, the other a picture claiming 60000 by 60000
        // points. The first must be judged by its content and not by its name, the second by its
        // size, and both get the same message.
        for (const auto& [name, data] :
             {std::pair<const char*, std::string>{"photo.gif", test::MakeTextFile()},
              {"bomb.png", test::MakePngBomb(60000, 60000)}}) {
            SCOPED_TRACE(name);
            page->Upload(kForm, "btn_img3", name, data);
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{
                          language == test::Arabic
                              ? "الصورة غير مقبولة: ليست صورة أو أكبر من المسموح"
                              : "The picture was refused: it is not a picture or it is too large"});
            EXPECT_EQ(Db(*page).State(), library::dsBrowse);
            EXPECT_EQ(page->Props(kForm, "Pic3")["stored"], "");
        }
        EXPECT_EQ(h->Snapshot({"Vehicles"}), before);

        page->Upload(kForm, "btn_img3", "third.png",
                     test::MakePicture(32, 32, picture::Format::Png));
        // The upload itself starts the edit. The table still equals the snapshot below, since the
        // name waits in the row until the save.
        EXPECT_EQ(Db(*page).State(), library::dsEdit);
        EXPECT_FALSE(page->Props(kForm, "Pic3")["stored"].get<std::string>().empty());
        EXPECT_EQ(h->Snapshot({"Vehicles"}), before);
        page->Click(kForm, "btnSave_db");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(Row("SELECT Photo_3 FROM Vehicles WHERE Vehicle_id = '9abc'").scalar().asText(),
                  Db(*page).FieldByName("Photo_3").AsString());
        // The comparison above would also hold if both sides were empty, so this makes sure that a
        // name was stored at all.
        EXPECT_FALSE(Db(*page).FieldByName("Photo_3").AsString().empty());
        page.reset();
        SeedVehicles();
    }
}

// ---- rights, branch, closing ----

// The list checks its rights before it opens the form; the form does not trust that.
TEST_P(VehicleEditTest, WritingNeedsTheListsRights) {
    struct Case {
        const char* plate;
        test::TestRight right;
    };
    // The flags after the name are open, add, edit and delete. The first case withholds edit and
    // opens a stored car, the second withholds add and opens a new one.
    const Case cases[] = {
        {"1234ABC", {"Vehicle_List", true, true, false, true}},
        {"0", {"Vehicle_List", true, false, true, true}},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.plate) + Lang(language));
            const auto before = h->Snapshot({"Vehicles"});
            // Set directly instead of through Open, because the messages shown while the form
            // opens are needed and Open drops them.
            h->user = test::TestUser{.rights = {c.right}};
            auto page = h->Page(language);
            auto told = h->Run(*page, [&c] { EditVehicle({}, c.plate); });
            // The form may refuse to open or may open and refuse the change; both are accepted.
            // Messages from either moment are put into one list, which must hold at least one
            // entry and nothing but the refusal.
            if (page->HasForm(kForm)) {
                Enter(*page, "xRemarks", "not allowed");
                page->Click(kForm, "btnSave_db");
                const auto more = page->TakeMessageTexts();
                told.insert(told.end(), more.begin(), more.end());
            }
            ASSERT_FALSE(told.empty());
            for (const auto& t : told) EXPECT_EQ(t, test::PermissionRefusal(language));
            EXPECT_EQ(h->Snapshot({"Vehicles"}), before);
        }
    }
}

TEST_P(VehicleEditTest, WithoutABranchTheFormDoesNotOpen) {
    // Branch 0 means that none is selected, and a new car would have no branch to start in.
    h->user = test::TestUser{.branch = 0};
    auto page = h->Page(test::English);
    const auto told = h->Run(*page, [] { EditVehicle({}, "0"); });
    EXPECT_EQ(told, std::vector<std::string>{"Please Select Branch"});
    EXPECT_FALSE(page->HasForm(kForm));
}

TEST_P(VehicleEditTest, CloseSavesTheCarAndCancelDropsIt) {
    // Shared with the callback, which the form holds and calls when it closes; a copy held by the
    // callback keeps the pair alive however long that takes. Result 0 means that it has not been
    // called.
    auto done = std::make_shared<std::pair<int, std::string>>(0, "");
    auto open = [&](const char* plate) {
        h->user = test::TestUser{};
        auto page = h->Page(test::English);
        h->Run(*page, [done, plate] {
            // The plate is copied out inside the callback, while the form it belongs to is still
            // there.
            EditVehicle([done](TVehicleEdit& f, int result) { *done = {result, f.Plate}; }, plate);
        });
        return page;
    };
    // A check that fails keeps the form open with what was typed.
    auto page = open("0");
    FillValid(*page);
    // Close runs the same checks as a save. FillValid adds no pictures, so the insurance picture
    // is what stops it.
    page->Click(kForm, "btnClose");
    EXPECT_EQ(page->TakeMessageTexts(),
              std::vector<std::string>{Message(TVehicleEdit::kNoInsurancePhoto, test::English)});
    EXPECT_TRUE(page->HasForm(kForm));
    // The caller must not be told anything while the form stays open, or it would act on a car
    // that was not saved.
    EXPECT_EQ(done->first, 0);
    const auto before = h->Snapshot({"Vehicles"});
    page->Click(kForm, "btnCancel_db");
    EXPECT_FALSE(page->HasForm(kForm));
    EXPECT_EQ(done->first, ui::mrCancel);
    EXPECT_EQ(h->Snapshot({"Vehicles"}), before);

    page = open("1234ABC");
    Enter(*page, "xPlat_NoPart1", "abe");
    page->Click(kForm, "btnClose");
    EXPECT_TRUE(page->TakeMessageTexts().empty());
    EXPECT_FALSE(page->HasForm(kForm));
    // The form closes by itself after a good save, without a click on the save button before.
    EXPECT_EQ(done->first, ui::mrOk);
    // The caller gets the key as stored, in upper case, and not the "abe" that was typed, so it
    // can find the renamed car by it.
    EXPECT_EQ(done->second, "1234ABE");
}

// Gives the VehicleEditTest cases their parameters, without which they would not run. The plate
// key test is a plain TEST and does not depend on this line.
VELMORA_ON_BOTH_ENGINES(VehicleEditTest);

}  // namespace
}  // namespace velmora::masterdata
