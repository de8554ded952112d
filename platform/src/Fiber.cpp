// Fibers over Boost.Context's jump between stacks (see Fiber.h).
//
// The low-level jump is used rather than boost::context::fiber because the latter enters its
// new stack once while it is being made, before any switch could be announced to the
// sanitizers; here a fiber's stack is first entered by a switch like every other.
#include "Fiber.h"

#include <boost/context/protected_fixedsize_stack.hpp>

#include <cstdlib>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define HOST_FIBER_ASAN 1
#elif defined(__SANITIZE_THREAD__)
#define HOST_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_FIBER_ASAN 1
#elif __has_feature(thread_sanitizer)
#define HOST_FIBER_TSAN 1
#endif
#endif

#if HOST_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if HOST_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace host {

namespace fcontext = boost::context::detail;

namespace {

// Deep enough for the driver, the firmware models and a test's assertions under the
// sanitizers; only the pages a context touches take memory.
constexpr size_t kStackSize = 1024 * 1024;

boost::context::protected_fixedsize_stack stacks()
{
    return boost::context::protected_fixedsize_stack(kStackSize);
}

// The fiber that switched away last, whose place to go on arrives with the next landing; null
// for one that has finished. Fibers never move between threads, so one variable serves.
Fiber *leaving = nullptr;

} // namespace

Fiber::Fiber() = default;

Fiber::Fiber(Body body, void *argument) : stack_(stacks().allocate()), body_(body), argument_(argument)
{
    // The mapping starts with its guard page.
    size_t usable = stack_.size - boost::context::stack_traits::page_size();
    sanitizer_.bottom = static_cast<char *>(stack_.sp) - usable;
    sanitizer_.size = usable;
    suspended_ = fcontext::make_fcontext(stack_.sp, usable, &Fiber::start);
#if HOST_FIBER_TSAN
    sanitizer_.tsanFiber = __tsan_create_fiber(0);
#endif
}

Fiber::~Fiber()
{
    if (!stack_.sp)
        return;
#if HOST_FIBER_TSAN
    __tsan_destroy_fiber(sanitizer_.tsanFiber);
#endif
#if HOST_FIBER_ASAN
    // Frames the fiber left poisoned must not haunt the next mapping at these addresses.
    __asan_unpoison_memory_region(sanitizer_.bottom, sanitizer_.size);
#endif
    stacks().deallocate(stack_);
}

// Tells the sanitizers of the switch and makes it, in one frame. ThreadSanitizer keeps a shadow
// call stack per fiber: a helper that announced and then returned would pop the next fiber's
// stack, not its own, and once the optimiser inlines such a helper in one caller and not in
// another, a stack runs dry. Returns, in `from`, once a fiber switches back; never for a
// finished fiber, which has no `from`.
void Fiber::jump(Fiber *from, Fiber &to)
{
#if HOST_FIBER_ASAN
    void **fakeStack = from ? &from->sanitizer_.fakeStack : nullptr;
    __sanitizer_start_switch_fiber(fakeStack, to.sanitizer_.bottom, to.sanitizer_.size);
#endif
#if HOST_FIBER_TSAN
    if (from)
        from->sanitizer_.tsanFiber = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(to.sanitizer_.tsanFiber, 0);
#endif
    leaving = from;
    fcontext::transfer_t back = fcontext::jump_fcontext(std::exchange(to.suspended_, nullptr), &to);
    from->landed(back.fctx);
}

void Fiber::landed(void *previous)
{
#if HOST_FIBER_ASAN
    const void *bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(sanitizer_.fakeStack, &bottom, &size);
    // A thread's own stack is known only once control has left it.
    if (leaving && !leaving->stack_.sp) {
        leaving->sanitizer_.bottom = bottom;
        leaving->sanitizer_.size = size;
    }
#endif
    if (leaving)
        leaving->suspended_ = previous;
}

void Fiber::switchTo(Fiber &from, Fiber &to)
{
    jump(&from, to);
}

void Fiber::start(fcontext::transfer_t arrival)
{
    Fiber &self = *static_cast<Fiber *>(arrival.data);
    self.landed(arrival.fctx);
    jump(nullptr, self.body_(self.argument_));
    std::abort();  // nothing switches back to a finished fiber
}

} // namespace host
