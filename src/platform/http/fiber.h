#pragma once

// One event handler on a stack of its own, so that it can stop in the middle (a dialog
// waiting for its answer) without holding a thread, and go on later on any thread.

#include <cstddef>
#include <functional>

#include <boost/context/fiber.hpp>

namespace velmora::http {

class Fiber {
  public:
    // The body must not let an exception out; the session wraps it.
    explicit Fiber(std::function<void()> body);
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // Runs the body until it finishes or suspends; true once it has finished.
    bool Resume();
    // From inside the body: back to whoever called Resume.
    void Suspend();
    bool Finished() const { return finished_; }
    bool Running() const { return running_; }

    static constexpr std::size_t kStackSize = 1024 * 1024;

  private:
    boost::context::fiber entry(boost::context::fiber&& caller);

    std::function<void()> body_;
    boost::context::fiber self_;
    boost::context::fiber caller_;
    bool finished_ = false;
    bool running_ = false;
    // Address sanitizer bookkeeping of the two stacks.
    const void* stackBottom_ = nullptr;
    std::size_t stackSize_ = 0;
    const void* callerBottom_ = nullptr;
    std::size_t callerSize_ = 0;
    void* callerFake_ = nullptr;
    void* fiberFake_ = nullptr;
};

}  // namespace velmora::http
