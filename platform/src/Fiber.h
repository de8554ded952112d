#pragma once
// A stackful coroutine for the deterministic contexts: handing control from one to another is
// a register switch on the same thread, not an OS thread wake-up. AddressSanitizer and
// ThreadSanitizer are told of every switch, so that they follow each stack and see the
// hand-over as the synchronisation it is.
#include <boost/context/detail/fcontext.hpp>
#include <boost/context/stack_context.hpp>

#include <cstddef>

namespace host {

class Fiber {
public:
    // Runs on the fiber's own stack from its first switch on, and answers the fiber to hand
    // over to for good once it is done.
    using Body = Fiber &(*)(void *argument);

    // The calling thread's own stack, as a fiber that others can switch back to.
    Fiber();
    // A fiber with a stack of its own that runs body(argument) when first switched to.
    Fiber(Body body, void *argument);
    // Never on the fiber itself, nor on one suspended part way through its body.
    ~Fiber();
    Fiber(const Fiber &) = delete;
    Fiber &operator=(const Fiber &) = delete;

    // Suspends `from`, the running fiber, and resumes `to`; returns once a fiber switches back.
    static void switchTo(Fiber &from, Fiber &to);

private:
    [[noreturn]] static void start(boost::context::detail::transfer_t arrival);
    // Where control lands after every switch: `previous` is where the fiber that switched
    // here goes on, unless it has finished.
    void landed(void *previous);
    static void jump(Fiber *from, Fiber &to);

    void *suspended_ = nullptr;  // where this fiber goes on when switched to
    boost::context::stack_context stack_{};  // none for a thread's own
    Body body_ = nullptr;
    void *argument_ = nullptr;
    // What the sanitizers are told: the usable stack, AddressSanitizer's frames kept while the
    // fiber is suspended, ThreadSanitizer's fiber.
    struct {
        const void *bottom = nullptr;
        size_t size = 0;
        void *fakeStack = nullptr;
        void *tsanFiber = nullptr;
    } sanitizer_;
};

} // namespace host
