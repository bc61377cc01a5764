// Errors are values: every fallible operation returns Result<T> or Status.
// The text is the user's sentence and travels unchanged to the page.
#pragma once
#include <expected>
#include <string>
#include <utility>

namespace kp {

// `refused`: the token endpoint refused the saved sign-in (it must be made anew).
enum class ErrorKind { other, cancelled, deadline, refused };

struct Error {
    std::string text;
    ErrorKind kind = ErrorKind::other;

    bool cancelled() const { return kind == ErrorKind::cancelled; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text, ErrorKind kind = ErrorKind::other) {
    return std::unexpected<Error>(Error{std::move(text), kind});
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

inline Status ok() { return {}; }

}  // namespace kp

// Returns the failure of `expr` (a Result or a Status) from the calling
// function, whose own result type takes an unexpected Error; goes on otherwise.
#define KP_RETURN_IF_ERROR(expr)                  \
    if (auto&& kp_checked_ = (expr); !kp_checked_) \
    return ::kp::fail(std::move(kp_checked_).error())

namespace kp {

}  // namespace kp
