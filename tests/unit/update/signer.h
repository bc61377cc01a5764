// The maker's side, for the tests: a fresh Ed25519 key and releases signed with it.
#pragma once
#include <openssl/evp.h>

#include <map>
#include <string>

#include "platform/crypto.h"
#include "update/release.h"

namespace kptest {

class Signer {
public:
    Signer() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key_);
        EVP_PKEY_CTX_free(ctx);
    }
    ~Signer() { EVP_PKEY_free(key_); }
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    // The 32-byte public key.
    std::string publicKey() const {
        std::string out(32, '\0');
        std::size_t len = 32;
        EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(out.data()), &len);
        return out;
    }
    std::string publicKeyHex() const { return kp::crypto::hex(publicKey()); }

    // The raw 64-byte signature of `message`.
    std::string signature(const std::string& message) const {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        std::string sig(64, '\0');
        std::size_t len = 64;
        EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(md);
        return sig;
    }

    // `r` with its signature made anew over its signed bytes.
    kp::update::Release sign(kp::update::Release r) const {
        r.Signature = kp::crypto::base64(signature(r.bytes()));
        return r;
    }

private:
    EVP_PKEY* key_ = nullptr;
};

// A package entry for `content`.
inline kp::update::File entryFor(const std::string& content) {
    return {static_cast<std::int64_t>(content.size()), kp::crypto::sha256Hex(content)};
}

// A signed release of `version` with the three required kinds and, where
// given, a Linux package.
inline kp::update::Release releaseOf(const Signer& s, const std::string& version, const std::string& linux = "") {
    kp::update::Release r;
    r.Version = version;
    r.Files["msi"] = entryFor("msi package");
    r.Files["exe"] = entryFor("exe package");
    r.Files["apk"] = entryFor("apk package");
    if (!linux.empty()) r.Files["linux-x86_64"] = entryFor(linux);
    return s.sign(r);
}

}  // namespace kptest
