// Errors are values: every fallible operation returns Result<T> or Status.
// The text is the user's sentence and travels unchanged to the page.
#pragma once
#include <expected>
#include <string>
#include <utility>

namespace kp {

enum class ErrorKind { other, cancelled, deadline };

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
