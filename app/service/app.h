// The one shared state of the application role, and its request handler.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/settings.h"
#include "service/server.h"
#include "service/transfer.h"
#include "signin/auth.h"

namespace kp::service {

struct App {
    signin::Auth auth;
    std::mutex mu;
    Store s;  // guarded by mu; replaced whole
    std::string host;
    std::string key;
    std::string config;
    std::atomic<std::shared_ptr<UploadStatus>> upload;
    std::atomic<std::int64_t> done{0};
    std::atomic<bool> busy{false};
    std::mutex transfer;
    std::atomic<std::shared_ptr<const std::string>> download;

    Store copy() {
        std::lock_guard lock(mu);
        return s;
    }
    std::string dataFolder() const;
    // The page's address: "http://" + host + "/" + key + "/".
    std::string address() const { return "http://" + host + "/" + key + "/"; }

    void handle(Exchange& ex);
};

}  // namespace kp::service
