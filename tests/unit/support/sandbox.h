// A folder of a test's own under TMPDIR (or the system's temporary folder),
// removed with everything in it when the test ends.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace kptest {

class Sandbox {
public:
    Sandbox() {
        std::random_device random;
        std::string name = "kp-test-" + std::to_string(random()) + "-" + std::to_string(random());
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(path_);
    }
    Sandbox(const Sandbox&) = delete;
    ~Sandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    // A path inside the sandbox, as text.
    std::string at(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A GoogleTest fixture that gives every test a fresh sandbox.
class SandboxedTest : public ::testing::Test {
protected:
    Sandbox sandbox;
};

}  // namespace kptest
