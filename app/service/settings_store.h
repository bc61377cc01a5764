// The settings in memory and their file, behind one lock: readers take a
// copy, a change replaces the whole record after it reached the disk.
#pragma once
#include <mutex>
#include <string>

#include "core/error.h"
#include "core/settings.h"

namespace kp::service {

// Reads the file leniently: what is missing, null or of the wrong type stays empty.
Store readSettings(const std::string& path);
// Writes the whole record (owner-only), replacing the file in one step.
Status writeSettings(const std::string& path, const Store& s);

class SettingsStore {
public:
    // Loads the file at `path`, the store's file from now on; a file that
    // cannot be read starts from nothing.
    void load(std::string path);
    Store copy() const;
    // Writes `next` to the file and, once that worked, holds it in memory.
    Status replace(const Store& next);
    // Holds `next` in memory only (values found at start, such as Downloads).
    void keep(const Store& next);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    mutable std::mutex mu_;
    Store s_;
};

}  // namespace kp::service
