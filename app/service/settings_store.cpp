#include "service/settings_store.h"

#include "platform/files.h"
#include "platform/uid.h"

namespace kp::service {

Store readSettings(const std::string& path) {
    auto text = files::readAll(path);
    return text ? decodeSettings(*text) : Store{};
}

Status writeSettings(const std::string& path, const Store& s) {
    // A crash halfway through must never leave a half-written identity behind.
    return files::replace(path, path + uid(), encodeSettings(s));
}

void SettingsStore::load(std::string path) {
    path_ = std::move(path);
    keep(readSettings(path_));
}

Store SettingsStore::copy() const {
    std::lock_guard lock(mu_);
    return s_;
}

Status SettingsStore::replace(const Store& next) {
    // Writers queue on the lock so the file and memory never disagree.
    std::lock_guard lock(mu_);
    if (auto w = writeSettings(path_, next); !w) return w;
    s_ = next;
    return ok();
}

void SettingsStore::keep(const Store& next) {
    std::lock_guard lock(mu_);
    s_ = next;
}

}  // namespace kp::service
