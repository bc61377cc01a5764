// Hashing, random bytes, encodings and AES-GCM on OpenSSL 3.
#include "platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kp::crypto {
namespace {

constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;
constexpr std::size_t kKey = 32;

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "kitepost: %s failed\n", what);
    std::abort();
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

struct CipherCtx {
    EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

std::string base64Impl(std::string_view in, bool url) {
    static constexpr char std64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr char url64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const char* tbl = url ? url64 : std64;
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        unsigned v = (unsigned(static_cast<unsigned char>(in[i])) << 16) |
                     (unsigned(static_cast<unsigned char>(in[i + 1])) << 8) | static_cast<unsigned char>(in[i + 2]);
        out += tbl[(v >> 18) & 63];
        out += tbl[(v >> 12) & 63];
        out += tbl[(v >> 6) & 63];
        out += tbl[v & 63];
    }
    std::size_t rest = in.size() - i;
    if (rest == 0) return out;
    unsigned v = unsigned(static_cast<unsigned char>(in[i])) << 16;
    if (rest == 2) v |= unsigned(static_cast<unsigned char>(in[i + 1])) << 8;
    out += tbl[(v >> 18) & 63];
    out += tbl[(v >> 12) & 63];
    if (rest == 2) out += tbl[(v >> 6) & 63];
    if (!url) out.append(rest == 1 ? "==" : "=");
    return out;
}

}  // namespace

struct Sha256::Impl {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    bool finished = false;
    std::string result;
    ~Impl() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    if (!impl_->md || EVP_DigestInit_ex(impl_->md, EVP_sha256(), nullptr) != 1) fatal("SHA-256 init");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view b) {
    if (impl_->finished || b.empty()) return;
    if (EVP_DigestUpdate(impl_->md, b.data(), b.size()) != 1) fatal("SHA-256 update");
}

std::string Sha256::digest() {
    if (!impl_->finished) {
        std::string out(EVP_MAX_MD_SIZE, '\0');
        unsigned len = 0;
        if (EVP_DigestFinal_ex(impl_->md, bytes(out), &len) != 1) fatal("SHA-256 final");
        out.resize(len);
        impl_->result = std::move(out);
        impl_->finished = true;
    }
    return impl_->result;
}

std::string Sha256::hexDigest() { return hex(digest()); }

std::string sha256(std::string_view b) {
    Sha256 h;
    h.update(b);
    return h.digest();
}

std::string sha256Hex(std::string_view b) { return hex(sha256(b)); }

std::string randomBytes(std::size_t n) {
    std::string out(n, '\0');
    // RAND_bytes takes an int; feed it in slices for very large requests.
    std::size_t off = 0;
    while (off < n) {
        int chunk = static_cast<int>(std::min<std::size_t>(n - off, 1 << 20));
        if (RAND_bytes(bytes(out) + off, chunk) != 1) fatal("the system random source");
        off += static_cast<std::size_t>(chunk);
    }
    return out;
}

std::string hex(std::string_view b) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(b.size() * 2);
    for (unsigned char c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string base64(std::string_view b) { return base64Impl(b, false); }
std::string base64url(std::string_view b) { return base64Impl(b, true); }

std::optional<std::string> base64Decode(std::string_view in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (in.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    if (!in.empty() && in.back() == '=') pad = in.size() >= 2 && in[in.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(in.size() / 4 * 3);
    for (std::size_t i = 0; i < in.size(); i += 4) {
        bool last = i + 4 == in.size();
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = in[i + k];
            int d = 0;
            if (c == '=') {
                if (!last || k < 4 - pad) return std::nullopt;
            } else if ((d = value(c)) < 0) {
                return std::nullopt;
            }
            v = (v << 6) | static_cast<unsigned>(d);
        }
        out += static_cast<char>((v >> 16) & 0xff);
        if (!last || pad < 2) out += static_cast<char>((v >> 8) & 0xff);
        if (!last || pad < 1) out += static_cast<char>(v & 0xff);
    }
    return out;
}

std::optional<std::string> unhex(std::string_view in) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (in.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(in.size() / 2);
    for (std::size_t i = 0; i < in.size(); i += 2) {
        int hi = value(in[i]), lo = value(in[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi << 4 | lo);
    }
    return out;
}

bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), publicKey.size());
    if (!key) return false;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    bool good = md && EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, key) == 1 &&
                EVP_DigestVerify(md, bytes(signature), signature.size(), bytes(message), message.size()) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    return good;
}

Result<std::string> aesGcmSeal(std::string_view key, std::string_view plain) {
    if (key.size() != kKey) return fail("AES-256-GCM needs a 32-byte key");
    if (plain.size() > (std::size_t(1) << 31)) return fail("AES-256-GCM input too large");
    std::string nonce = randomBytes(kNonce);
    std::string out(kNonce + plain.size() + kTag, '\0');
    out.replace(0, kNonce, nonce);

    CipherCtx c;
    int len = 0;
    if (!c.p || EVP_EncryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_IVLEN, int(kNonce), nullptr) != 1 ||
        EVP_EncryptInit_ex(c.p, nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return fail("AES-256-GCM init failed");
    if (!plain.empty() &&
        EVP_EncryptUpdate(c.p, bytes(out) + kNonce, &len, bytes(plain), static_cast<int>(plain.size())) != 1)
        return fail("AES-256-GCM encryption failed");
    int fin = 0;
    if (EVP_EncryptFinal_ex(c.p, bytes(out) + kNonce + len, &fin) != 1)
        return fail("AES-256-GCM encryption failed");
    if (EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_GET_TAG, int(kTag), bytes(out) + kNonce + plain.size()) != 1)
        return fail("AES-256-GCM tag failed");
    return out;
}

Result<std::string> aesGcmOpen(std::string_view key, std::string_view sealed) {
    if (key.size() != kKey) return fail("AES-256-GCM needs a 32-byte key");
    if (sealed.size() < kNonce + kTag) return fail("sealed data is too short");
    std::string_view nonce = sealed.substr(0, kNonce);
    std::string_view body = sealed.substr(kNonce, sealed.size() - kNonce - kTag);
    std::string tag(sealed.substr(sealed.size() - kTag));
    std::string out(body.size(), '\0');

    CipherCtx c;
    int len = 0;
    if (!c.p || EVP_DecryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_IVLEN, int(kNonce), nullptr) != 1 ||
        EVP_DecryptInit_ex(c.p, nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return fail("AES-256-GCM init failed");
    if (!body.empty() &&
        EVP_DecryptUpdate(c.p, bytes(out), &len, bytes(body), static_cast<int>(body.size())) != 1)
        return fail("sealed data is damaged");
    if (EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_TAG, int(kTag), tag.data()) != 1)
        return fail("AES-256-GCM tag failed");
    int fin = 0;
    // The tag check happens here; on a mismatch the plaintext is discarded.
    if (EVP_DecryptFinal_ex(c.p, bytes(out) + len, &fin) != 1) {
        OPENSSL_cleanse(out.data(), out.size());
        return fail("sealed data is damaged or belongs to another key");
    }
    return out;
}

}  // namespace kp::crypto
