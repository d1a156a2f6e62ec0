#pragma once

// Certificates made for one test, with OpenSSL's C API (so the same code runs under Wine): a test
// CA, a server certificate it signed for 127.0.0.1 and localhost, one it signed for another name,
// and a self-signed one for 127.0.0.1 that nothing trusts. P-256 keys, valid from an hour ago for
// a day.

#include "support/test_environment.h"

#include <filesystem>

namespace quorlin::test {

struct CertificateFiles {
    std::filesystem::path cert; // PEM
    std::filesystem::path key;  // PEM, unencrypted
};

struct TestCertificates {
    // Writes every file into `folder`.
    explicit TestCertificates(const std::filesystem::path& folder);

    std::filesystem::path caFile; // the CA's certificate: what QUORLIN2_CA_FILE names
    CertificateFiles server;      // CA-signed, for 127.0.0.1 and localhost
    CertificateFiles wrongName;   // CA-signed, for wrong-name.invalid only
    CertificateFiles untrusted;   // self-signed, for 127.0.0.1 and localhost
};

// QUORLIN2_CA_FILE names the file for as long as the object lives.
class ExtraCaFile {
  public:
    explicit ExtraCaFile(const std::filesystem::path& file) { setEnv("QUORLIN2_CA_FILE", file.string()); }
    ~ExtraCaFile() { unsetEnv("QUORLIN2_CA_FILE"); }
    ExtraCaFile(const ExtraCaFile&) = delete;
    ExtraCaFile& operator=(const ExtraCaFile&) = delete;
};

} // namespace quorlin::test
