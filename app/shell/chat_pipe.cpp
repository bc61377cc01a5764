#include "shell/chat_pipe.h"

namespace kp::shell {

bool ChatPipe::write(std::string line) {
    if (closed_ || hungUp_) return false;
    lines_.push_back(std::move(line));
    schedule();
    return true;
}

void ChatPipe::close(bool error) {
    if (closed_) return;
    closed_ = true;
    error_ = error;
    schedule();
}

void ChatPipe::read(std::function<void(const std::string&)> line, std::function<void(bool)> end) {
    onLine_ = std::move(line);
    onEnd_ = std::move(end);
    schedule();
}

void ChatPipe::hangUp() {
    hungUp_ = true;
    lines_.clear();
    onLine_ = nullptr;
    onEnd_ = nullptr;
}

void ChatPipe::schedule() {
    if (scheduled_ || !onEnd_ || hungUp_) return;
    scheduled_ = true;
    post_([self = shared_from_this()] { self->drain(); });
}

void ChatPipe::drain() {
    scheduled_ = false;
    // A reader may hang up from inside its own callback.
    while (!hungUp_ && !lines_.empty()) {
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        auto onLine = onLine_;
        onLine(line);
    }
    if (hungUp_ || !closed_ || ended_) return;
    ended_ = true;
    auto onEnd = std::move(onEnd_);
    onLine_ = nullptr;
    onEnd(error_);
}

}  // namespace kp::shell
