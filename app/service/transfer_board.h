// Admission of state changes and the progress of the running transfer.
// One state change runs at a time; sends and saves queue behind each other.
// Progress calls read what the running transfer publishes without locking.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/context.h"
#include "drive/transfer.h"

namespace kp::service {

class TransferBoard {
public:
    // Held while an admitted change runs; leaving releases its place.
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket();

    private:
        friend class TransferBoard;
        Ticket(std::atomic<bool>* busy, std::unique_lock<std::mutex> queue) : busy_(busy), queue_(std::move(queue)) {}
        std::atomic<bool>* busy_;
        std::unique_lock<std::mutex> queue_;  // released after busy_
    };
    enum class Refusal {
        busy,       // another change runs
        cancelled,  // the request ended while its transfer waited in the queue
    };

    // Admits one change; a transfer first waits for the one before it. The
    // byte counter starts again at zero for every admitted change.
    std::expected<Ticket, Refusal> admit(bool transfer, const Context& ctx);

    // Held by a send or save for as long as it runs, its clean-up included;
    // its context ends with the request's, or when the application quits.
    class Running {
    public:
        Running(const Running&) = delete;
        ~Running();
        const Context& ctx() const { return ctx_; }

    private:
        friend class TransferBoard;
        Running(TransferBoard& board, Context ctx) : board_(board), ctx_(std::move(ctx)) {}
        TransferBoard& board_;
        Context ctx_;
    };
    [[nodiscard]] Running run(const Context& request);
    // A clean quit: the running transfer is cancelled and given up to `grace`
    // to remove its spool or partial file; a transfer that starts afterwards
    // is cancelled at once. A kill leaves those files to start-up's sweep.
    void quit(Clock::duration grace);

    // Bytes done by the running transfer.
    std::int64_t done() const { return done_.load(); }
    void setDone(std::int64_t n) { done_.store(n); }
    void addDone(std::int64_t n) { done_.fetch_add(n); }

    // The running send's status and the running save's download tag, none
    // when nothing runs. A publication ends with the value it returns.
    template <class T>
    class Published {
    public:
        explicit Published(std::atomic<std::shared_ptr<T>>& slot) : slot_(slot) {}
        Published(const Published&) = delete;
        ~Published() { slot_.store(nullptr); }

    private:
        std::atomic<std::shared_ptr<T>>& slot_;
    };
    [[nodiscard]] Published<drive::UploadStatus> publishUpload(std::shared_ptr<drive::UploadStatus> status);
    [[nodiscard]] Published<const std::string> publishDownload(std::string tag);
    std::shared_ptr<drive::UploadStatus> upload() const { return upload_.load(); }
    std::shared_ptr<const std::string> download() const { return download_.load(); }

private:
    std::mutex queue_;
    std::atomic<bool> busy_{false};
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::shared_ptr<drive::UploadStatus>> upload_;
    std::atomic<std::shared_ptr<const std::string>> download_;

    std::mutex runningMu_;
    std::condition_variable ended_;
    std::optional<Context> running_;  // transfers queue, so one at most
    bool quitting_ = false;
};

}  // namespace kp::service
