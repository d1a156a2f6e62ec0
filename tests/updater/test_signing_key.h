#pragma once

#include "updater/update_signature.h"

#include <memory>
#include <string>
#include <string_view>

namespace quorlin::updater::test {

// A throwaway Ed25519 key pair made for one test, standing in for the maintainers' key.
class TestSigningKey {
  public:
    TestSigningKey();
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    const PublicKey& publicKey() const { return m_publicKey; }
    // The raw 64-byte signature over `message`, as the signing script writes it.
    std::string sign(std::string_view message) const;

  private:
    struct Key;
    std::unique_ptr<Key> m_key;
    PublicKey m_publicKey{};
};

} // namespace quorlin::updater::test
