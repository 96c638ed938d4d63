#pragma once

// libvips is started once for the process, by whichever part needs it first.

namespace velmora::picture {

// Starts libvips with the loaders that are not fit for hostile input (those that hand the
// bytes to large outside libraries) blocked. Safe to call from any thread, any number of times.
void StartVips();

}  // namespace velmora::picture
