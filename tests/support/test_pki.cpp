// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "support/test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace orvalia::testing {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// X509_gmtime_adj takes offsets from now in seconds, so validity times below are multiples of
// this.
constexpr long kDay = 24 * 60 * 60;

// Makes an EC key on the P-256 curve, throwing on failure. The returned pointer owns the key.
KeyPtr makeKey() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (key == nullptr) {
        throw std::runtime_error("key generation failed");
    }
    return KeyPtr(key, EVP_PKEY_free);
}

// Parses OpenSSL's text form of an extension, such as "critical,CA:TRUE". X509_add_ext adds a
// copy, so the parsed extension is freed here.
void addExtension(X509* cert, X509V3_CTX* context, int nid, const char* value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
    if (extension == nullptr) {
        throw std::runtime_error("bad certificate extension");
    }
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

struct CertSpec {
    std::string commonName;
    std::string subjectAltNames;  // empty for a CA
    bool isCa = false;
    // By default a certificate is valid from one day ago until 365 days from now.
    long notBefore = -kDay;
    long notAfter = 365 * kDay;
};

CertPtr makeCert(const CertSpec& spec, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
    // Serials count up across the whole process. In makePki the CA gets 1, then server, expired,
    // other-host and self-signed get 2 to 5.
    static long serial = 1;
    CertPtr cert(X509_new(), X509_free);
    // The version field counts from zero, so 2 means X.509 v3, the version that carries
    // extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.notAfter);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Orvalia tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1,
                               -1, 0);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

    X509V3_CTX context;
    // The context supplies the issuer and the subject, which the "hash" subject key identifier is
    // computed from.
    X509V3_set_ctx(&context, signer, cert.get(), nullptr, nullptr, 0);
    if (spec.isCa) {
        addExtension(cert.get(), &context, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), &context, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), &context, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), &context, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), &context, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), &context, NID_subject_alt_name, spec.subjectAltNames.c_str());
    }
    addExtension(cert.get(), &context, NID_subject_key_identifier, "hash");
    if (!X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256())) {
        throw std::runtime_error("signing failed");
    }
    return cert;
}

void writeCert(const std::string& path, X509* cert) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr || !PEM_write_X509(file, cert)) {
        throw std::runtime_error("cannot write " + path);
    }
    std::fclose(file);
}

void writeKey(const std::string& path, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr ||
        !PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr)) {
        throw std::runtime_error("cannot write " + path);
    }
    std::fclose(file);
}

// Gives the certificate a key of its own and writes <dir>/<stem>.crt and <dir>/<stem>.key. For
// example, the stem "server" gives dir/server.crt and dir/server.key. The key and certificate
// objects are freed on return, so only the file paths remain.
CertificateFiles issue(const std::string& dir, const std::string& stem, const CertSpec& spec,
                       X509* issuer, EVP_PKEY* issuerKey) {
    KeyPtr key = makeKey();
    CertPtr cert = makeCert(spec, key.get(), issuer, issuerKey);
    CertificateFiles files{dir + "/" + stem + ".crt", dir + "/" + stem + ".key"};
    writeCert(files.certFile, cert.get());
    writeKey(files.keyFile, key.get());
    return files;
}

TestPki makePki() {
    TestPki pki;
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy rather
    // than the string's own buffer.
    std::string pattern = "/tmp/orvalia-pki-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    pki.dir = buffer.data();

    KeyPtr caKey = makeKey();
    // The CA has no issuer, so it signs itself and is the one certificate with CA:TRUE.
    CertPtr ca = makeCert({.commonName = "Orvalia Test CA", .subjectAltNames = "", .isCa = true},
                          caKey.get(), nullptr, nullptr);
    pki.caFile = pki.dir + "/ca.crt";
    writeCert(pki.caFile, ca.get());

    // Covers IPv4 loopback, IPv6 loopback (::1) and the name localhost.
    const std::string loopbackNames = "IP:127.0.0.1,IP:::1,DNS:localhost";
    pki.server =
        issue(pki.dir, "server", {.commonName = "127.0.0.1", .subjectAltNames = loopbackNames},
              ca.get(), caKey.get());
    // The CA signs it with the same names as server, but its validity runs from 30 days ago to one
    // day ago.
    pki.expired = issue(pki.dir, "expired",
                        {.commonName = "127.0.0.1",
                         .subjectAltNames = loopbackNames,
                         .notBefore = -30 * kDay,
                         .notAfter = -kDay},
                        ca.get(), caKey.get());
    pki.otherHost = issue(
        pki.dir, "other-host",
        {.commonName = "catalog.example.invalid", .subjectAltNames = "DNS:catalog.example.invalid"},
        ca.get(), caKey.get());
    // It carries the same names as server but is signed by its own key, not by the CA.
    pki.selfSigned =
        issue(pki.dir, "self-signed", {.commonName = "127.0.0.1", .subjectAltNames = loopbackNames},
              nullptr, nullptr);
    return pki;
}

}  // namespace

const TestPki& testPki() {
    // A function-local static is built once, on the first call, with thread-safe initialization.
    // Every later call returns the same folder and files.
    static const TestPki pki = makePki();
    return pki;
}

}  // namespace orvalia::testing
