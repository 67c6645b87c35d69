/*
 * Reads numbered CA entries from a configuration file and reduces their SHA-256 pins to plain
 * lower-case digits. Read() fetches an entry and keeps the pin as raw text; Pinned() later passes
 * that text to ParsePin(), which accepts it or gives the reason why not. A bad pin therefore does
 * not make Read() fail, and callers have to ask Pinned() before relying on the entry.
 */
#include "RootEntry.h"

#include <cstring>

#include "LibFile.h"

namespace {

char* txt(const char* s) { return const_cast<char*>(s); }

const char kCountSection[] = "VALIDATOIN_OPTION";
const char kCountKey[] = "CA_INFO_COUNT";
const char kEntrySection[] = "CA_INFO";
const char kRootMark[] = "Root";
const char* const kPinPrefixes[] = {"sha256 Fingerprint=", "SHA256 Fingerprint="};
const size_t kPinDigits = 64;
const size_t kPinColons = kPinDigits / 2 - 1;
const int kValueSize = 100;  // a value of at most 99 characters
// Leaves room for the longest accepted form: a prefix of 19 characters, 64 digits and 31 colons
// make 114, below the 127 that fit.
const int kPinSize = 128;

std::string Value(const char* confFile, const std::string& section, const char* key, int size) {
    std::string value(static_cast<size_t>(size), '\0');
    FileGetPrivateProfileString(txt(section.c_str()), txt(key), txt(""), &value[0], size, txt(confFile));
    // The string was created at full buffer size, so it is cut back to the text before the first 0
    // byte.
    value.resize(std::strlen(value.c_str()));
    return value;
}

bool IsHexDigit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char LowerHex(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c); }

// Whether the colons of a pin body stand exactly between every two digits.
bool ColonsBetweenBytes(const std::string& body) {
    // The length must be 64 + 31 = 95. Colons then belong at indexes 2, 5 and so on up to 92,
    // which are those with remainder 2 when divided by 3.
    if (body.size() != kPinDigits + kPinColons) return false;
    for (size_t i = 0; i < body.size(); ++i)
        if ((body[i] == ':') != (i % 3 == 2)) return false;
    return true;
}

}  // namespace

int CRootEntry::Count(const char* confFile) {
    if (!confFile || !confFile[0]) return 0;
    return FileGetPrivateProfileInt(txt(kCountSection), txt(kCountKey), 0, txt(confFile));
}

// Section names are formed from the number, so n = 2 reads "CA_INFO2". On false the entry may be
// partly filled and must not be used.
bool CRootEntry::Read(const char* confFile, int n, CRootEntry* entry) {
    if (!confFile || !confFile[0] || !entry) return false;
    entry->section = kEntrySection + std::to_string(n);
    entry->dn = Value(confFile, entry->section, "CA_DN", kValueSize);
    // The search is case-sensitive: "cn=Root CA" counts as a root, "cn=ROOT CA" does not.
    if (entry->dn.find(kRootMark) == std::string::npos) return false;
    entry->dirUrl = Value(confFile, entry->section, "DIR_URL", kValueSize);
    entry->pin = Value(confFile, entry->section, "CA_SHA256", kPinSize);
    return true;
}

bool CRootEntry::ParsePin(const std::string& text, std::string* digits, std::string* reason) {
    std::string body = text;
    for (const char* prefix : kPinPrefixes) {
        // Only these two spellings are removed. With "Sha256 Fingerprint=" the text stays whole
        // and is refused at position 1 for its "S".
        if (body.compare(0, std::strlen(prefix), prefix) == 0) {
            body.erase(0, std::strlen(prefix));
            break;
        }
    }
    digits->clear();
    if (body.empty()) {
        *reason = "holds no fingerprint";
        return false;
    }
    size_t colons = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(body[i]);
        if (c == ':') {
            ++colons;
        } else if (IsHexDigit(c)) {
            *digits += LowerHex(c);
        } else {
            digits->clear();
            *reason = "holds a character other than a hex digit or a colon at position " +
                      std::to_string(text.size() - body.size() + i + 1);
            return false;
        }
    }
    if (digits->size() != kPinDigits) {
        *reason = "has " + std::to_string(digits->size()) + " hex digits, not " + std::to_string(kPinDigits);
        digits->clear();
        return false;
    }
    // Colons are optional, but once one appears all 31 must be there and in place.
    if (colons != 0 && !ColonsBetweenBytes(body)) {
        *reason = "has colons that do not stand between every two digits";
        digits->clear();
        return false;
    }
    return true;
}

bool CRootEntry::Pinned(std::string* digits, std::string* reason) const {
    // An absent pin gets its own reason, so the log tells it apart from a CA_SHA256 value that is
    // present but malformed.
    if (pin.empty()) {
        digits->clear();
        *reason = "not pinned: no CA_SHA256";
        return false;
    }
    std::string why;
    if (ParsePin(pin, digits, &why)) return true;
    *reason = "not pinned: CA_SHA256 " + why;
    return false;
}
