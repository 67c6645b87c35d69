// CRootTrust: the one check by which a root CA named in the toolkit
// configuration file becomes a trusted root of a binding handle. The
// certificate list's verification and the process library's server
// certificate check both use it; this source is compiled into each of the
// two libraries and exported by neither.
//
// A root entry is a section "CA_INFO<n>" (n from 1 to "CA_INFO_COUNT" of
// section "VALIDATOIN_OPTION") whose "CA_DN" contains "Root". Its
// certificate is fetched where the toolkit's own path construction fetches
// a CA the file names: for an http "DIR_URL", that address itself; for an
// ldap one, the entry "CA_DN" on the directory server of "DIR_URL". It is
// trusted only when its SHA-256 fingerprint equals the entry's "CA_SHA256"
// and it names itself as its issuer. The pin is 64 hex digits, in either
// case, either bare or with a colon between every two, optionally after
// "sha256 Fingerprint=" or "SHA256 Fingerprint=" (the line that
// `openssl x509 -noout -fingerprint -sha256` prints); any other text is no
// pin, and a root without a pin is never trusted.
#pragma once
#include <string>

class CRootTrust {
public:
    // One root entry of the configuration file, as written there.
    struct Entry {
        std::string section;  // "CA_INFO<n>"
        std::string dn;       // "CA_DN"
        std::string dirUrl;   // "DIR_URL"
        std::string pin;      // "CA_SHA256"
    };

    // How a root's check ended.
    enum Outcome {
        kTrusted = 0,    // added to the handle's trusted roots
        kNoPin,          // the entry has no "CA_SHA256"
        kBadPin,         // "CA_SHA256" is not a fingerprint of the accepted form
        kUnreachable,    // nothing could be fetched from the directory
        kNoDigest,       // the toolkit could not hash what was fetched
        kOtherRoot,      // the fetched certificate's fingerprint is not the pin
        kNotSelfIssued,  // the fetched certificate does not name itself as its issuer
        kNotAdded,       // the toolkit refused it as a trusted root
    };

    // The number of CA entries of a configuration file.
    static int EntryCount(const char* confFile);
    // Entry n (from 1) of a configuration file: true when it is a root
    // entry. Each value is read with at most 99 characters, the pin with
    // at most 127.
    static bool ReadEntry(const char* confFile, int n, Entry* entry);
    // The 64 lower-case hex digits of a pin text; false, with why in
    // *reason, for a text of any other form.
    static bool ParsePin(const std::string& text, std::string* digits, std::string* reason);
    // The address an entry's certificate is fetched from.
    static std::string FetchAddress(const std::string& dirUrl, const std::string& dn);

    explicit CRootTrust(void* binding);
    CRootTrust(const CRootTrust&) = delete;
    CRootTrust& operator=(const CRootTrust&) = delete;

    // Fetches the entry's certificate, checks it against the pin and adds
    // it to the handle's trusted roots. kTrusted, or the step that refused
    // it, with why in Reason() and the toolkit's code (0 when the check
    // itself refused) in ToolkitCode().
    Outcome Trust(const Entry& entry);
    const std::string& Reason() const { return m_reason; }
    int ToolkitCode() const { return m_nToolkitCode; }

private:
    Outcome Refuse(Outcome outcome, int toolkitCode, const Entry& entry, const std::string& why);
    Outcome CheckFingerprint(const Entry& entry, const std::string& pinned, const unsigned char* cert, int length);
    Outcome CheckSelfIssued(const Entry& entry, const unsigned char* cert, int length);

    void* m_hBinding;  // not owned
    std::string m_reason;
    int m_nToolkitCode;
};
