// Hashing, Ed25519 and AES-GCM on libgcrypt; random bytes from the system's
// own generator (BCrypt).
#include "platform/crypto.h"

#include <windows.h>
#include <bcrypt.h>
#include <gcrypt.h>

#include <algorithm>
#include <climits>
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

// libgcrypt wants one initialisation before any other call.
void ready() {
    static const bool once = [] {
        if (!gcry_check_version(GCRYPT_VERSION)) fatal("libgcrypt");
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)once;
}

struct Cipher {
    gcry_cipher_hd_t h = nullptr;
    ~Cipher() {
        if (h) gcry_cipher_close(h);
    }
};

struct Sexp {
    gcry_sexp_t s = nullptr;
    ~Sexp() {
        if (s) gcry_sexp_release(s);
    }
};

bool openGcm(Cipher& c, std::string_view key, std::string_view nonce) {
    return gcry_cipher_open(&c.h, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0) == 0 &&
           gcry_cipher_setkey(c.h, key.data(), key.size()) == 0 &&
           gcry_cipher_setiv(c.h, nonce.data(), nonce.size()) == 0;
}

}  // namespace

struct Sha256::Impl {
    gcry_md_hd_t md = nullptr;
    bool finished = false;
    std::string result;
    ~Impl() {
        if (md) gcry_md_close(md);
    }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    ready();
    if (gcry_md_open(&impl_->md, GCRY_MD_SHA256, 0) != 0) fatal("SHA-256 init");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view b) {
    if (impl_->finished || b.empty()) return;
    gcry_md_write(impl_->md, b.data(), b.size());
}

std::string Sha256::digest() {
    if (!impl_->finished) {
        const unsigned char* d = gcry_md_read(impl_->md, GCRY_MD_SHA256);
        if (!d) fatal("SHA-256 final");
        impl_->result.assign(reinterpret_cast<const char*>(d), 32);
        impl_->finished = true;
    }
    return impl_->result;
}

std::string randomBytes(std::size_t n) {
    std::string out(n, '\0');
    std::size_t off = 0;
    while (off < n) {
        auto chunk = static_cast<ULONG>(std::min<std::size_t>(n - off, 1 << 20));
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + off), chunk,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            fatal("the system random source");
        off += chunk;
    }
    return out;
}

bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
    if (publicKey.size() != 32 || signature.size() != 64 || message.size() > INT_MAX) return false;
    ready();
    Sexp key, sig, data;
    if (gcry_sexp_build(&key.s, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32,
                        publicKey.data()) != 0 ||
        gcry_sexp_build(&sig.s, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) != 0 ||
        gcry_sexp_build(&data.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0)
        return false;
    return gcry_pk_verify(sig.s, data.s, key.s) == 0;
}

Result<std::string> aesGcmSeal(std::string_view key, std::string_view plain) {
    if (key.size() != kKey) return fail("AES-256-GCM needs a 32-byte key");
    if (plain.size() > (std::size_t(1) << 31)) return fail("AES-256-GCM input too large");
    ready();
    std::string nonce = randomBytes(kNonce);
    std::string out(kNonce + plain.size() + kTag, '\0');
    out.replace(0, kNonce, nonce);
    Cipher c;
    if (!openGcm(c, key, nonce)) return fail("AES-256-GCM init failed");
    if (gcry_cipher_final(c.h) != 0 ||
        gcry_cipher_encrypt(c.h, out.data() + kNonce, plain.size(), plain.data(), plain.size()) != 0)
        return fail("AES-256-GCM encryption failed");
    if (gcry_cipher_gettag(c.h, out.data() + kNonce + plain.size(), kTag) != 0) return fail("AES-256-GCM tag failed");
    return out;
}

Result<std::string> aesGcmOpen(std::string_view key, std::string_view sealed) {
    if (key.size() != kKey) return fail("AES-256-GCM needs a 32-byte key");
    if (sealed.size() < kNonce + kTag) return fail("sealed data is too short");
    ready();
    std::string_view nonce = sealed.substr(0, kNonce);
    std::string_view body = sealed.substr(kNonce, sealed.size() - kNonce - kTag);
    std::string_view tag = sealed.substr(sealed.size() - kTag);
    std::string out(body.size(), '\0');
    Cipher c;
    if (!openGcm(c, key, nonce)) return fail("AES-256-GCM init failed");
    if (gcry_cipher_final(c.h) != 0 || gcry_cipher_decrypt(c.h, out.data(), out.size(), body.data(), body.size()) != 0)
        return fail("sealed data is damaged");
    // On a mismatch the plaintext is wiped before anyone sees it.
    if (gcry_cipher_checktag(c.h, tag.data(), tag.size()) != 0) {
        SecureZeroMemory(out.data(), out.size());
        return fail("sealed data is damaged or belongs to another key");
    }
    return out;
}

}  // namespace kp::crypto
