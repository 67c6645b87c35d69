// A test certification authority made with the openssl command line in a
// scratch directory: its key and self-signed certificate, certificates issued
// to new keys, and CRLs over a list of revoked entries.
#pragma once
#include <string>

#include "TestUtil.h"

namespace qxtest {

class OpensslCa {
public:
    // Makes ca.key, ca.pem and ca.der in `dir`. keySpec is what follows
    // `req -newkey` ("rsa:2048", "ec -pkeyopt ec_paramgen_curve:P-256"),
    // reqArgs more `req` options (-addext ...).
    OpensslCa(const TempDir& dir, const std::string& keySpec, const std::string& subject, const std::string& days = "30",
              const std::string& reqArgs = "");

    // Empty while every step succeeded, else the failing command and openssl's output.
    const std::string& error() const { return m_error; }
    bool ok() const { return m_error.empty(); }

    std::string keyFile() const { return m_dir.file("ca.key"); }
    std::string certFile() const { return m_dir.file("ca.pem"); }
    std::string derFile() const { return m_dir.file("ca.der"); }

    // A new key and a certificate for it issued by the CA: <name>.key,
    // <name>.pem and <name>.der. `extensions` is the text of an x509
    // extension file ("subjectKeyIdentifier=hash\n"; empty for none).
    bool issue(const std::string& name, const std::string& keySpec, const std::string& subject,
               const std::string& serial, const std::string& extensions = "", const std::string& days = "30");

    // A CRL signed by the CA over the given lines of openssl's CA index
    // ("R\t<expiry>\t<revocation>[,reason]\t<serial>\tunknown\t<name>\n"):
    // <name>.pem and <name>.der. `crlNumber` is the first number in hex.
    bool crl(const std::string& name, const std::string& indexLines, const std::string& crlNumber = "10");

private:
    bool run(const std::string& args);

    const TempDir& m_dir;
    std::string m_error;
};

}  // namespace qxtest
