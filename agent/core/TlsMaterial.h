// TlsMaterial: the agent's own TLS certificate and key, made per install.
// At the first start a local CA (RSA-2048, name-constrained to localhost,
// 127.0.0.1, ::1 and the own host name) signs the server's RSA-2048 key; the
// CA's key is dropped right after signing and never written. The CA
// certificate, the server certificate and key are kept in the user's config
// folder (0700; key 0600). When the pair is lost or no longer fits, a new CA
// and pair are made, and the browser must trust the new CA.
#pragma once
#include <string>
#include <vector>

class TlsMaterial {
public:
    static const char* const kCAFile;      // "ca.pem"
    static const char* const kCertFile;    // "server.pem"
    static const char* const kKeyFile;     // "server.key"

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
    const std::vector<unsigned char>& CertDer() const { return m_cert; }
    const std::vector<unsigned char>& KeyDer() const { return m_key; }  // PKCS#1 RSAPrivateKey
    void WipeKey();

    std::string caPath, certPath, keyPath;

private:
    int load(const std::string& hostName, std::string* why);
    int create(const std::string& dir, const std::string& hostName, std::string* error);

    std::vector<unsigned char> m_cert;
    std::vector<unsigned char> m_key;
    bool m_bFresh;
};
