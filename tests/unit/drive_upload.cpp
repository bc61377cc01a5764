// The upload's attempt loop against a scripted Drive, without real waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "core/uid.h"
#include "drive/upload.h"

namespace {

namespace fs = std::filesystem;
using namespace kp;

class TextBody : public http::Body {
public:
    explicit TextBody(std::string s) : s_(std::move(s)) {}
    Result<std::size_t> read(std::span<char> buf) override {
        std::size_t n = std::min(buf.size(), s_.size() - pos_);
        std::copy_n(s_.data() + pos_, n, buf.data());
        pos_ += n;
        return n;
    }

private:
    std::string s_;
    std::size_t pos_ = 0;
};

struct Sent {
    std::string method, url, range;
    std::int64_t length;
};

// Answers like Drive would, with every data PUT answered by `putStatus`.
class ScriptedDrive : public signin::Client {
public:
    int putStatus = 503;
    std::vector<Sent> sent;

    Result<http::Response> send(http::Request req) override {
        std::string body;
        if (req.body) {
            char buf[65536];
            for (;;) {
                auto n = req.body->read(buf);
                if (!n || *n == 0) break;
                body.append(buf, *n);
            }
        }
        sent.push_back({req.method, req.url, http::headerValue(req.headers, "Content-Range"), req.bodyLength});
        http::Response res;
        res.status = 200;
        std::string answer = "{}";
        if (req.url.find("/about?") != std::string::npos) {
            answer = R"({"user":{"emailAddress":"me@example.com","permissionId":"p1"}})";
        } else if (req.url.find("/files?") != std::string::npos && req.method == "GET") {
            answer = R"({"files":[{"id":"appfolder","appProperties":{"kiteVault":"root"}}]})";
        } else if (req.method == "POST") {
            res.headers.push_back({"Location", "https://www.googleapis.com/upload/drive/v3/files?upload_id=u1"});
        } else if (req.method == "PUT") {
            res.status = putStatus;
        }
        res.body = std::make_unique<TextBody>(answer);
        return res;
    }
};

class Bytes : public Reader {
public:
    explicit Bytes(std::string s) : s_(std::move(s)) {}
    Result<std::size_t> read(std::span<char> buf) override {
        std::size_t n = std::min(buf.size(), s_.size() - pos_);
        std::copy_n(s_.data() + pos_, n, buf.data());
        pos_ += n;
        return n;
    }

private:
    std::string s_;
    std::size_t pos_ = 0;
};

TEST(Upload, WaitsOneTwoFourEightSixteenSecondsThenGivesUp) {
    if (getenv("KITEPOST_GOOGLE_ORIGIN")) GTEST_SKIP() << "needs the production endpoints";
    fs::path dir = fs::temp_directory_path() / ("kp-upload-" + uid());
    fs::create_directories(dir);
    auto client = std::make_shared<ScriptedDrive>();
    Store s;
    s.Device = "PC";
    s.Sender = uid();
    drive::Drive d{client, s};

    service::UploadStatus status;
    std::vector<long> waits;
    Bytes body("hello");
    drive::UploadRequest req;
    req.dataFolder = dir.string();
    req.name = "hello.txt";
    req.body = &body;
    req.size = 5;
    req.status = &status;
    req.sleep = [&](const Context&, std::chrono::seconds d) {
        waits.push_back(static_cast<long>(d.count()));
        return ok();
    };
    auto r = d.upload(Context(), req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "연결이 불안정합니다. 같은 파일을 다시 선택하면 이어 올립니다.");
    EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16}));

    std::vector<std::string> ranges;
    for (auto& e : client->sent)
        if (e.method == "PUT") ranges.push_back(e.range);
    // The first try sends data; every retry after a wait asks for the status first.
    ASSERT_EQ(ranges.size(), 6u);
    EXPECT_EQ(ranges[0], "bytes 0-4/5");
    for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_EQ(ranges[i], "bytes */5");
    EXPECT_TRUE(status.started);
    EXPECT_EQ(status.preparing.load(), 5);

    // The spool file is gone; the resume file waits for the next try.
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(dir)) left.push_back(e.path().extension().string());
    EXPECT_EQ(left, (std::vector<std::string>{".resume"}));
    fs::remove_all(dir);
}

}  // namespace
