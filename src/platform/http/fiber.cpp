#include "platform/http/fiber.h"

#include <memory>
#include <stdexcept>

#include <boost/context/protected_fixedsize_stack.hpp>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define VELMORA_ASAN 1
#endif

namespace velmora::http {

namespace ctx = boost::context;

namespace {

// Tells the sanitizer which stack is current; no-ops in a normal build.
inline void startSwitch([[maybe_unused]] void** fake, [[maybe_unused]] const void* bottom,
                        [[maybe_unused]] std::size_t size) {
#ifdef VELMORA_ASAN
    __sanitizer_start_switch_fiber(fake, bottom, size);
#endif
}

inline void finishSwitch([[maybe_unused]] void* fake, [[maybe_unused]] const void** bottom,
                         [[maybe_unused]] std::size_t* size) {
#ifdef VELMORA_ASAN
    __sanitizer_finish_switch_fiber(fake, bottom, size);
#endif
}

// Guard-paged stacks that report where they lie (the sanitizer needs the bounds).
class RecordingStack {
  public:
    RecordingStack(const void** bottom, std::size_t* size) : bottom_(bottom), size_(size) {}
    ctx::stack_context allocate() {
        auto sctx = inner_.allocate();
        *bottom_ = static_cast<char*>(sctx.sp) - sctx.size;
        *size_ = sctx.size;
        return sctx;
    }
    void deallocate(ctx::stack_context& sctx) noexcept {
#ifdef VELMORA_ASAN
        // Frames left on the stack keep their redzones in the shadow; the pages may come
        // back later as heap memory, which must not look poisoned.
        ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(sctx.sp) - sctx.size, sctx.size);
#endif
        inner_.deallocate(sctx);
    }

  private:
    ctx::protected_fixedsize_stack inner_{Fiber::kStackSize};
    const void** bottom_;
    std::size_t* size_;
};

}  // namespace

Fiber::Fiber(std::function<void()> body) : body_(std::move(body)) {
    self_ = ctx::fiber(std::allocator_arg, RecordingStack(&stackBottom_, &stackSize_),
                       [this](ctx::fiber&& caller) { return entry(std::move(caller)); });
}

Fiber::~Fiber() = default;

ctx::fiber Fiber::entry(ctx::fiber&& caller) {
    finishSwitch(nullptr, &callerBottom_, &callerSize_);
    caller_ = std::move(caller);
    body_();
    finished_ = true;
    // Last switch out of this stack: the sanitizer may drop its fake frames.
    startSwitch(nullptr, callerBottom_, callerSize_);
    return std::move(caller_);
}

bool Fiber::Resume() {
    if (finished_) return true;
    if (running_) throw std::logic_error("The fiber is already running");
    running_ = true;
    startSwitch(&callerFake_, stackBottom_, stackSize_);
    self_ = std::move(self_).resume();
    finishSwitch(callerFake_, nullptr, nullptr);
    running_ = false;
    return finished_;
}

void Fiber::Suspend() {
    startSwitch(&fiberFake_, callerBottom_, callerSize_);
    caller_ = std::move(caller_).resume();
    // The resumer may run on another thread, with another stack.
    finishSwitch(fiberFake_, &callerBottom_, &callerSize_);
}

}  // namespace velmora::http
