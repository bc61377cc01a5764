// Starting other programs: never through a shell, each argument passed as is.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace kp::processes {

// Starts `program` with `args` and returns once it runs; its end is collected
// in the background. A program without a "/" is looked up on PATH.
Status startDetached(const std::string& program, const std::vector<std::string>& args);
// Starts `program` with `args` and waits at most `limit` for its end: its exit
// code (128 + the signal when a signal ended it), or none when it still runs
// then; its end is collected in the background either way.
Result<std::optional<int>> runFor(const std::string& program, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit);
// Like startDetached, with `input` written to the program's standard input,
// which is closed after it (small texts only: the pipe's buffer holds them).
Status startWithInput(const std::string& program, const std::vector<std::string>& args, const std::string& input);
// This process's identifier.
std::uint32_t currentId();
// The full path of an executable found on PATH.
std::optional<std::string> findOnPath(const std::string& name);

// Another process, held by a handle that stays with it even when its
// identifier is later reused by a new process.
class Watched {
public:
    // None when no process has that identifier (it may have ended already).
    static std::unique_ptr<Watched> open(std::uint32_t pid);
    ~Watched();
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    // The full path of its executable; none when it cannot be read (a process
    // of another user, or one that has ended).
    std::optional<std::string> image() const;
    bool ended() const;
    // Waits at most `limit` for it to end; true when it has ended.
    bool waitForEnd(std::chrono::milliseconds limit) const;

private:
    Watched(int handle, std::uint32_t pid) : handle_(handle), pid_(pid) {}
    int handle_;
    std::uint32_t pid_;
};

}  // namespace kp::processes
