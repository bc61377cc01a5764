#include "platform/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/errors.h"

extern char** environ;

namespace kp::processes {

std::optional<std::string> findOnPath(const std::string& name) {
    if (name.empty()) return std::nullopt;
    auto executable = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) return executable(name) ? std::optional(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate = dir + "/" + name;
            if (executable(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

namespace {

// How a program ended, told by the thread that collects its end.
struct Ending {
    std::mutex mu;
    std::condition_variable done;
    std::optional<int> code;
};

// Starts the program with `stdinFd` as its standard input (or /dev/null when
// negative); its end is collected in the background and, when `ending` is
// given, told there.
Status spawn(const std::string& program, const std::vector<std::string>& args, int stdinFd,
             std::shared_ptr<Ending> ending = nullptr) {
    auto exe = findOnPath(program);
    if (!exe) return fail("프로그램을 찾을 수 없습니다: " + program);

    std::vector<std::string> argv{*exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    // The child gets no handles of ours but its input: our stdout/stderr
    // (which carry nothing secret) stay so a failing program can say why. It
    // gets a session of its own, so closing our terminal does not end it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd < 0) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    else posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe->c_str(), &actions, &attr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail("프로그램을 시작할 수 없습니다 (" + program + "): " + errors::systemMessage(rc));

    std::thread([pid, ending = std::move(ending)] {
        int status = 0;
        pid_t got = 0;
        while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (!ending) return;
        std::lock_guard lock(ending->mu);
        ending->code = got < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ending->done.notify_all();
    }).detach();
    return ok();
}

}  // namespace

Status startDetached(const std::string& program, const std::vector<std::string>& args) {
    return spawn(program, args, -1);
}

Result<std::optional<int>> runFor(const std::string& program, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit) {
    auto ending = std::make_shared<Ending>();
    KP_RETURN_IF_ERROR(spawn(program, args, -1, ending));
    std::unique_lock lock(ending->mu);
    ending->done.wait_for(lock, limit, [&] { return ending->code.has_value(); });
    return ending->code;
}

Status startWithInput(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail("프로그램에 넘길 통로를 만들 수 없습니다: " + errors::systemMessage(errno));
    auto started = spawn(program, args, fds[0]);
    ::close(fds[0]);
    if (!started) {
        ::close(fds[1]);
        return started;
    }
    std::string_view rest = input;
    while (!rest.empty()) {
        ssize_t n = ::write(fds[1], rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;  // the program ended early; it reads a cut text and refuses it
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fds[1]);
    return ok();
}

std::uint32_t currentId() { return static_cast<std::uint32_t>(::getpid()); }

std::unique_ptr<Watched> Watched::open(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return nullptr;
    long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (fd < 0) return nullptr;
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<Watched>(new Watched(static_cast<int>(fd), pid));
}

Watched::~Watched() { ::close(handle_); }

std::optional<std::string> Watched::image() const {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec);
    // Read before the handle is asked whether the process still runs, so the
    // path cannot belong to a newer process under the same identifier.
    if (ec || ended()) return std::nullopt;
    return exe.string();
}

bool Watched::ended() const { return waitForEnd(std::chrono::milliseconds(0)); }

bool Watched::waitForEnd(std::chrono::milliseconds limit) const {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{handle_, POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace kp::processes
