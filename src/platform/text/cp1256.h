#pragma once

// UTF-8 <-> Windows-1256 (the Arabic Windows code page) through the C library's iconv.
// Safe from any thread: each thread keeps its own conversion descriptors.

#include <string>
#include <string_view>

#include "platform/text/utf8.h"

namespace velmora::text {

// Throws EncodingError for invalid UTF-8 or a character that Windows-1256 lacks (the
// message names the character and its byte offset), unless mode is Replace: then such a
// character (or invalid byte) becomes replacement.
std::string Utf8ToCp1256(std::string_view utf8, OnInvalid mode = OnInvalid::Throw,
                         char replacement = '?');
// Every byte has a character in Windows-1256; mode only matters should the C library's
// table lack one (then U+FFFD on Replace).
std::string Cp1256ToUtf8(std::string_view bytes, OnInvalid mode = OnInvalid::Throw);

}  // namespace velmora::text
