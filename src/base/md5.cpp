#include "base/md5.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quorlin {

namespace {

std::string digestHex(const EVP_MD* kind, const char* name, std::string_view bytes) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), kind, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        throw std::runtime_error(std::string(name) + " is not available from OpenSSL");
    }
    constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

} // namespace

std::string md5Hex(std::string_view bytes) {
    return digestHex(EVP_md5(), "MD5", bytes);
}

std::string sha256Hex(std::string_view bytes) {
    return digestHex(EVP_sha256(), "SHA-256", bytes);
}

} // namespace quorlin
