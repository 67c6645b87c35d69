// CRootEntry: a root CA entry of the toolkit configuration file and the
// pin it carries. The root check (RootTrust.h) trusts a fetched root by it;
// the agent's start reads the same entries to name those that no root can
// ever be trusted by. This source is compiled into the certificate manager,
// the process library and the agent program, and exported by none of them.
//
// A root entry is a section "CA_INFO<n>" (n from 1 to "CA_INFO_COUNT" of
// section "VALIDATOIN_OPTION") whose "CA_DN" contains "Root". The pin,
// "CA_SHA256", is 64 hex digits, in either case, either bare or with a
// colon between every two, optionally after "sha256 Fingerprint=" or
// "SHA256 Fingerprint=" (the line that
// `openssl x509 -noout -fingerprint -sha256` prints); any other text is no
// pin, and a root without a pin is never trusted.
#pragma once
#include <string>

class CRootEntry {
public:
    std::string section;  // "CA_INFO<n>"
    std::string dn;       // "CA_DN"
    std::string dirUrl;   // "DIR_URL"
    std::string pin;      // "CA_SHA256"

    // The number of CA entries of a configuration file.
    static int Count(const char* confFile);
    // Entry n (from 1) of a configuration file: true when it is a root
    // entry. Each value is read with at most 99 characters, the pin with
    // at most 127.
    static bool Read(const char* confFile, int n, CRootEntry* entry);
    // The 64 lower-case hex digits of a pin text; false, with why in
    // *reason, for a text of any other form.
    static bool ParsePin(const std::string& text, std::string* digits, std::string* reason);

    // The entry's pin as 64 lower-case hex digits; false, with why (e.g.
    // "not pinned: no CA_SHA256") in *reason, when it has no usable pin.
    bool Pinned(std::string* digits, std::string* reason) const;
    // "CA_INFO<n> (<CA_DN>)": how the entry is named in a reason.
    std::string Name() const { return section + " (" + dn + ")"; }
};
