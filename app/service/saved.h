// The files this run saved into the Downloads folder, by parcel ID. The page
// opens a saved file or its folder by naming the parcel, never by a path of
// its own choosing, so it can reach nothing but what the service saved.
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kp::service {

class SavedFiles {
public:
    void add(const std::string& id, const std::string& path) {
        std::lock_guard lock(mu_);
        paths_[id] = path;
    }
    std::optional<std::string> find(const std::string& id) const {
        std::lock_guard lock(mu_);
        auto it = paths_.find(id);
        if (it == paths_.end()) return std::nullopt;
        return it->second;
    }

private:
    mutable std::mutex mu_;
    std::map<std::string, std::string> paths_;  // the newest save of each parcel
};

}  // namespace kp::service
