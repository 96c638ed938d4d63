/*
 * Takes uploaded pictures into the document store and shows stored ones on screen. Both upload
 * paths run the bytes through preparePicture first and store only its GIF result; one returns the
 * stored name, the other also posts it into the current record. Showing goes the other way, from a
 * name to a file in the store and then to an address granted by the session. Failures mostly end
 * as an empty string or false, with the reason kept in the session's module, which the methods
 * share.
 */
#include "core/ListImage.h"

#include <exception>

#include "core/DocumentStore.h"
#include "core/IniValues.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "library/R27_Paths.h"
#include "library/R58_Ado.h"
#include "platform/abort.h"
#include "platform/picture/picture.h"
#include "platform/settings/ini_file.h"
#include "platform/ui/component.h"

namespace velmora::core {

namespace {

constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

// Decoded and written again whatever it came as: nothing of the upload but its pixels is kept.
std::string preparePicture(const std::string& data, PictureSource source, bool changeImgSize) {
    std::string bytes = data;
    // The size is looked up for a chosen file too, though only a camera picture is resized. That
    // lookup can write default sizes to the settings file.
    if (changeImgSize) {
        const auto size = CameraPictureSize();
        if (source == PictureSource::Camera) {
            // Resized into a lossless picture, so the GIF conversion below is the last step that
            // can cost quality.
            bytes = TImgCtrl().ResizePicture(bytes, size.height, size.width, false);
        }
    }
    return picture::Convert(bytes, 100, picture::Kind::Gif);
}

// A refused picture is the user's to fix: said in his language, logged with the reason.
std::string refuse(TUniMainModule& m, const std::string& routine, const std::string& reason) {
    m.LastErrorText = BiText("الصورة غير مقبولة: ليست صورة أو أكبر من المسموح",
                             "The picture was refused: it is not a picture or it is too large");
    m.WriteAppLog(routine + reason);
    return {};
}

}  // namespace

// The returned references point at controls added under parent, so a slot must not be used after
// its panel is gone.
PictureSlot AddPictureSlot(ui::Panel& parent, const std::string& imageName,
                           const std::string& fileName, const std::string& cameraName) {
    auto& image = parent.Add<ui::Image>(imageName);
    auto& buttons = parent.Add<ui::Panel>("pnl" + imageName + "Uploads", ui::Layout::Column);
    // One limit, the picture module's default, serves both choosers.
    const auto maxBytes = picture::Limits{}.maxBytes;
    auto& file = buttons.Add<ui::FileUpload>(fileName);
    LocalizeFileUpload(file);
    file.SetAccept("image/*");
    file.SetMaxSize(maxBytes);
    auto& camera = buttons.Add<ui::FileUpload>(cameraName);
    LocalizeFileUpload(camera, BiText("الكاميرا", "Camera"));
    camera.SetCapture(true);
    camera.SetMaxSize(maxBytes);
    camera.SetCaption(BiText("تصوير", "Take a picture"));
    return {image, file, camera};
}

PictureSize CameraPictureSize() {
    const settings::IniFile ini(library::GetLibraryPaths().IniFileName);
    const auto width = ReadIniInteger(ini, "GenSetting", "ImageWidth", 0);
    const auto height = ReadIniInteger(ini, "GenSetting", "ImageHeight", 0);
    const picture::Limits limits;
    // The range is tested on the 64-bit values, so the casts to int below cannot cut anything off.
    // A side above maxSide is as unusable as a missing one, and one bad side replaces both: a
    // width of 1024 without a height gives 800 x 600, and the 1024 is overwritten.
    if (width <= 0 || height <= 0 || width > limits.maxSide || height > limits.maxSide) {
        WriteIniInteger(ini, "GenSetting", "ImageWidth", kDefaultWidth);
        WriteIniInteger(ini, "GenSetting", "ImageHeight", kDefaultHeight);
        return {kDefaultWidth, kDefaultHeight};
    }
    return {static_cast<int>(width), static_cast<int>(height)};
}

// Takes height before width, while picture::Resize wants width first; keep the swap when changing
// either call.
std::string TImgCtrl::ResizePicture(std::string_view bytes, int height, int width,
                                    bool monochrome) {
    return picture::Resize(bytes, width, height, monochrome, picture::Kind::Png);
}

std::string TList_Image::Upload_Non_Table_Image(const std::string&, const std::string& data,
                                                PictureSource source, const std::string&,
                                                bool changeImgSize) {
    auto& m = UniMainModule();
    std::string gif;
    try {
        gif = preparePicture(data, source, changeImgSize);
    } catch (const picture::Refused& e) {
        // refuse returns an empty string, which is this method's own sign that nothing was stored.
        return refuse(m, "Upload_Non_Table_Image:", e.what());
    }
    return m.DocCheckIn(m.UserInfo.User_id, m.DocAccessCode(), gif);
}

// Works in three steps: post what is pending so that the key exists, store the picture under that
// key, then open the record again for the name alone. The picture is prepared before all this, so
// a refused one leaves the record's state untouched.
bool TList_Image::Upload_Image(library::DataSet& db, const std::string& tableName,
                               const std::string& fieldName, const std::string& keyF,
                               const std::string&, const std::string& data, PictureSource source,
                               bool changeImgSize) {
    auto& m = UniMainModule();
    std::string gif;
    try {
        gif = preparePicture(data, source, changeImgSize);
    } catch (const picture::Refused& e) {
        refuse(m, "Upload_APPImage:", e.what());
        return false;
    }
    // Marks that the edit under way is the one begun here. If the first Post fails, the flag is
    // still false and the user's own pending changes are not cancelled.
    bool editing = false;
    try {
        // A new record gets its key first, so that the stored name can carry it.
        if (db.FieldByName(keyF).IsNull() && db.State() == library::dsBrowse) db.Edit();
        if (db.State() == library::dsEdit || db.State() == library::dsInsert) db.Post();
        // For a key field Item_id holding 12 the prefix is "Item_id='12' ", with the blank at the
        // end.
        const std::string prefix = keyF + "='" + db.FieldByName(keyF).AsString() + "' ";
        const std::string name =
            m.DocStore(m.UserInfo.User_id, tableName, fieldName, prefix, gif, false);
        if (name.empty()) return false;
        db.Edit();
        editing = true;
        db.FieldByName(fieldName).SetValueAnyway(db::Value(name));
        db.Post();
        return true;
    } catch (const std::exception& e) {
        if (editing && db.State() == library::dsEdit) db.Cancel();
        // Passed on without a log entry or an error text, but only after the edit begun here has
        // been cancelled.
        if (dynamic_cast<const SilentAbort*>(&e)) throw;
        m.LastErrorText = e.what();
        m.WriteAppLog(std::string("Upload_APPImage:") + e.what());
        return false;
    }
}

// Leaves early with "" for a closed or empty data set and for an absent, null or empty field, so
// the store is asked only when there is a name to look for.
std::string TList_Image::LoadImagesNoImage(library::DataSet& db, const std::string& tableName,
                                           const std::string& fieldName, const std::string&) {
    auto& m = UniMainModule();
    try {
        if (!db.Active() || db.IsEmpty()) return {};
        const auto* field = db.FindField(fieldName);
        if (!field || field->IsNull()) return {};
        const std::string stored = field->AsString();
        if (stored.empty()) return {};
        db::Params key;
        // The values must follow the order of DocKeyColumns, because key carries no column names.
        for (const auto& column : DocKeyColumns(tableName)) {
            key.push_back(db.FieldByName(column).Value());
        }
        return m.DocCopyOutForPreview(m.UserInfo.User_id, tableName, fieldName, key, stored, false);
    } catch (const std::exception& e) {
        m.WriteAppLog(std::string("LoadImages:") + e.what());
        return {};
    }
}

namespace {

// The stored file through the session's own address; none when the file is not in the store.
void show(ui::Image& img, const std::filesystem::path& file) {
    auto& m = UniMainModule();
    img.SetStored(m.Session().GrantPicture(m.DocStoreFolder(), file.filename().string()));
}

}  // namespace

void TList_Image::LoadImages(ui::Image& img, library::DataSet& db, const std::string& tableName,
                             const std::string& fieldName, const std::string& keyF) {
    // Cleared first, so that the previous record's picture does not stay on screen when this one
    // has none.
    img.SetStored("");
    const std::string path = LoadImagesNoImage(db, tableName, fieldName, keyF);
    if (!path.empty()) show(img, path);
}

void TList_Image::LoadImagesNonTable(ui::Image& img, const std::string& imageName) {
    img.SetStored("");
    if (imageName.empty() || imageName == "0") return;
    auto& m = UniMainModule();
    // A stored name is used only if it resolves to a path in the store folder; no path is handled
    // like a missing file.
    const auto path = ConfinedDocPath(m.DocStoreFolder(), imageName);
    std::error_code ec;
    // The error_code form does not throw: a file that cannot be examined counts as not found.
    if (!path || !std::filesystem::is_regular_file(*path, ec)) {
        m.WriteAppLog("LoadImages:File not found " + imageName);
        return;
    }
    show(img, *path);
}

}  // namespace velmora::core
