#include "platform/picture/vips_start.h"

#include <vips/vips.h>

#include <mutex>

namespace velmora::picture {

void StartVips() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("velmora") != 0) vips_error_clear();
        vips_block_untrusted_set(TRUE);
        // The program's own pictures (the letterhead's logo, the buttons) are SVG and reports
        // draw them. Pictures from outside never reach this loader: uploads are recognised by
        // their content and only the loader of a raster format is asked.
        vips_operation_block_set("VipsForeignLoadSvg", FALSE);
    });
}

}  // namespace velmora::picture
