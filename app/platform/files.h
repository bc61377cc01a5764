// Files with owner-only permissions and one-step replacement.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/io.h"

namespace kp::files {

// Creates the folder and its missing parents with mode 0700.
Status makeDirs(const std::string& path);
Result<std::string> readAll(const std::string& path);
// Creates a new file (fails when it exists) with mode 0600 and writes the bytes.
Status writeNew(const std::string& path, std::string_view bytes);
// Writes `bytes` to `tmp` (new, 0600, flushed to disk) and renames it over `path`.
// The temporary is gone afterwards whatever happened.
Status replace(const std::string& path, const std::string& tmp, std::string_view bytes);
// Removes a file; a missing file is fine.
Status remove(const std::string& path);
bool exists(const std::string& path);
// Renames without ever replacing: false when the target exists.
Result<bool> moveNew(const std::string& from, const std::string& to);

// The longest file name, in bytes, that the folder's file system takes.
std::size_t nameLimit(const std::string& folder);

std::string join(const std::string& folder, const std::string& name);
std::string folderOf(const std::string& path);

// A file being written: created exclusively with mode 0600.
class Output : public Writer {
public:
    static Result<std::unique_ptr<Output>> create(const std::string& path);
    ~Output() override;
    Status write(std::string_view bytes) override;
    // Flushes the content to the disk (for files that must survive a crash).
    Status sync();
    Status close();

private:
    explicit Output(int fd) : fd_(fd) {}
    int fd_;
};

// A file being read, with a position that can be set.
class Input : public Reader {
public:
    static Result<std::unique_ptr<Input>> open(const std::string& path);
    ~Input() override;
    Result<std::size_t> read(std::span<char> buf) override;
    Status seek(std::int64_t offset);

private:
    explicit Input(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace kp::files
