#include "security/Directory.h"

namespace velmora::security {

TADSI::TADSI(const core::TUniMainModule& module) : module_(module) {}

bool TADSI::Authenticate2(const std::string&, const std::string&, const std::string&) {
    return false;
}

bool TADSI::GetUser2(const std::string&, const std::string&, TADSIUserInfo&) { return false; }

bool IsInGroupList(const std::string&, const std::string&) { return false; }

bool CurrentUserOptionAvailable() { return false; }

}  // namespace velmora::security
