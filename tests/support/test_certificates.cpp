/*
 * Makes P-256 keys and X.509 certificates in memory with OpenSSL and writes them as PEM files into
 * the folder the caller names. The constructor makes the CA first, because its key signs the
 * server and wrong-name certificates; the untrusted one signs itself. The CA's private key is
 * never written, so nothing more can be signed with it once the constructor returns. A failed step
 * that goes through check() ends the construction with an exception.
 */
#include "test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace quorlin::test {

namespace {

namespace fs = std::filesystem;

// Deleters for the smart pointers below, so that keys and certificates are freed also when check()
// throws halfway.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "no key");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context tells OpenSSL where computed values come from: "hash" is taken from the public
    // key of `cert`, and "keyid:always" from the subject key identifier of `issuer`. The public
    // key must therefore be set before the first extension is added.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    // X509_add_ext stores a copy (-1 appends it), so the extension made here still has to be
    // freed.
    check(extension != nullptr && X509_add_ext(cert, extension, -1) == 1, "extension");
    X509_EXTENSION_free(extension);
}

// A certificate for `name` with `key`, signed by `issuerKey` under `issuer` (itself when null).
// `altNames` null makes a CA.
Cert makeCertificate(const char* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, const char* altNames,
                     long serial) {
    Cert cert(X509_new());
    check(cert != nullptr, "no certificate");
    // The field counts from zero: 2 means X.509 v3, the version that may carry extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1,
                               -1, 0);
    // A self-signed certificate is its own signer, so its subject must be filled in before it is
    // copied as the issuer name.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    // This must come before the authority identifier: a self-signed certificate reads that one
    // back from itself.
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (altNames == nullptr) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    // X509_sign returns the signature's size, or 0 on failure.
    check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing");
    return cert;
}

FILE* openForWriting(const fs::path& file) {
#ifdef _WIN32
    // A path holds wide characters on Windows, so std::fopen would not take it.
    FILE* out = _wfopen(file.c_str(), L"wb");
#else
    FILE* out = std::fopen(file.c_str(), "wb");
#endif
    check(out != nullptr, "cannot write a file");
    return out;
}

void writeCert(const fs::path& file, X509* cert) {
    FILE* out = openForWriting(file);
    // The result is checked after fclose, so the file is closed even when writing failed.
    const bool ok = PEM_write_X509(out, cert) == 1;
    std::fclose(out);
    check(ok, "writing a certificate");
}

void writeKey(const fs::path& file, EVP_PKEY* key) {
    FILE* out = openForWriting(file);
    const bool ok = PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(out);
    check(ok, "writing a key");
}

constexpr const char* kLoopbackNames = "IP:127.0.0.1,DNS:localhost";

} // namespace

TestCertificates::TestCertificates(const fs::path& folder) {
    const Key caKey = newKey();
    const Cert ca = makeCertificate("Quorlin2 Test CA", caKey.get(), nullptr, caKey.get(), nullptr, 1);
    caFile = folder / "test-ca.pem";
    writeCert(caFile, ca.get());

    const auto issue = [&](const char* stem, const char* altNames, bool selfSigned, long serial) {
        const Key key = newKey();
        const Cert cert =
            selfSigned ? makeCertificate("127.0.0.1", key.get(), nullptr, key.get(), altNames, serial)
                       : makeCertificate("127.0.0.1", key.get(), ca.get(), caKey.get(), altNames, serial);
        CertificateFiles files{folder / (std::string(stem) + ".pem"),
                               folder / (std::string(stem) + "-key.pem")};
        writeCert(files.cert, cert.get());
        writeKey(files.key, key.get());
        return files;
    };
    server = issue("server", kLoopbackNames, false, 2);
    wrongName = issue("wrong-name", "DNS:wrong-name.invalid", false, 3);
    untrusted = issue("untrusted", kLoopbackNames, true, 4);
}

} // namespace quorlin::test
