// The background search over the release servers, and the plan it makes.
#include "update/search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "release_host.h"
#include "signer.h"
#include "support/sandbox.h"
#include "update/messages.h"

namespace kp::update {
namespace {

using kptest::releaseOf;

const std::string kPackagePath = "/releases/3.1.0/kitepost.linux-x86_64";

class Search : public kptest::SandboxedTest {
protected:
    kptest::Signer signer;
    kptest::ReleaseHost second;
    std::string package = std::string(100'000, 'n') + "new version";
    std::string exe = sandbox.at("kitepost");

    Config config(std::vector<std::string> origins) const { return {"3.0.6", std::move(origins), signer.publicKey()}; }
    void serve(kptest::ReleaseHost& h, const Release& r) {
        h.set("/stable.json", {200, encodeJson(toJson(r))});
        h.set(kPackagePath, {200, package});
    }
    std::string data() const { return sandbox.at("data"); }
    std::string packageAt() const { return data() + "/Updates/3.1.0.linux-x86_64"; }
};

TEST_F(Search, TheSecondServerServesWhenTheFirstIsDown) {
    serve(second, releaseOf(signer, "3.1.0", package));
    Found f = search(config({kptest::deadOrigin(), second.base()}), data(), exe, 4242);
    ASSERT_TRUE(f.plan) << f.message;
    EXPECT_EQ(f.message, "3.1.0 업데이트 설치");
    EXPECT_EQ(f.plan->Release.Version, "3.1.0");
    EXPECT_EQ(f.plan->Package, packageAt());
    EXPECT_EQ(f.plan->Target, exe);
    EXPECT_EQ(f.plan->PID, 4242u);
    EXPECT_TRUE(f.plan->Release.Files.at("linux-x86_64").check(packageAt()));
    // The folder is private and holds the package alone: the download took its name.
    EXPECT_EQ(std::filesystem::status(data() + "/Updates").permissions(), std::filesystem::perms::owner_all);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data() + "/Updates"), {}), 1);
}

TEST_F(Search, TheCurrentVersionIsUpToDateWithoutAskingFurther) {
    kptest::ReleaseHost first;
    serve(first, releaseOf(signer, "3.0.6", package));
    serve(second, releaseOf(signer, "3.1.0", package));
    Found f = search(config({first.base(), second.base()}), data(), exe, 1);
    EXPECT_FALSE(f.plan);
    EXPECT_EQ(f.message, "최신 버전입니다 · 3.0.6");
    EXPECT_EQ(second.hits("/stable.json"), 0);
    EXPECT_EQ(first.hits(kPackagePath), 0);
}

TEST_F(Search, AnOlderReleaseIsUpToDateToo) {
    serve(second, releaseOf(signer, "3.0.5", package));
    EXPECT_EQ(search(config({second.base()}), data(), exe, 1).message, "최신 버전입니다 · 3.0.6");
}

TEST_F(Search, AReleaseWithoutALinuxPackageIsNoUpdateHere) {
    serve(second, releaseOf(signer, "3.1.0"));
    Found f = search(config({second.base()}), data(), exe, 1);
    EXPECT_FALSE(f.plan);
    EXPECT_EQ(f.message, messages::noneForSystem("3.0.6"));
    EXPECT_EQ(second.hits(kPackagePath), 0);
}

TEST_F(Search, FailuresOnEveryServerAreOneMessage) {
    kptest::ReleaseHost first;
    kptest::Signer stranger;
    serve(first, releaseOf(stranger, "3.1.0", package));  // a manifest signed with another key
    serve(second, releaseOf(signer, "3.1.0", package));
    second.set(kPackagePath, {200, "a package that does not match"});
    Found f = search(config({first.base(), second.base()}), data(), exe, 1);
    EXPECT_FALSE(f.plan);
    EXPECT_EQ(f.message, "업데이트를 확인하지 못했습니다");
    EXPECT_FALSE(std::filesystem::exists(packageAt()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data() + "/Updates"), {}), 0);

    EXPECT_EQ(search(config({kptest::deadOrigin()}), data(), exe, 1).message, "업데이트를 확인하지 못했습니다");
    serve(second, releaseOf(signer, "3.1.0", package));
    EXPECT_EQ(search(config({second.base()}), data(), "", 1).message, "업데이트를 확인하지 못했습니다")
        << "the running executable is unknown";
}

TEST_F(Search, ALinuxPackageOverTheLimitIsRefused) {
    Release r = releaseOf(signer, "3.1.0", package);
    r.Files["linux-x86_64"].Size = kMaxPackage + 1;
    serve(second, signer.sign(r));
    EXPECT_EQ(search(config({second.base()}), data(), exe, 1).message, "업데이트를 확인하지 못했습니다");
    EXPECT_EQ(second.hits(kPackagePath), 0);
}

TEST_F(Search, AMatchingPackageAlreadyThereIsNotDownloadedAgain) {
    serve(second, releaseOf(signer, "3.1.0", package));
    std::filesystem::create_directories(data() + "/Updates");
    std::ofstream(packageAt(), std::ios::binary) << package;
    Found f = search(config({second.base()}), data(), exe, 1);
    ASSERT_TRUE(f.plan);
    EXPECT_EQ(second.hits(kPackagePath), 0);

    // A damaged one is replaced.
    std::ofstream(packageAt(), std::ios::binary) << "damaged";
    ASSERT_TRUE(search(config({second.base()}), data(), exe, 1).plan);
    EXPECT_EQ(second.hits(kPackagePath), 1);
    EXPECT_TRUE(f.plan->Release.Files.at("linux-x86_64").check(packageAt()));
}

}  // namespace
}  // namespace kp::update
