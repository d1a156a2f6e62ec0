/*
 * Checks with OpenSSL that a package was signed by the holder of a given key, and supplies the key
 * compiled into the program. A false result does not say why: a wrong length, a failed OpenSSL
 * setup and a mismatch all look the same to the caller.
 */
#include "updater/update_signature.h"

#include <openssl/evp.h>

#include <memory>

namespace quorlin::updater {

const PublicKey& builtInPublicKey() {
    static constexpr PublicKey key = {0xca, 0xdd, 0x22, 0xea, 0xea, 0xa0, 0x41, 0x32, 0x19, 0x49, 0x61,
                                      0x63, 0xad, 0x94, 0xfd, 0x04, 0x12, 0x57, 0x71, 0x4b, 0xb6, 0xd0,
                                      0x60, 0xc1, 0xc2, 0x18, 0xd0, 0x7e, 0x75, 0x60, 0xa2, 0x97};
    // The array has static storage, so the reference stays valid until the program ends.
    return key;
}

bool verifySignature(std::string_view message, std::string_view signature, const PublicKey& key) {
    if (signature.size() != kSignatureSize) {
        return false;
    }
    // The smart pointers free both OpenSSL objects on each return path.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    // Ed25519 is a one-shot scheme: the whole message goes in one call.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

} // namespace quorlin::updater
