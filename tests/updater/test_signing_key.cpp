/*
 * Makes an Ed25519 key pair with OpenSSL and signs test messages with it. The constructor stores
 * the raw public half for the verifying side, and sign() uses the private half held in Key; an
 * OpenSSL failure throws.
 */
#include "test_signing_key.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace quorlin::updater::test {

struct TestSigningKey::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

TestSigningKey::TestSigningKey() : m_key(std::make_unique<Key>()) {
    m_key->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    std::size_t length = m_publicKey.size();
    // m_key already owns the Key, so throwing here still frees a half-made pair.
    if (m_key->pkey == nullptr ||
        EVP_PKEY_get_raw_public_key(m_key->pkey, m_publicKey.data(), &length) != 1 ||
        length != m_publicKey.size()) {
        throw std::runtime_error("could not make an Ed25519 key pair");
    }
}

TestSigningKey::~TestSigningKey() = default;

std::string TestSigningKey::sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string signature(kSignatureSize, '\0');
    std::size_t length = signature.size();
    // Ed25519 hashes internally, so no digest is named and the message goes through in one call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key->pkey) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        length != kSignatureSize) {
        throw std::runtime_error("could not sign");
    }
    return signature;
}

} // namespace quorlin::updater::test
