// Reading a Drive answer's body as a stream for the JSON parser (internal).
#pragma once
#include <algorithm>
#include <array>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>

#include "core/error.h"
#include "core/json_mend.h"
#include "core/io.h"

namespace kp::drive {

// A connection that breaks while the answer streams is a network failure for
// the user; an ended context keeps its own error.
inline Error brokenBody(const Error& e) {
    if (e.kind != ErrorKind::other) return e;
    return Error{"Google 연결 실패 · 네트워크와 로그인 상태를 확인하세요."};
}

// One JSON answer from Drive is never larger than this: real ones stay far
// below (a full listing page of long memos is a few MiB), and a peer that
// sends without end must not fill the memory.
inline constexpr std::size_t answerLimit = 16 * 1024 * 1024;

// A Drive JSON answer as the stream reader takes it: at most the limit. Past
// the limit it fails, and tooLong() says so. Its strings are for the reader
// to mend (JsonReader::Strings::mended), so one bad name or description never
// costs the whole answer.
class AnswerReader final : public Reader {
public:
    explicit AnswerReader(Reader& inner, std::size_t limit = answerLimit) : inner_(inner), limit_(limit) {}
    Result<std::size_t> read(std::span<char> buf) override {
        if (ended_ || buf.empty()) return std::size_t{0};
        auto n = inner_.read(buf);
        if (!n) return n;
        if (*n == 0) ended_ = true;
        if (*n > limit_ - taken_) {
            tooLong_ = true;
            return fail(tooLongError());
        }
        taken_ += *n;
        return n;
    }
    bool tooLong() const { return tooLong_; }
    static Error tooLongError() { return Error{"Drive의 응답이 너무 깁니다."}; }

private:
    Reader& inner_;
    std::size_t limit_;
    std::size_t taken_ = 0;
    bool ended_ = false, tooLong_ = false;
};

// The parser pulls bytes from the body as they arrive. A read failure, or an
// answer beyond the limit, ends the stream and is kept for the caller.
class BodyStream final : private std::streambuf {
public:
    explicit BodyStream(Reader& r, std::size_t limit = answerLimit) : r_(r), in_(this), limit_(limit) {}

    std::istream& stream() { return in_; }
    bool failed() const { return error_.has_value(); }
    Error error() const { return tooLong_ ? *error_ : brokenBody(*error_); }
    // Bytes handed to the parser so far.
    std::size_t total() const { return total_; }

private:
    // Strings are mended on the way (JsonMender), so one bad name or
    // description never costs the whole answer.
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        mended_.clear();
        while (mended_.empty()) {
            if (ended_ || error_) return traits_type::eof();
            auto n = r_.read(buf_);
            if (!n) {
                error_ = n.error();
                return traits_type::eof();
            }
            if (*n == 0) {
                ended_ = true;
                mender_.finish(mended_);
                break;
            }
            if (*n > limit_ - read_) {
                tooLong_ = true;
                error_ = Error{"Drive의 응답이 너무 깁니다."};
                return traits_type::eof();
            }
            read_ += *n;
            mender_.feed(std::string_view(buf_.data(), *n), mended_);
        }
        if (mended_.empty()) return traits_type::eof();
        total_ += mended_.size();
        setg(mended_.data(), mended_.data(), mended_.data() + mended_.size());
        return traits_type::to_int_type(*gptr());
    }

    Reader& r_;
    std::istream in_;
    std::array<char, 16384> buf_{};
    std::string mended_;
    JsonMender mender_;
    std::optional<Error> error_;
    std::size_t limit_;
    std::size_t read_ = 0;
    bool ended_ = false;
    bool tooLong_ = false;
    std::size_t total_ = 0;
};

}  // namespace kp::drive
