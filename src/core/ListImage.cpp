#include "core/ListImage.h"

namespace velmora::core {

std::string TList_Image::Upload_Non_Table_Image(const std::string&, const std::string&,
                                                PictureSource, const std::string&, bool) {
    return {};
}
bool TList_Image::Upload_Image(library::DataSet&, const std::string&, const std::string&,
                               const std::string&, const std::string&, const std::string&,
                               PictureSource, bool) {
    return false;
}
void TList_Image::LoadImages(ui::Image&, library::DataSet&, const std::string&,
                             const std::string&, const std::string&) {}
std::string TList_Image::LoadImagesNoImage(library::DataSet&, const std::string&,
                                           const std::string&, const std::string&) {
    return {};
}
void TList_Image::LoadImagesNonTable(ui::Image&, const std::string&) {}

}  // namespace velmora::core
