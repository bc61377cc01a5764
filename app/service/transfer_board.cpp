#include "service/transfer_board.h"

namespace kp::service {

TransferBoard::Ticket::Ticket(Ticket&& other) noexcept
    : busy_(std::exchange(other.busy_, nullptr)), queue_(std::move(other.queue_)) {}

TransferBoard::Ticket::~Ticket() {
    if (busy_) busy_->store(false);
}

std::expected<TransferBoard::Ticket, TransferBoard::Refusal> TransferBoard::admit(bool transfer, const Context& ctx) {
    std::unique_lock<std::mutex> queue;
    if (transfer) {
        queue = std::unique_lock(queue_);
        if (ctx.done()) return std::unexpected(Refusal::cancelled);
    }
    bool expected = false;
    if (!busy_.compare_exchange_strong(expected, true)) return std::unexpected(Refusal::busy);
    done_.store(0);
    return Ticket(&busy_, std::move(queue));
}

TransferBoard::Published<drive::UploadStatus> TransferBoard::publishUpload(std::shared_ptr<drive::UploadStatus> status) {
    upload_.store(std::move(status));
    return Published<drive::UploadStatus>(upload_);
}

TransferBoard::Published<const std::string> TransferBoard::publishDownload(std::string tag) {
    download_.store(std::make_shared<const std::string>(std::move(tag)));
    return Published<const std::string>(download_);
}

}  // namespace kp::service
