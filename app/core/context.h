// Cancellation and deadlines for network and disk work. A request's root
// context is cancelled when the page gives up (its socket closes); operations
// derive children with shorter deadlines. err() says which one ended it.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/error.h"

namespace kp {

using Clock = std::chrono::steady_clock;

class Context {
public:
    // A context that never ends (background work, tests).
    Context();

    // A root context that can be cancelled, optionally with a cheap probe that
    // reports whether the requester is still there (polled by err()).
    static Context cancellable(std::function<bool()> alive = {});

    // A child that ends when this one ends or after `timeout`, whichever is first.
    Context withTimeout(Clock::duration timeout) const;
    // A child that ends when this one ends or when it is cancelled itself.
    Context withCancel() const;

    void cancel() const;

    // None while the context is alive; else the cancellation or deadline error.
    std::optional<Error> err() const;
    bool done() const { return err().has_value(); }

    // The earliest deadline of this context and its parents, if any.
    std::optional<Clock::time_point> deadline() const;

    // Sleeps for `d`, waking early when the context ends (its error is returned then).
    Status sleep(Clock::duration d) const;

private:
    struct State;
    explicit Context(std::shared_ptr<State> s) : st_(std::move(s)) {}
    std::shared_ptr<State> st_;
};

Error cancelledError();
Error deadlineError();

}  // namespace kp
