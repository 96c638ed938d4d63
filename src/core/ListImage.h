#pragma once

// Pictures between screens, records and the document store: an uploaded picture is checked,
// converted to GIF (a camera picture first resized to the settings' size) and stored under a
// generated name; a record keeps only that name, and an image control shows the stored file
// through an address of the session's own.

#include <string>

namespace velmora::ui {
class Image;
}
namespace velmora::library {
class DataSet;
}

namespace velmora::core {

// Where an uploaded picture came from.
enum class PictureSource { File, Camera };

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
                      const std::string& fileName, const std::string& data,
                      PictureSource source, bool changeImgSize);
    // Shows the picture whose stored name is in fieldName of the current record; an empty
    // field or a missing file clears the control.
    void LoadImages(ui::Image& img, library::DataSet& db, const std::string& tableName,
                    const std::string& fieldName, const std::string& keyF);
    // The stored file of the current record's picture, or "".
    std::string LoadImagesNoImage(library::DataSet& db, const std::string& tableName,
                                  const std::string& fieldName, const std::string& keyF);
    // Shows the stored picture named, or nothing for "" and "0".
    void LoadImagesNonTable(ui::Image& img, const std::string& imageName);
};

}  // namespace velmora::core
