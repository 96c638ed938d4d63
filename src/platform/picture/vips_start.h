#pragma once

// libvips is started once for the process, by whichever part needs it first.

namespace velmora::picture {

// Starts libvips with the loaders it marks as not fit for hostile input blocked, except SVG,
// which the program's own pictures use. Safe to call from any thread, any number of times.
void StartVips();

}  // namespace velmora::picture
