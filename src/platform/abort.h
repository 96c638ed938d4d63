#pragma once

#include <exception>

namespace velmora {

// Ends the current operation without a further message: the user has already been told.
// The event dispatcher swallows it; dataset before-events raise it to cancel.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] inline void Abort() { throw SilentAbort(); }

}  // namespace velmora
