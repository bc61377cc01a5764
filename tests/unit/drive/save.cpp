#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/uid.h"
#include "drive/save.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace kp;

struct Bytes : Reader {
    std::string data;
    std::size_t pos = 0;
    explicit Bytes(std::string d) : data(std::move(d)) {}
    Result<std::size_t> read(std::span<char> buf) override {
        std::size_t n = std::min(buf.size(), data.size() - pos);
        std::copy_n(data.data() + pos, n, buf.data());
        pos += n;
        return n;
    }
};

struct Saving : kptest::SandboxedTest {
    const fs::path& dir = sandbox.path();
    Store s;
    void SetUp() override { s.Downloads = (dir / "Downloads").string(); }

    Result<std::string> saveAs(const std::string& name, const std::string& body, std::string hash = "",
                               std::int64_t size = -1) {
        drive::Parcel p;
        p.Name = name;
        p.Hash = hash.empty() ? crypto::sha256Hex(body) : hash;
        p.Size = size < 0 ? static_cast<std::int64_t>(body.size()) : size;
        Bytes in(body);
        return drive::save(s, Context(), in, [&](std::int64_t n) { progressed += n; }, p);
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(s.Downloads)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::int64_t progressed = 0;
};

TEST(CandidateName, PutsTheNumberBeforeTheLastExtension) {
    struct {
        const char* name;
        int i;
        const char* want;
    } cases[] = {{"report.pdf", 0, "report.pdf"},       {"report.pdf", 2, "report (2).pdf"},
                 {"archive.tar.gz", 1, "archive.tar (1).gz"}, {"README", 1, "README (1)"},
                 {".env", 1, " (1).env"},               {"a.b\\c", 3, "a.b\\c (3)"}};
    for (auto& c : cases) EXPECT_EQ(drive::candidateName(c.name, c.i), c.want) << c.name;
}

TEST_F(Saving, TakesTheFirstFreeNameAndNeverReplaces) {
    ASSERT_TRUE(saveAs("report.pdf", "one"));
    ASSERT_TRUE(saveAs("report.pdf", "two"));
    auto third = saveAs("report.pdf", "three");
    ASSERT_TRUE(third);
    EXPECT_EQ(fs::path(*third).filename(), "report (2).pdf");
    EXPECT_EQ(names(), (std::vector<std::string>{"report (1).pdf", "report (2).pdf", "report.pdf"}));
    EXPECT_EQ(*files::readAll((fs::path(s.Downloads) / "report.pdf").string()), "one");
    EXPECT_EQ(progressed, 3 + 3 + 5);
}

TEST_F(Saving, CreatesTheDownloadsFolderOwnerOnly) {
    ASSERT_TRUE(saveAs("a.txt", "x"));
    EXPECT_EQ(fs::status(s.Downloads).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(Saving, RefusesContentThatDiffersAndLeavesNothing) {
    auto shorter = saveAs("a.bin", "abc", crypto::sha256Hex("abcd"), 4);
    ASSERT_FALSE(shorter);
    EXPECT_EQ(shorter.error().text, "원본과 내용이 다릅니다. Drive 동기화 후 다시 시도하세요.");
    auto other = saveAs("a.bin", "abcd", crypto::sha256Hex("abce"), 4);
    ASSERT_FALSE(other);
    EXPECT_TRUE(names().empty()) << "no temporary file is left behind";
}

}  // namespace
