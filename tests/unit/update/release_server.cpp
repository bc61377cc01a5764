// Reading the manifest and fetching packages from a real server on loopback.
#include "update/release_server.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "release_host.h"
#include "signer.h"
#include "support/sandbox.h"

namespace kp::update {
namespace {

using namespace std::chrono_literals;
using kptest::Answer;
using kptest::releaseOf;

class ReleaseServer : public kptest::SandboxedTest {
protected:
    kptest::Signer signer;
    kptest::ReleaseHost host;

    void serveManifest(const std::string& text) { host.set("/stable.json", {200, text}); }
    void serveManifest(const Release& r) { serveManifest(encodeJson(toJson(r))); }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::directory_iterator(sandbox.path())) out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(ReleaseServer, ReadsAVerifiedManifest) {
    Release r = releaseOf(signer, "3.1.0", "linux");
    serveManifest(r);
    auto got = read(host.base(), signer.publicKey());
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->Version, "3.1.0");
    EXPECT_EQ(got->Files.at("linux-x86_64").Hash, r.Files.at("linux-x86_64").Hash);
    EXPECT_EQ(host.hits("/stable.json"), 1);
}

TEST_F(ReleaseServer, EveryRefusalIsAnInvalidSignedRelease) {
    kptest::Signer other;
    Release good = releaseOf(signer, "3.1.0");
    Release shortSig = good;
    shortSig.Signature = crypto::base64(signer.signature(good.bytes()).substr(0, 63));
    Release badPattern = good;
    badPattern.Version = "3.1";
    badPattern = signer.sign(badPattern);
    Release tampered = good;
    tampered.Files["exe"].Size += 1;
    // A manifest over 16 KiB: unknown members push its end past the limit.
    std::string padded = encodeJson(toJson(good));
    padded.insert(1, "\"pad\":\"" + std::string(kManifestLimit, ' ') + "\",");

    struct Case {
        const char* what;
        Answer answer;
    };
    const Case cases[] = {
        {"signed with another key", {200, encodeJson(toJson(releaseOf(other, "3.1.0")))}},
        {"a signature of 63 bytes", {200, encodeJson(toJson(shortSig))}},
        {"a version that breaks the pattern", {200, encodeJson(toJson(badPattern))}},
        {"a changed size", {200, encodeJson(toJson(tampered))}},
        {"a manifest over 16 KiB", {200, padded}},
        {"not JSON", {200, "<html>maintenance</html>"}},
        {"a redirect", {302, "", "Location: " + host.base() + "/moved.json\r\n"}},
        {"a missing manifest", {404, "not here"}},
    };
    host.set("/moved.json", {200, encodeJson(toJson(good))});
    for (const auto& c : cases) {
        host.set("/stable.json", c.answer);
        auto got = read(host.base(), signer.publicKey());
        ASSERT_FALSE(got) << c.what;
        EXPECT_EQ(got.error().text, "invalid signed release") << c.what;
    }
    EXPECT_EQ(host.hits("/moved.json"), 0) << "a redirect is never followed";
}

TEST_F(ReleaseServer, AManifestJustUnderTheLimitIsRead) {
    std::string text = encodeJson(toJson(releaseOf(signer, "3.1.0")));
    text += std::string(kManifestLimit - text.size(), ' ');
    serveManifest(text + "trailing bytes past the limit are never read");
    EXPECT_TRUE(read(host.base(), signer.publicKey()));
}

TEST_F(ReleaseServer, AStallingServerEndsAtTheLimit) {
    host.set("/stable.json", {.stall = true});
    ReleaseClient quick{300ms, {}};
    auto started = std::chrono::steady_clock::now();
    auto got = read(host.base(), signer.publicKey(), quick);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ErrorKind::deadline);
    // Far below the product's 90 s: the client's own limit ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

TEST_F(ReleaseServer, AnUnreachableServerIsATransportError) {
    auto got = read(kptest::deadOrigin(), signer.publicKey());
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().text, "invalid signed release");
}

TEST_F(ReleaseServer, FetchesAPackageThatMatches) {
    std::string package(300'000, 'p');
    Release r = releaseOf(signer, "3.1.0", package);
    host.set("/releases/3.1.0/kitepost.linux-x86_64", {200, package});
    auto path = fetch(host.base(), r, "linux-x86_64", sandbox.path().string());
    ASSERT_TRUE(path) << path.error().text;
    EXPECT_EQ(std::filesystem::path(*path).parent_path(), sandbox.path());
    EXPECT_TRUE(std::filesystem::path(*path).filename().string().starts_with("kitepost-"));
    EXPECT_TRUE(path->ends_with(".linux-x86_64"));
    EXPECT_TRUE(r.Files["linux-x86_64"].check(*path));
}

TEST_F(ReleaseServer, FetchRefusalsLeaveNothingBehind) {
    std::string package = "the real package";
    Release r = releaseOf(signer, "3.1.0", package);
    std::string path = "/releases/3.1.0/kitepost.linux-x86_64";
    struct Case {
        const char* what;
        Answer answer;
        std::string error;
    };
    const Case cases[] = {
        {"one byte longer", {200, package + "!"}, "invalid update"},
        {"one byte shorter", {200, package.substr(1)}, "invalid update"},
        {"the right size and a wrong digest", {200, "the fake package"}, "invalid update"},
        {"a body cut short",
         {.body = package.substr(0, 5), .length = static_cast<std::int64_t>(package.size()), .close = true},
         "invalid update"},
        {"a redirect", {302, "", "Location: " + host.base() + "/elsewhere\r\n"}, "HTTP 302"},
        {"a missing package", {404, "no"}, "HTTP 404"},
    };
    for (const auto& c : cases) {
        host.set(path, c.answer);
        auto got = fetch(host.base(), r, "linux-x86_64", sandbox.path().string());
        ASSERT_FALSE(got) << c.what;
        EXPECT_EQ(got.error().text, c.error) << c.what;
        EXPECT_TRUE(leftovers().empty()) << c.what;
    }
}

TEST_F(ReleaseServer, APackageThatStallsMidwayEndsAtTheLimitAndLeavesNothing) {
    Release r = releaseOf(signer, "3.1.0", "package");
    host.set("/releases/3.1.0/kitepost.linux-x86_64", {.body = "pack", .length = 7, .hang = true});
    auto got = fetch(host.base(), r, "linux-x86_64", sandbox.path().string(), ReleaseClient{300ms, {}});
    ASSERT_FALSE(got);
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace kp::update
