// The finishing role, run in this process: what it refuses, and a whole
// replacement. The test binary stands in for the apply copy: the target it
// may replace must be a copy of it.
#include "update/finish.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "signer.h"
#include "support/sandbox.h"
#include "update/plan.h"

extern char** environ;

namespace kp::update {
namespace {

using namespace std::chrono_literals;
using kptest::releaseOf;
namespace fs = std::filesystem;

// A child process running `program` with `args`, ended and reaped at the end.
class Child {
public:
    Child(const std::string& program, std::vector<std::string> args) {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    }
    ~Child() {
        kill(pid_, SIGKILL);
        reap();
    }
    void reap() {
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

private:
    pid_t pid_ = -1;
};

// An identifier no process has: that of a child that has ended and been reaped.
std::uint32_t goneProcess() {
    Child c("/bin/true", {});
    c.reap();
    return c.pid();
}

class Finish : public kptest::SandboxedTest {
protected:
    kptest::Signer signer;
    Config config{"3.0.6", {"http://127.0.0.1:1"}, signer.publicKey()};
    FinishTiming quick{.exitWait = 300ms, .settle = 0ms, .copyAttempts = 2, .copyPause = 10ms};
    std::string marker = sandbox.at("started");
    // The new version: a script that leaves a mark when it is started.
    std::string package = "#!/bin/sh\necho started > '" + marker + "'\n";
    std::string target = sandbox.at("bin/kitepost");
    std::string packagePath = sandbox.at("Updates/3.1.0.linux-x86_64");

    void SetUp() override {
        fs::create_directories(sandbox.at("bin"));
        fs::create_directories(sandbox.at("Updates"));
        fs::copy_file("/proc/self/exe", target);
        fs::permissions(target, fs::perms(0755));
        std::ofstream(packagePath, std::ios::binary) << package;
    }

    UpdatePlan plan(std::uint32_t pid) { return {releaseOf(signer, "3.1.0", package), packagePath, target, pid}; }
    Status finish(const std::string& input) {
        TextReader in(input);
        return finishUpdate(in, config, quick);
    }
    Status finish(const UpdatePlan& p) { return finish(encodeJson(toJson(p))); }
    std::string content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void expectUntouched(const std::string& before) {
        EXPECT_EQ(content(target), before);
        EXPECT_TRUE(fs::exists(packagePath));
        EXPECT_FALSE(fs::exists(marker));
    }
};

TEST_F(Finish, ReplacesTheTargetAndStartsTheNewVersion) {
    ASSERT_TRUE(finish(plan(goneProcess())));
    EXPECT_EQ(content(target), package);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));
    EXPECT_FALSE(fs::exists(packagePath)) << "the package is removed after the update";
    for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(fs::exists(marker)) << "the new version was started";
}

TEST_F(Finish, EveryRefusalEndsInTheOneMessageAndReplacesNothing) {
    std::string before = content(target);
    kptest::Signer other;
    UpdatePlan foreignKey = plan(goneProcess());
    foreignKey.Release = releaseOf(other, "3.1.0", package);
    UpdatePlan relative = plan(goneProcess());
    relative.Target = "bin/kitepost";
    UpdatePlan folder = plan(goneProcess());
    folder.Target = sandbox.at("bin");
    UpdatePlan notNewer = plan(goneProcess());
    notNewer.Release = releaseOf(signer, "3.0.6", package);
    UpdatePlan otherPackage = plan(goneProcess());
    otherPackage.Package = sandbox.at("bin/kitepost");

    struct Case {
        const char* what;
        std::string input;
    };
    const Case cases[] = {
        {"no plan at all", ""},
        {"not JSON", "kill -9 everything"},
        {"a plan signed with another key", encodeJson(toJson(foreignKey))},
        {"a relative target", encodeJson(toJson(relative))},
        {"a target that is a folder", encodeJson(toJson(folder))},
        {"a release that is not newer", encodeJson(toJson(notNewer))},
        {"a package that does not match", encodeJson(toJson(otherPackage))},
    };
    for (const auto& c : cases) {
        auto r = finish(c.input);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().text, finishFailure()) << c.what;
        expectUntouched(before);
    }
    EXPECT_TRUE(finishFailure().starts_with("업데이트를 적용하지 못했습니다. "));
}

TEST_F(Finish, AProcessOfAnotherProgramIsRefused) {
    std::string before = content(target);
    Child sleeper("/bin/sleep", {"30"});
    std::this_thread::sleep_for(50ms);  // until it runs its own program
    EXPECT_FALSE(finish(plan(sleeper.pid())));
    expectUntouched(before);
}

TEST_F(Finish, AnOldProcessThatDoesNotEndIsNotWaitedForLonger) {
    // The target runs (a sleeping program standing in for the application).
    fs::remove(target);
    fs::copy_file("/bin/sleep", target);
    std::string before = content(target);
    Child old(target, {"30"});
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(finish(plan(old.pid())));
    EXPECT_EQ(::kill(static_cast<pid_t>(old.pid()), 0), 0) << "it still runs: the wait gave up";
    expectUntouched(before);
}

TEST_F(Finish, ATargetChangedSinceTheCopyWasMadeIsRefused) {
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "another program";
    EXPECT_FALSE(finish(plan(goneProcess())));
    expectUntouched("another program");
}

}  // namespace
}  // namespace kp::update
