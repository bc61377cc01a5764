// One direction of the channel between the chat windows' manager and one chat
// window: lines of text in order, then an end. Both ends live on the UI
// thread; every delivery is queued there (through `post`), so a write never
// runs the reader inside the writer, as with a real pipe.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace kp::shell {

class ChatPipe : public std::enable_shared_from_this<ChatPipe> {
public:
    using Post = std::function<void(std::function<void()>)>;
    static std::shared_ptr<ChatPipe> make(Post post) { return std::shared_ptr<ChatPipe>(new ChatPipe(std::move(post))); }

    // The writer's end. False once the writer closed it or the reader hung up.
    bool write(std::string line);
    // Ends the stream after the lines already written; `error` tells the
    // reader whether the writer ended badly (a chat window's exit error).
    void close(bool error = false);
    bool closed() const { return closed_; }

    // The reader's end, attached once: each line, then the end.
    void read(std::function<void(const std::string& line)> line, std::function<void(bool error)> end);
    // The reader is gone: later writes fail, nothing more is delivered.
    void hangUp();

private:
    explicit ChatPipe(Post post) : post_(std::move(post)) {}
    void schedule();
    void drain();

    Post post_;
    std::deque<std::string> lines_;
    std::function<void(const std::string&)> onLine_;
    std::function<void(bool)> onEnd_;
    bool closed_ = false, error_ = false, ended_ = false, hungUp_ = false, scheduled_ = false;
};

}  // namespace kp::shell
