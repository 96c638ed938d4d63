#include "platform/picture/vips_start.h"

#include <vips/vips.h>

#include <mutex>

namespace velmora::picture {

void StartVips() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("velmora") != 0) vips_error_clear();
        vips_block_untrusted_set(TRUE);
    });
}

}  // namespace velmora::picture
