#include "core/context.h"

#include <algorithm>
#include <thread>

namespace kp {

struct Context::State {
    std::shared_ptr<State> parent;
    std::optional<Clock::time_point> deadline;
    std::function<bool()> alive;
    mutable std::atomic<bool> cancelled{false};
};

Error cancelledError() { return Error{"요청이 취소됐습니다.", ErrorKind::cancelled}; }
Error deadlineError() { return Error{"응답 시간이 초과됐습니다. 네트워크 상태를 확인하세요.", ErrorKind::deadline}; }

Context::Context() : st_(std::make_shared<State>()) {}

Context Context::cancellable(std::function<bool()> alive) {
    auto s = std::make_shared<State>();
    s->alive = std::move(alive);
    return Context(std::move(s));
}

Context Context::withTimeout(Clock::duration timeout) const {
    auto s = std::make_shared<State>();
    s->parent = st_;
    s->deadline = Clock::now() + timeout;
    return Context(std::move(s));
}

Context Context::withCancel() const {
    auto s = std::make_shared<State>();
    s->parent = st_;
    return Context(std::move(s));
}

void Context::cancel() const { st_->cancelled.store(true); }

std::optional<Error> Context::err() const {
    auto now = Clock::now();
    std::optional<Error> expired;
    // Walk up: a cancellation anywhere wins over a passed deadline.
    for (const State* s = st_.get(); s; s = s->parent.get()) {
        if (s->cancelled.load()) return cancelledError();
        if (s->alive && !s->alive()) {
            s->cancelled.store(true);
            return cancelledError();
        }
        if (!expired && s->deadline && now >= *s->deadline) expired = deadlineError();
    }
    return expired;
}

std::optional<Clock::time_point> Context::deadline() const {
    std::optional<Clock::time_point> d;
    for (const State* s = st_.get(); s; s = s->parent.get())
        if (s->deadline && (!d || *s->deadline < *d)) d = s->deadline;
    return d;
}

Status Context::sleep(Clock::duration d) const {
    auto until = Clock::now() + d;
    for (;;) {
        if (auto e = err()) return fail(*e);
        auto now = Clock::now();
        if (now >= until) return ok();
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(50)));
    }
}

}  // namespace kp
