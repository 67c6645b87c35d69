// CRootTrust: the one check by which a root CA named in the toolkit
// configuration file becomes a trusted root of a binding handle. The
// certificate list's verification and the process library's server
// certificate check both use it; this source is compiled into each of the
// two libraries and exported by neither.
//
// A root entry (RootEntry.h) names the CA and the directory that publishes
// its certificate. For an http "DIR_URL" the certificate is looked for
// first at "DIR_URL/CA_DN", the DN percent-encoded as one path segment,
// then at "DIR_URL" itself; for an ldap one, at the entry "CA_DN" on the
// directory server of "DIR_URL". The first certificate fetched that is the
// pinned one is trusted: its SHA-256 fingerprint equals the entry's
// "CA_SHA256" and it names itself as its issuer. A root without a usable
// pin is never fetched nor trusted.
#pragma once
#include <string>
#include <vector>

#include "RootEntry.h"

class CBindingBytes;

class CRootTrust {
public:
    typedef CRootEntry Entry;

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

    // The addresses an entry's certificate is looked for at, in order.
    static std::vector<std::string> FetchAddresses(const std::string& dirUrl, const std::string& dn);
    // A DN as one path segment of an http address: every byte other than
    // a letter, a digit or one of "-._~!$&'()*+,;=:@" percent-encoded, so
    // that no "/", "?", "#", "%", blank or control character of the DN
    // reaches the request as itself.
    static std::string PathSegment(const std::string& dn);

    explicit CRootTrust(void* binding);
    CRootTrust(const CRootTrust&) = delete;
    CRootTrust& operator=(const CRootTrust&) = delete;

    // Fetches the entry's certificate, checks it against the pin and adds
    // it to the handle's trusted roots. kTrusted, or the step that refused
    // it, with why in Reason() and the toolkit's code (0 when the check
    // itself refused) in ToolkitCode(). When no address gave the pinned
    // root, the outcome is that of a certificate fetched and refused, else
    // kUnreachable, and the reason names every address tried.
    Outcome Trust(const Entry& entry);
    const std::string& Reason() const { return m_reason; }
    int ToolkitCode() const { return m_nToolkitCode; }

private:
    // One address: kTrusted when it gave the pinned, self-issued root (left
    // in *fetched), else the refusal with why in *why and the toolkit's code
    // in *code.
    Outcome TryAddress(const std::string& pinned, const std::string& address, const char* key,
                       CBindingBytes* fetched, std::string* why, int* code);
    Outcome CheckFingerprint(const std::string& pinned, const unsigned char* cert, int length, int* code);
    Outcome CheckSelfIssued(const unsigned char* cert, int length, int* code);

    void* m_hBinding;  // not owned
    std::string m_reason;
    int m_nToolkitCode;
};
