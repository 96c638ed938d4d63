#pragma once

// Pictures between screens, records and the document store: an uploaded picture is checked,
// converted to GIF (a camera picture first resized to the settings' size) and stored under a
// generated name; a record keeps only that name, and an image control shows the stored file
// through an address of the session's own.

#include <string>
#include <string_view>

namespace velmora::ui {
class FileUpload;
class Image;
class Panel;
}  // namespace velmora::ui
namespace velmora::library {
class DataSet;
}

namespace velmora::core {

// Where an uploaded picture came from.
enum class PictureSource { File, Camera };

// The size camera pictures are brought to: "ImageWidth" and "ImageHeight" of "GenSetting" in
// the settings file; when either is missing or not positive, 800 x 600, written back.
struct PictureSize {
    int width = 0;
    int height = 0;
};
PictureSize CameraPictureSize();

// Hosts the resize of uploaded pictures. A browser has no use for the waiting form a desktop
// shows around it (the upload request itself is the wait), so only the operation remains.
class TImgCtrl {
  public:
    // The picture drawn stretched over width x height pixels (the aspect is not kept), in
    // colour or one bit per pixel, as a lossless picture. Throws picture::Refused.
    std::string ResizePicture(std::string_view bytes, int height, int width, bool monochrome);
};

// The controls of one picture slot: its image, a file chooser and the phone's camera (pictures
// only, up to the largest picture taken), captioned in the session's language. The screen
// tells the source by the control that received the file, and adds its own Clear button.
struct PictureSlot {
    ui::Image& image;
    ui::FileUpload& file;
    ui::FileUpload& camera;
};
PictureSlot AddPictureSlot(ui::Panel& parent, const std::string& imageName,
                           const std::string& fileName, const std::string& cameraName);

class TList_Image {
  public:
    // Prepares the picture and checks it into the store. The stored name, or "" when the
    // picture was refused or could not be stored (the reason in the session's LastErrorText
    // and the application log).
    std::string Upload_Non_Table_Image(const std::string& fileName, const std::string& data,
                                       PictureSource source, const std::string& fieldName,
                                       bool changeImgSize);
    // Prepares the picture, stores it under a prefix made of the record's key and writes the
    // stored name into fieldName of the current record, posting it. False when nothing was
    // stored; the record is then unchanged.
    bool Upload_Image(library::DataSet& db, const std::string& tableName,
                      const std::string& fieldName, const std::string& keyF,
                      const std::string& fileName, const std::string& data, PictureSource source,
                      bool changeImgSize);
    // Shows the picture whose stored name is in fieldName of the current record; an empty
    // field or a missing file clears the control.
    void LoadImages(ui::Image& img, library::DataSet& db, const std::string& tableName,
                    const std::string& fieldName, const std::string& keyF);
    // The stored file of the current record's picture, or "". The row is found by the
    // table's whole key (a contract's branch with keyF), read from the current record.
    std::string LoadImagesNoImage(library::DataSet& db, const std::string& tableName,
                                  const std::string& fieldName, const std::string& keyF);
    // Shows the stored picture named, or nothing for "" and "0".
    void LoadImagesNonTable(ui::Image& img, const std::string& imageName);
};

}  // namespace velmora::core
