#include "core/json_mend.h"

#include <algorithm>

#include "core/text.h"

namespace kp {

namespace {
constexpr std::string_view replacement = "\xEF\xBF\xBD";
constexpr std::string_view escapedReplacement = "\\ufffd";

int hex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

unsigned escapeValue(std::string_view esc) {  // "\uXXXX"
    unsigned v = 0;
    for (std::size_t i = 2; i < 6; ++i) v = v * 16 + static_cast<unsigned>(hex(static_cast<unsigned char>(esc[i])));
    return v;
}
}  // namespace

void JsonMender::feed(std::string_view in, std::string& out) {
    // Bytes that need no mending (the text between strings, plain ASCII
    // inside them) are copied in runs as long as they go, across the quotes
    // that begin and end strings; only the rest goes byte by byte.
    std::size_t i = 0, run = 0;
    while (i < in.size()) {
        if (state_ == State::outside) {
            i = std::min(in.find('"', i), in.size());
            if (i == in.size()) break;
            state_ = State::inside;
            ++i;
            continue;
        }
        if (state_ == State::inside && need_ == 0) {
            while (i < in.size()) {
                auto c = static_cast<unsigned char>(in[i]);
                if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
                ++i;
            }
            if (i == in.size()) break;
            if (in[i] == '"') {
                state_ = State::outside;
                ++i;
                continue;
            }
        }
        out.append(in.data() + run, i - run);
        byte(static_cast<unsigned char>(in[i]), out);
        run = ++i;
    }
    out.append(in.data() + run, in.size() - run);
}

void JsonMender::finish(std::string& out) {
    switch (state_) {
        case State::inside:
            if (need_ > 0) badUtf8(out);
            break;
        case State::afterHigh:
            out += escapedReplacement;
            out.append(held_, 6);
            break;
        case State::escape:
        case State::unicode: out += held_; break;
        case State::outside: break;
    }
    held_.clear();
    state_ = State::outside;
}

// Each byte of a broken sequence stands for one U+FFFD.
void JsonMender::badUtf8(std::string& out) {
    for (std::size_t i = 0; i < held_.size(); ++i) out += replacement;
    held_.clear();
    need_ = 0;
}

void JsonMender::byte(unsigned char c, std::string& out) {
    switch (state_) {
        case State::outside:
            out += static_cast<char>(c);
            if (c == '"') state_ = State::inside;
            return;
        case State::inside: return inside(c, out);
        case State::escape:
            held_ += static_cast<char>(c);
            if (c == 'u') {
                state_ = State::unicode;
                return;
            }
            out += held_;
            held_.clear();
            state_ = State::inside;
            return;
        case State::unicode: {
            if (hex(c) < 0) {  // a broken escape stays for the parser to refuse
                out += held_;
                held_.clear();
                state_ = State::inside;
                return inside(c, out);
            }
            held_ += static_cast<char>(c);
            if (held_.size() < 6) return;
            unsigned v = escapeValue(held_);
            if (v >= 0xD800 && v <= 0xDBFF) {
                state_ = State::afterHigh;
                return;
            }
            out += v >= 0xDC00 && v <= 0xDFFF ? std::string(escapedReplacement) : held_;
            held_.clear();
            state_ = State::inside;
            return;
        }
        case State::afterHigh: {
            // A high surrogate needs "\u" and a low one (DC00-DFFF) right after it.
            std::size_t at = held_.size() - 6;
            bool fits = at == 0   ? c == '\\'
                        : at == 1 ? c == 'u'
                        : at == 2 ? (c == 'd' || c == 'D')
                        : at == 3 ? (hex(c) >= 0xC)
                                  : hex(c) >= 0;
            if (fits) {
                held_ += static_cast<char>(c);
                if (held_.size() == 12) {
                    out += held_;
                    held_.clear();
                    state_ = State::inside;
                }
                return;
            }
            out += escapedReplacement;
            std::string rest = held_.substr(6);
            held_.clear();
            state_ = State::inside;
            for (char r : rest) byte(static_cast<unsigned char>(r), out);
            return byte(c, out);
        }
    }
}

void JsonMender::inside(unsigned char c, std::string& out) {
    if (need_ > 0) {
        if (c >= lo_ && c <= hi_) {
            held_ += static_cast<char>(c);
            lo_ = 0x80;
            hi_ = 0xBF;
            if (--need_ == 0) {
                out += held_;
                held_.clear();
            }
            return;
        }
        badUtf8(out);
    }
    if (c == '"') {
        out += '"';
        state_ = State::outside;
    } else if (c == '\\') {
        held_.assign(1, '\\');
        state_ = State::escape;
    } else if (c < 0x20) {
        out += escapedReplacement;
    } else if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        auto lead = utf8Lead(c);
        if (lead.more < 0) {
            out += replacement;
            return;
        }
        need_ = static_cast<unsigned>(lead.more);
        lo_ = lead.low;
        hi_ = lead.high;
        held_ = static_cast<char>(c);
    }
}

std::string mendJson(std::string_view text) {
    JsonMender m;
    std::string out;
    out.reserve(text.size());
    m.feed(text, out);
    m.finish(out);
    return out;
}

}  // namespace kp
