// Files with owner-only permissions and one-step replacement.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
// Renames over whatever is at `to` in one step, then flushes the folder so the
// new name survives a crash.
Status renameOver(const std::string& from, const std::string& to);
// True for an existing regular file (symbolic links followed).
bool regularFile(const std::string& path);
// The permission bits of an existing file.
std::optional<unsigned> permissions(const std::string& path);

// The longest file name, in bytes, that the folder's file system takes.
std::size_t nameLimit(const std::string& folder);

std::string join(const std::string& folder, const std::string& name);
std::string folderOf(const std::string& path);
// A path that names its place from a root, never from the current folder.
bool absolute(const std::string& path);

struct TempFile;

// Removes the files of `folder` whose names `ours` accepts and that no live
// transfer owns (an Output, and a reader made from it, claims its file for as
// long as either lives). Links, folders and others' names are never touched.
void sweep(const std::string& folder, const std::function<bool(std::string_view)>& ours);

class Input;

// A file being written: created exclusively with mode 0600 unless told
// otherwise, and claimed against sweep() from its creation until it and its
// readers are closed.
class Output : public Writer {
public:
    static Result<std::unique_ptr<Output>> create(const std::string& path, unsigned mode = 0600);
    ~Output() override;
    // A reader of what was written, from the start; it keeps the claim. Make it
    // after the last write: on Linux the two share one file position.
    Result<std::unique_ptr<Input>> reader();
    Status write(std::string_view bytes) override;
    // Flushes the content to the disk (for files that must survive a crash).
    Status sync();
    Status close();

private:
    friend Result<TempFile> createTemp(const std::string&, const std::string&, unsigned);
    explicit Output(int fd) : fd_(fd) {}
    int fd_;
};

// A new file under a fresh name in `folder`: `pattern` with its one "*"
// replaced by a random decimal number ("stage-*", "kitepost-*.exe").
struct TempFile {
    std::string path;
    std::unique_ptr<Output> out;
};
Result<TempFile> createTemp(const std::string& folder, const std::string& pattern, unsigned mode = 0600);

// A file being read, with a position that can be set.
class Input : public Reader {
public:
    static Result<std::unique_ptr<Input>> open(const std::string& path);
    ~Input() override;
    Result<std::size_t> read(std::span<char> buf) override;
    Status seek(std::int64_t offset);

private:
    friend class Output;
    explicit Input(int fd) : fd_(fd) {}
    int fd_;
};

// The process's standard input.
Reader& standardInput();

}  // namespace kp::files
