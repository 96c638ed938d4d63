#include "platform/picture/picture.h"

namespace velmora::picture {

std::optional<Format> Sniff(std::string_view) { return std::nullopt; }

Size SizeOf(std::string_view, const Limits&) { throw Refused("not built yet"); }

std::string Convert(std::string_view, int, Kind, const Limits&) {
    throw Refused("not built yet");
}

std::string Resize(std::string_view, int, int, bool, Kind, const Limits&) {
    throw Refused("not built yet");
}

}  // namespace velmora::picture
