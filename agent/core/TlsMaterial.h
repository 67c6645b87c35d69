// TlsMaterial: the agent's own TLS certificate and key, made per install.
// At the first start a local CA (RSA-2048, name-constrained to localhost,
// 127.0.0.1, ::1 and the own host name) signs the server's RSA-2048 key; the
// CA's key is dropped right after signing and never written. The CA
// certificate, the server certificate and key are kept in the user's config
// folder (0700; key 0600). When the pair is lost or no longer fits, a new CA
// and pair are made, and the browser must trust the new CA; Replaced() then
// says why the stored material was not used.
#pragma once
#include <string>
#include <vector>

class TlsMaterial {
public:
    static const char* const kCAFile;      // "ca.pem"
    static const char* const kCertFile;    // "server.pem"
    static const char* const kKeyFile;     // "server.key"
    static const char* const kE2ECertFile; // "e2e.pem"
    static const char* const kE2EKeyFile;  // "e2e.key"

    TlsMaterial();
    ~TlsMaterial();
    TlsMaterial(const TlsMaterial&) = delete;
    TlsMaterial& operator=(const TlsMaterial&) = delete;

    // $XDG_CONFIG_HOME/Kestrovan4NP when that is set to an absolute path and
    // useXdg is true, else ~/.config/Kestrovan4NP of the process's user
    // (from the password database). "" with *error when neither is known.
    static std::string ConfigDir(bool useXdg, std::string* error);

    // Loads the material from dir, or makes it anew there. hostName is the
    // own name besides localhost ("" for none). 0 on success, else 1 with *error.
    int LoadOrCreate(const std::string& dir, const std::string& hostName, std::string* error);

    bool Fresh() const { return m_bFresh; }  // made anew by this LoadOrCreate
    // Why stored material was put aside for the new one; "" when nothing of
    // it was there (the first start) or it was used.
    const std::string& Replaced() const { return m_strReplaced; }
    const std::vector<unsigned char>& CertDer() const { return m_cert; }
    const std::vector<unsigned char>& KeyDer() const { return m_key; }  // PKCS#1 RSAPrivateKey
    void WipeKey();

    // The end-to-end layer's own RSA-2048 pair in the same folder, apart from
    // the TLS key: a self-signed certificate and its key (0600), loaded or
    // made anew when missing or unfit. 0 on success, else 1 with *error.
    int LoadOrCreateE2E(const std::string& dir, std::string* error);
    const std::vector<unsigned char>& E2ECertDer() const { return m_e2eCert; }
    const std::vector<unsigned char>& E2EKeyDer() const { return m_e2eKey; }  // PKCS#8 PrivateKeyInfo
    // As Replaced(), for the end-to-end pair of the last LoadOrCreateE2E.
    const std::string& E2EReplaced() const { return m_strE2EReplaced; }
    void WipeE2EKey();

    std::string caPath, certPath, keyPath;
    std::string e2eCertPath, e2eKeyPath;

private:
    int load(const std::string& hostName, std::string* why);
    int create(const std::string& dir, const std::string& hostName, std::string* error);
    int loadE2E(std::string* why);
    int createE2E(std::string* error);

    std::vector<unsigned char> m_cert;
    std::vector<unsigned char> m_key;
    std::vector<unsigned char> m_e2eCert;
    std::vector<unsigned char> m_e2eKey;
    bool m_bFresh;
    std::string m_strReplaced;
    std::string m_strE2EReplaced;
};
