#pragma once

// Test support: real encoded pictures, and files that only pretend to be one.

#include <string>

#include "platform/picture/picture.h"

namespace velmora::test {

// A width x height picture with a colour ramp, encoded as `format`.
std::string MakePicture(int width, int height, picture::Format format);

// A PNG of a few hundred kilobytes whose header declares width x height one-bit pixels of
// zeros: decoding it would take width x height x 4 bytes.
std::string MakePngBomb(int width, int height);

// A GIF of a few dozen bytes whose screen and only image declare width x height pixels.
std::string MakeGifBomb(int width, int height);

// Plain text, and an SVG drawing (text a browser shows as a picture).
std::string MakeTextFile();
std::string MakeSvg();

}  // namespace velmora::test
