// AgentSettings: the agent's settings file in its install directory, read
// with CIniFile. A missing file leaves every setting at its default.
//
//   [Server]
//   AllowedOrigins=https://app.example.com https://other.example:8443
//   HostName=myhost.example
//   BodyCap=16777216
//   [Agent]
//   User=alice
//   E2EMacKey=abc123
//   [Process]
//   KeyCacheMinutes=5
//   [Payment]
//   FirmKey=<32 hex digits>
//   FirmIV=<32 hex digits>
// (Key names are taken as written up to the '=', so no blank before it.)
#pragma once
#include <string>
#include <vector>

class AgentSettings {
public:
    static const char* const kFileName;          // "Kestrovan4NP.ini"
    static const long long kDefaultBodyCap = 16LL * 1024 * 1024;
    static const long long kMaxBodyCap = 1LL << 30;

    AgentSettings();

    // Reads installDir/kFileName. Entries that are not valid are skipped and
    // described in *warnings (one line each); the rest still apply. The
    // file's secrets (E2EMacKey, ChallengeKey/ChallengeIV, FirmKey/FirmIV)
    // are used only while the file is its owner's alone, as the key files
    // are: a file others may read or write keeps its other settings, and its
    // secrets are left unused with one warning that names them.
    //
    // In a root start (asRoot) the file decides whom the agent runs as, so it
    // is taken only when it is a regular file of root's that neither the
    // group nor others can write, reached by a name that is no link; else
    // the result is false and *refusal names the file, its owner and mode:
    // the start must end. The section "Process" of a file read in a root
    // start is held for the process library, which reads it after the
    // switch to the user (see Kestrovan4NP_HeldSetting). A file that is
    // there but cannot be read is one warning; every setting stays unset.
    bool Read(const std::string& installDir, std::vector<std::string>* warnings, bool asRoot = false,
              std::string* refusal = nullptr);

    // True when the group or other users have any right on the file at path
    // (it is open to them); *mode gets its permission bits. False for a
    // file that is not there.
    static bool OpenToOthers(const std::string& path, unsigned* mode);

    // A DNS host name: labels of letters, digits and '-' separated by dots.
    static bool ValidHostName(const std::string& name);
    // "http" or "https", "://", a host name, IPv4 or bracketed IPv6 address,
    // an optional port, nothing after it (in any case; the list keeps each
    // in its normal form, OriginText).
    static bool ValidOrigin(const std::string& origin);
    // The end-to-end MAC key: exactly kE2EMacKeyLen printable ASCII
    // characters without blanks.
    static bool ValidE2EMacKey(const std::string& key);
    static const size_t kE2EMacKeyLen = 6;

    std::vector<std::string> allowedOrigins;
    std::string hostName;
    long long bodyCap;
    std::string user;
    std::string e2eMacKey;  // "" when not set: makecert and the MACs then fail
    // How long a certificate selection serves later commands of its page.
    static const int kDefaultKeyCacheMinutes = 5;
    int keyCacheMinutes;
    // The payment firm's SEED key and IV (16 bytes each); empty when not set
    // or not 32 hexadecimal digits. Wiped by the destructor.
    std::string paymentFirmKey;
    std::string paymentFirmIv;
    ~AgentSettings();
    AgentSettings(const AgentSettings&) = delete;
    AgentSettings& operator=(const AgentSettings&) = delete;
};

// The section of the settings file that a root start read for the process
// library (the library looks it up by name in the agent's process, as it
// does the dialog entry points): the value of key into out (cut to size - 1
// bytes, 0-terminated) and its length, 0 when the key is not there; -1 when
// nothing is held for that section (the library then reads the file).
extern "C" int Kestrovan4NP_HeldSetting(const char* section, const char* key, char* out, int size);
