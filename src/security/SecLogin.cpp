#include "security/SecLogin.h"

namespace velmora::security {

void ShowSecLogin(core::TUniMainModule&, std::function<void(int)> done) {
    if (done) done(2);
}

}  // namespace velmora::security
