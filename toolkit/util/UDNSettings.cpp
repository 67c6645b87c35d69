#include "UDNSettings.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ASN1BMPString.h"
#include "ASN1IA5String.h"
#include "ASN1PrintableString.h"
#include "ASN1T61String.h"
#include "ASN1UTF8String.h"
#include "ObjectIdentifiers.h"
#include "RAttributeTypeAndValue.h"
#include "RRDNSequence.h"
#include "RRelativeDistinguishedName.h"
#include "RX520name.h"
#include "UUTF8String.h"
#include "UUnicode.h"

namespace {

// ---- the attribute vocabulary -----------------------------------------------

enum ValueKind { kDirectoryString, kPrintable, kIA5 };

struct AttributeRow {
    const char* oid;       // blank-separated OID text
    const char* key;       // written by RDN2Str
    const char* keyword;   // read by Str2RDN (upper case)
    const char* keyword2;  // a second keyword, or null
    ValueKind kind;        // value type written by Str2RDN
};

const AttributeRow kAttributes[] = {
    {qx::oid::kCommonName, "cn", "CN", nullptr, kDirectoryString},
    {qx::oid::kOrganizationalUnitName, "ou", "OU", nullptr, kDirectoryString},
    {qx::oid::kOrganizationName, "o", "O", nullptr, kDirectoryString},
    {qx::oid::kCountryName, "c", "C", nullptr, kPrintable},
    {qx::oid::kLocalityName, "l", "L", nullptr, kDirectoryString},
    {qx::oid::kEmailAddress, "e", "E", nullptr, kIA5},
    {qx::oid::kStateOrProvinceName, "s", "S", nullptr, kDirectoryString},
    {qx::oid::kStreetAddress, "street", "ST", "STREET", kDirectoryString},
    {qx::oid::kSurname, "sn", "SN", nullptr, kDirectoryString},
    {qx::oid::kSerialNumber, "serialNumber", "SERIALNUMBER", nullptr, kPrintable},
    {qx::oid::kTitle, "title", "TITLE", nullptr, kDirectoryString},
    {qx::oid::kBusinessCategory, "businessCategory", "BUSINESSCATEGORY", nullptr, kDirectoryString},
    {qx::oid::kGivenName, "givenName", "GIVENNAME", nullptr, kDirectoryString},
    {qx::oid::kInitials, "initials", "INITIALS", nullptr, kDirectoryString},
    {qx::oid::kGenerationQualifier, "generationQualifier", "GENERATIONQUALIFIER", nullptr, kDirectoryString},
    {qx::oid::kDnQualifier, "dnQualifier", "DNQUALIFIER", nullptr, kPrintable},
    {qx::oid::kPostalCode, "pc", "PC", "POSTALCODE", kDirectoryString},
    {qx::oid::kDomainComponent, "dc", "DC", nullptr, kIA5},
    {qx::oid::kJurisdictionLocality, "jurisdictionOfIncorporationLocalityName",
     "JURISDICTIONOFINCORPORATIONLOCALITYNAME", nullptr, kDirectoryString},
    {qx::oid::kJurisdictionStateOrProvince, "jurisdictionOfIncorporationStateOrProvinceName",
     "JURISDICTIONOFINCORPORATIONSTATEORPROVINCENAME", nullptr, kDirectoryString},
    {qx::oid::kJurisdictionCountry, "jurisdictionOfIncorporationCountryName", "JURISDICTIONOFINCORPORATIONCOUNTRYNAME",
     nullptr, kDirectoryString},
};
const int kAttributeCount = static_cast<int>(sizeof kAttributes / sizeof kAttributes[0]);

// The row whose keyword (upper case) is kw, or -1.
int rowOfKeyword(const std::string& kw) {
    for (int i = 0; i < kAttributeCount; ++i) {
        if (kw == kAttributes[i].keyword || (kAttributes[i].keyword2 && kw == kAttributes[i].keyword2)) return i;
    }
    return -1;
}

// The key written for an OID text: the table's key or the OID text itself.
const char* keyOfType(const char* oid) {
    for (const AttributeRow& r : kAttributes)
        if (std::strcmp(r.oid, oid) == 0) return r.key;
    return oid;
}

// ---- limits -------------------------------------------------------------------

const long kMaxStr2RDNText = 256;
const size_t kMaxStr2RDNKeyword = 49;
const size_t kMaxSearchKeyword = 15;
const size_t kMaxSearchValue = 256;
const size_t kMaxCompareKeyword = 49;
const size_t kMaxCompareValue = 256;
const size_t kMaxComparePairs = 20;
const size_t kMaxRemoveSpace = 254;

// ---- pair scanning ------------------------------------------------------------

bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }

bool hasZeroByte(const B514Q::ByteString& s) {
    return s.getLength() > 0 && std::memchr(s.getBuffer(), 0, static_cast<size_t>(s.getLength())) != nullptr;
}

struct Pair {
    size_t kwBeg = 0, kwLen = 0;
    size_t valBeg = 0, valLen = 0;
    char sep = 0;  // the separator after the value, 0 at the end of the text
};

enum ScanResult { kPair, kEnd, kLongKeyword, kMalformed };

// The next key=value pair from pos: the keyword is trimmed of blanks; the
// value runs to the last separator before the next "=" (or to the end of the
// text), trimmed of blanks. A value that meets the next "=" with no separator
// in between is malformed.
ScanResult nextPair(const unsigned char* s, size_t n, size_t* pos, const char* seps, size_t keywordLimit, Pair* p) {
    size_t i = *pos;
    if (i >= n) return kEnd;
    const void* eqp = std::memchr(s + i, '=', n - i);
    if (!eqp) return kEnd;
    size_t eq = static_cast<size_t>(static_cast<const unsigned char*>(eqp) - s);
    size_t k = i;
    while (k < eq && isBlank(s[k])) ++k;
    size_t e = eq;
    while (e > k && isBlank(s[e - 1])) --e;
    p->kwBeg = k;
    p->kwLen = e - k;
    if (p->kwLen > keywordLimit) return kLongKeyword;
    size_t v = eq + 1;
    while (v < n && isBlank(s[v])) ++v;
    p->valBeg = v;
    const void* nextp = v < n ? std::memchr(s + v, '=', n - v) : nullptr;
    size_t end;
    if (!nextp) {
        end = n;
        p->sep = 0;
        *pos = n;
    } else {
        size_t next = static_cast<size_t>(static_cast<const unsigned char*>(nextp) - s);
        size_t sp = next;
        while (sp > v && !std::strchr(seps, s[sp - 1])) --sp;
        if (sp == v) return kMalformed;  // no separator between the value and the next "="
        --sp;
        end = sp;
        p->sep = static_cast<char>(s[sp]);
        *pos = sp + 1;
    }
    while (end > v && isBlank(s[end - 1])) --end;
    p->valLen = end - v;
    return kPair;
}

// Every run of blanks becomes one space.
std::string collapseBlanks(const unsigned char* s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (isBlank(s[i])) {
            out += ' ';
            while (i + 1 < n && isBlank(s[i + 1])) ++i;
        } else {
            out += static_cast<char>(s[i]);
        }
    }
    return out;
}

// The characters RFC 2253 calls special.
bool isDnSpecial(char c) {
    return c == ',' || c == '+' || c == '"' || c == '<' || c == '>' || c == ';' || c == '\\';
}

std::string upperKeyword(const unsigned char* s, size_t n) {
    std::string kw(reinterpret_cast<const char*>(s), n);
    for (char& c : kw) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x5B && u <= 0x7F) c = static_cast<char>(u - 0x20);
    }
    return kw;
}

bool isPrintableText(const unsigned char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!ASN1PrintableString::isAllowed(s[i])) return false;
    return true;
}

// ---- value text for RDN2Str ---------------------------------------------------

int valueText(B514Q::ByteString& tlv, B514Q::ByteString* out) {
    ASN1Object asnObj;
    if (tlv.getLength() > 0x7FFFFFFFL || asnObj.fromASN1Object(tlv) != 0) return 5;
    if (asnObj.getTaggedType() != 0 || (tlv.getBuffer()[0] & 0x20) != 0) return 21;
    switch (asnObj.getTag()) {
        case ASN1_TAG_UTF8STRING: {
            ASN1UTF8String s;
            if (s.fromASN1Object(tlv) != 0) return 12;
            B514Q::ByteString units = s.getUTF8String();
            if (UUnicode::Unicode2KSC(units, out) != 0) return 14;
            return 0;
        }
        case ASN1_TAG_BMPSTRING: {
            ASN1BMPString s;
            if (s.fromASN1Object(tlv) != 0) return 15;
            B514Q::ByteString units = s.getValue();
            if (units.getLength() % 2 != 0 ||
                UUnicode::changePosition(units.getBuffer(), static_cast<int>(units.getLength())) != 0)
                return 17;
            if (UUnicode::Unicode2KSC(units, out) != 0) return 18;
            return 0;
        }
        case ASN1_TAG_PRINTABLESTRING: {
            ASN1PrintableString s;
            if (s.fromASN1Object(tlv) != 0) return 8;
            *out = s.getValue();
            return 0;
        }
        case ASN1_TAG_T61STRING: {
            ASN1T61String s;
            if (s.fromASN1Object(tlv) != 0) return 6;
            *out = s.getValue();
            return 0;
        }
        case ASN1_TAG_IA5STRING: {
            ASN1IA5String s;
            if (s.fromASN1Object(tlv) != 0) return 19;
            *out = s.getValue();
            return 0;
        }
        case 28:
            return 10;
        default:
            return 21;
    }
}

// ---- value building for Str2RDN -------------------------------------------------

int buildValue(ValueKind kind, B514Q::ByteString& text, int utf8, B514Q::ByteString* tlv) {
    if (kind == kIA5) {
        ASN1IA5String s;
        if (s.setValue(text) != 0) return 4;
        B514Q::ByteString& enc = s.toASN1Object();
        if (s.getErrorCode() != 0 || enc.getLength() == 0) return 5;
        *tlv = enc;
        return 0;
    }
    if (kind == kPrintable) {
        ASN1PrintableString s;
        if (s.setValue(text) != 0) return 6;
        B514Q::ByteString& enc = s.toASN1Object();
        if (s.getErrorCode() != 0 || enc.getLength() == 0) return 7;
        *tlv = enc;
        return 0;
    }
    RX520name x520;
    if (utf8 != 0) {
        B514Q::ByteString units;
        if (UUnicode::KSC2Unicode(text, &units) != 0) return 10;
        if (x520.setUTF8String(units) != 0) return 11;
    } else if (x520.setPrintableString(text) != 0) {
        B514Q::ByteString units;
        if (UUnicode::KSC2Unicode(text, &units) != 0) return 8;
        if (x520.setUTF8String(units) != 0) return 9;
    }
    B514Q::ByteString& enc = x520.toASN1Object();
    if (x520.getErrorCode() != 0 || enc.getLength() == 0) return 12;
    *tlv = enc;
    return 0;
}

// ---- values for comparison ----------------------------------------------------------

// A value read for comparison: its text as a sequence of code points (bytes
// that are no valid character are kept as values above U+10FFFF, so they
// only ever equal themselves), or for non-string values the TLV itself.
struct CompareValue {
    unsigned char tag = 0;
    bool raw = false;
    std::vector<uint32_t> text;
    std::vector<unsigned char> bytes;
};

const uint32_t kRawByte = 0x110000;

// Decodes UTF-8; an invalid byte becomes kRawByte + byte (strict: failure).
bool utf8CodePoints(const unsigned char* s, size_t n, bool strict, std::vector<uint32_t>* out) {
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        uint32_t cp = 0;
        size_t len = 0;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            len = 4;
        }
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (ok) {
            // overlong forms, surrogates and values above U+10FFFF
            if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                (cp >= 0xD800 && cp <= 0xDFFF))
                ok = false;
        }
        if (!ok) {
            if (strict) return false;
            out->push_back(kRawByte + c);
            ++i;
            continue;
        }
        out->push_back(cp);
        i += len;
    }
    return true;
}

// Lenient reading (CompareByRDN): the string types the DN text knows, each
// compared within its own type. 0, or 1 when the value cannot be read.
int lenientValue(const unsigned char* tlv, long n, unsigned char tag, CompareValue* v) {
    ASN1Object s;
    if (n > 0x7FFFFFFFL || s.fromASN1Object(tlv, static_cast<int>(n), false) != 0 || s.getTaggedType() != 0 ||
        s.getTag() != tag)
        return 1;
    const unsigned char* c = s.contentPtr();
    size_t len = static_cast<size_t>(s.getLength());
    v->tag = tag;
    switch (tag) {
        case ASN1_TAG_UTF8STRING:
            utf8CodePoints(c, len, false, &v->text);
            return 0;
        case ASN1_TAG_BMPSTRING:
            if (len % 2 != 0) return 1;
            for (size_t i = 0; i < len; i += 2) v->text.push_back(static_cast<uint32_t>(c[i] << 8 | c[i + 1]));
            return 0;
        case ASN1_TAG_PRINTABLESTRING:
            for (size_t i = 0; i < len; ++i) v->text.push_back((c[i] >= 'A' && c[i] <= 'Z') ? c[i] + 0x20u : c[i]);
            return 0;
        case ASN1_TAG_T61STRING:
        case ASN1_TAG_IA5STRING:
            for (size_t i = 0; i < len; ++i) v->text.push_back(c[i]);
            return 0;
        default:
            return 1;
    }
}

// Blank runs (space and tab) become one space; leading and trailing blanks go.
void collapseText(std::vector<uint32_t>* t, bool allWhiteSpace) {
    std::vector<uint32_t> out;
    out.reserve(t->size());
    bool pending = false;
    for (uint32_t cp : *t) {
        bool blank = cp == ' ' || cp == '\t' || (allWhiteSpace && cp >= 0x0A && cp <= 0x0D);
        if (blank) {
            pending = !out.empty();
            continue;
        }
        if (pending) out.push_back(' ');
        pending = false;
        out.push_back(cp);
    }
    t->swap(out);
}

// Strict reading (trust decisions): every string type as Unicode text, ASCII
// letters folded to lower case, insignificant blanks removed; anything else
// as its TLV. 0, or 1 when a string value is not valid for its type.
int strictValue(const unsigned char* tlv, long n, CompareValue* v) {
    ASN1Object s;
    if (n > 0x7FFFFFFFL || s.fromASN1Object(tlv, static_cast<int>(n), false) != 0) return 2;
    bool primitiveUniversal = s.getTaggedType() == 0 && (tlv[0] & 0x20) == 0;
    const unsigned char* c = s.contentPtr();
    size_t len = static_cast<size_t>(s.getLength());
    unsigned char tag = primitiveUniversal ? s.getTag() : 0;
    v->tag = tag;
    switch (tag) {
        case ASN1_TAG_UTF8STRING:
            if (!utf8CodePoints(c, len, true, &v->text)) return 1;
            break;
        case ASN1_TAG_BMPSTRING:
            if (len % 2 != 0) return 1;
            for (size_t i = 0; i < len; i += 2) {
                uint32_t u = static_cast<uint32_t>(c[i] << 8 | c[i + 1]);
                if (u >= 0xD800 && u <= 0xDBFF && i + 3 < len) {
                    uint32_t lo = static_cast<uint32_t>(c[i + 2] << 8 | c[i + 3]);
                    if (lo >= 0xDC00 && lo <= 0xDFFF) {
                        v->text.push_back(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                        i += 2;
                        continue;
                    }
                }
                if (u >= 0xD800 && u <= 0xDFFF) return 1;
                v->text.push_back(u);
            }
            break;
        case 28:  // UniversalString
            if (len % 4 != 0) return 1;
            for (size_t i = 0; i < len; i += 4) {
                uint32_t u = static_cast<uint32_t>(c[i]) << 24 | static_cast<uint32_t>(c[i + 1]) << 16 |
                             static_cast<uint32_t>(c[i + 2]) << 8 | c[i + 3];
                if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 1;
                v->text.push_back(u);
            }
            break;
        case ASN1_TAG_PRINTABLESTRING:
        case ASN1_TAG_IA5STRING:
        case ASN1_TAG_VISIBLESTRING:
        case 18:  // NumericString
            for (size_t i = 0; i < len; ++i) {
                if (c[i] >= 0x80) return 1;
                v->text.push_back(c[i]);
            }
            break;
        case ASN1_TAG_T61STRING:
            // only the ASCII part of T.61 is read as text; other octets match
            // only the same octets
            for (size_t i = 0; i < len; ++i) v->text.push_back(c[i] < 0x80 ? c[i] : kRawByte + c[i]);
            break;
        default:
            v->raw = true;
            v->bytes.assign(tlv, tlv + n);
            return 0;
    }
    for (uint32_t& cp : v->text)
        if (cp >= 'A' && cp <= 'Z') cp += 0x20;
    collapseText(&v->text, true);
    return 0;
}

bool sameValue(const CompareValue& a, const CompareValue& b) {
    if (a.raw || b.raw) return a.raw && b.raw && a.bytes == b.bytes;
    return a.text == b.text;
}

// One attribute of an RDN as the comparisons use it.
struct ComparePair {
    std::string type;
    CompareValue value;
    std::vector<unsigned char> tlv;  // the value TLV (lenient reading decodes it later)
};

// Reads the RDN TLV into its pairs. Codes relative to base: +0 RDN does not
// decode, +1 wrong pair count, +2 pair does not decode, +3 type unreadable.
// singleOnly: exactly one pair; otherwise at least one.
int readRDN(const unsigned char* p, int len, bool singleOnly, int base, std::vector<ComparePair>* pairs) {
    RRelativeDistinguishedName rdn;
    if (rdn.fromASN1Object(p, len, false) != 0) return base;
    int n = rdn.count();
    if (singleOnly ? n != 1 : n < 1) return base + 1;
    for (int j = 0; j < n; ++j) {
        unsigned char* q = nullptr;
        int ql = 0;
        if (rdn.get(j, &q, &ql) != 0) return base + 2;
        RAttributeTypeAndValue atv;
        if (atv.fromASN1Object(q, ql, false) != 0) return base + 2;
        B514Q::ByteString& type = atv.getType();
        if (atv.getErrorCode() != 0) return base + 3;
        ComparePair cp;
        cp.type.assign(static_cast<const char*>(type), static_cast<size_t>(type.getLength()));
        B514Q::ByteString& value = atv.getValue();
        cp.tlv.assign(value.getBuffer(), value.getBuffer() + value.getLength());
        pairs->push_back(cp);
    }
    return 0;
}

// Lenient pair match of CompareByRDN: 0 with *match set, or 12-15.
int lenientMatch(const ComparePair& sought, const ComparePair& cand, bool* match) {
    *match = false;
    if (sought.type != cand.type) return 0;
    ASN1Object a, b;
    if (sought.tlv.size() > 0x7FFFFFFF ||
        a.fromASN1Object(sought.tlv.data(), static_cast<int>(sought.tlv.size()), false) != 0)
        return 12;
    if (cand.tlv.size() > 0x7FFFFFFF || b.fromASN1Object(cand.tlv.data(), static_cast<int>(cand.tlv.size()), false) != 0)
        return 13;
    if (a.getTaggedType() != b.getTaggedType() || a.getTag() != b.getTag()) return 0;
    CompareValue va, vb;
    if (lenientValue(sought.tlv.data(), static_cast<long>(sought.tlv.size()), a.getTag(), &va) != 0) return 14;
    if (lenientValue(cand.tlv.data(), static_cast<long>(cand.tlv.size()), b.getTag(), &vb) != 0) return 15;
    if (va.text == vb.text) {
        *match = true;
        return 0;
    }
    collapseText(&va.text, false);
    collapseText(&vb.text, false);
    *match = va.text == vb.text;
    return 0;
}

// Strict RDN equality: the same number of attributes, matched one to one.
// Codes: 2-5 the first RDN, 7-10 the second, 12-15 values; 0 with *equal set.
int strictRDN(const unsigned char* a, int alen, const unsigned char* b, int blen, bool* equal) {
    *equal = false;
    std::vector<ComparePair> pa, pb;
    int rc = readRDN(a, alen, false, 2, &pa);
    if (rc != 0) return rc;
    rc = readRDN(b, blen, false, 7, &pb);
    if (rc != 0) return rc;
    for (ComparePair& x : pa) {
        int r = strictValue(x.tlv.data(), static_cast<long>(x.tlv.size()), &x.value);
        if (r != 0) return r == 2 ? 12 : 14;
    }
    for (ComparePair& y : pb) {
        int r = strictValue(y.tlv.data(), static_cast<long>(y.tlv.size()), &y.value);
        if (r != 0) return r == 2 ? 13 : 15;
    }
    if (pa.size() != pb.size()) return 0;
    std::vector<bool> used(pb.size(), false);
    for (const ComparePair& x : pa) {
        bool found = false;
        for (size_t k = 0; k < pb.size() && !found; ++k) {
            if (used[k] || pb[k].type != x.type || !sameValue(x.value, pb[k].value)) continue;
            used[k] = true;
            found = true;
        }
        if (!found) return 0;
    }
    *equal = true;
    return 0;
}

// ---- CompareByName's keyword classes ----------------------------------------------

struct NamePair {
    int cls;
    std::string value;
};

// Scans a DN text into pairs with their classes. 0, 2 long keyword,
// classCode a keyword without class, 5 a text that cannot be compared.
int scanNamePairs(B514Q::ByteString& text, int classCode, size_t maxPairs, std::vector<NamePair>* pairs) {
    const unsigned char* s = text.getBuffer();
    size_t n = static_cast<size_t>(text.getLength());
    size_t pos = 0;
    Pair p;
    for (;;) {
        ScanResult r = nextPair(s, n, &pos, ",", kMaxCompareKeyword, &p);
        if (r == kEnd) return 0;
        if (r == kLongKeyword) return 2;
        if (r == kMalformed) return 5;
        int cls = rowOfKeyword(upperKeyword(s + p.kwBeg, p.kwLen));
        if (cls < 0) return classCode;
        std::string value = collapseBlanks(s + p.valBeg, p.valLen);
        if (value.size() > kMaxCompareValue) return 5;
        if (isPrintableText(reinterpret_cast<const unsigned char*>(value.data()), value.size())) {
            for (char& ch : value)
                if (static_cast<unsigned char>(ch) > 0x5A) ch = static_cast<char>(ch - 0x20);
        }
        if (pairs->size() >= maxPairs) return 5;
        pairs->push_back(NamePair{cls, value});
    }
}

// A DN2SearchDN keyword: an attribute descriptor (a letter, then letters,
// digits and "-") as written, or a numeric OID whose arcs are separated by
// dots or blanks, written with dots. False for anything else.
bool searchKeyword(const unsigned char* s, size_t n, std::string* out) {
    if (n == 0) return false;
    if ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) {
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = s[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
        }
        out->assign(reinterpret_cast<const char*>(s), n);
        return true;
    }
    std::string oid;
    int arcs = 0;
    bool inDigits = false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = s[i];
        if (c >= '0' && c <= '9') {
            if (!inDigits) ++arcs;
            inDigits = true;
            oid += static_cast<char>(c);
        } else if ((c == '.' || c == ' ') && inDigits) {
            inDigits = false;
            oid += '.';
        } else {
            return false;
        }
    }
    if (!inDigits || arcs < 2) return false;
    *out = oid;
    return true;
}

// The first `count` RDNs of `a` and `b` strictly equal, pair by pair: 2 when
// an RDN of `a` cannot be read, 7 one of `b`, 16 at the first pair that
// differs, or strictRDN's code.
int strictLeadingRDNs(RRDNSequence* a, RRDNSequence* b, int count) {
    for (int i = 0; i < count; ++i) {
        unsigned char *p = nullptr, *q = nullptr;
        int len = 0, ql = 0;
        if (a->get(i, &p, &len) != 0) return 2;
        if (b->get(i, &q, &ql) != 0) return 7;
        bool equal = false;
        int rc = strictRDN(p, len, q, ql, &equal);
        if (rc != 0) return rc;
        if (!equal) return 16;
    }
    return 0;
}

}  // namespace

UDNSettings::UDNSettings() {}

UDNSettings::~UDNSettings() {}

// ---- text conversion ------------------------------------------------------------

int UDNSettings::RDN2Str(RRDNSequence* name, B514Q::ByteString* text) {
    if (!text) return 1;
    text->empty();
    if (!name) return 1;
    for (int i = name->count() - 1; i >= 0; --i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (name->get(i, &p, &len) != 0) return 1;
        RRelativeDistinguishedName rdn;
        if (rdn.fromASN1Object(p, len, false) != 0) return 1;
        for (int j = 0; j < rdn.count(); ++j) {
            unsigned char* q = nullptr;
            int ql = 0;
            if (rdn.get(j, &q, &ql) != 0) return 2;
            RAttributeTypeAndValue atv;
            if (atv.fromASN1Object(q, ql, false) != 0) return 2;
            B514Q::ByteString type = atv.getType();
            if (atv.getErrorCode() != 0) return 3;
            B514Q::ByteString value;
            int rc = valueText(atv.getValue(), &value);
            if (rc != 0) return rc;
            if (hasZeroByte(value)) return 22;
            if (text->getLength() > 0) *text += (j == 0) ? "," : "+";
            *text += keyOfType(static_cast<const char*>(type));
            *text += "=";
            *text += value;
        }
    }
    return 0;
}

int UDNSettings::Str2RDN(B514Q::ByteString& text, RRDNSequence* name, int utf8) {
    if (!name) return 14;
    name->clear();
    long total = text.getLength();
    if (total == 0) return 0;
    if (total > kMaxStr2RDNText) return 1;
    if (hasZeroByte(text)) return 16;

    const unsigned char* s = text.getBuffer();
    size_t n = static_cast<size_t>(total);
    std::vector<B514Q::ByteString> rdns;  // in text order
    RRelativeDistinguishedName rdn;
    bool rdnOpen = false;
    size_t pos = 0;
    Pair p;
    for (;;) {
        ScanResult r = nextPair(s, n, &pos, ",+", kMaxStr2RDNKeyword, &p);
        if (r == kEnd) break;
        if (r == kLongKeyword) return 2;
        if (r == kMalformed) return 3;
        std::string kw = upperKeyword(s + p.kwBeg, p.kwLen);
        int row = rowOfKeyword(kw);
        RAttributeTypeAndValue atv;
        if (atv.setType(row >= 0 ? kAttributes[row].oid : kw.c_str()) != 0) return 3;
        std::string collapsed = collapseBlanks(s + p.valBeg, p.valLen);
        B514Q::ByteString value(collapsed.c_str());
        B514Q::ByteString tlv;
        int rc = buildValue(row >= 0 ? kAttributes[row].kind : kDirectoryString, value, utf8, &tlv);
        if (rc != 0) return rc;
        atv.setValue(tlv);
        if (!rdnOpen) {
            rdn.clear();
            rdnOpen = true;
        }
        if (rdn.add(&atv) != 0) return 13;
        if (p.sep != '+') {
            B514Q::ByteString& enc = rdn.toASN1Object();
            if (rdn.getErrorCode() != 0) return 14;
            rdns.push_back(enc);
            rdnOpen = false;
        }
    }
    if (rdns.empty()) return 15;
    RRDNSequence work;
    for (size_t k = rdns.size(); k-- > 0;) {
        RRelativeDistinguishedName one;
        if (one.fromASN1Object(rdns[k]) != 0 || work.add(&one) != 0) return 14;
    }
    B514Q::ByteString& enc = work.toASN1Object();
    if (work.getErrorCode() != 0 || name->fromASN1Object(enc) != 0) {
        name->clear();
        return 14;
    }
    return 0;
}

int UDNSettings::Str2RDN(B514Q::ByteString& text, B514Q::ByteString* der, int utf8) {
    RRDNSequence name;
    if (Str2RDN(text, &name, utf8) != 0) return 1;
    if (!der) return 2;
    B514Q::ByteString& enc = name.toASN1Object();
    if (name.getErrorCode() != 0) return 2;
    *der = enc;
    return 0;
}

void UDNSettings::InsertBackslash(const char* src, int count, char* dst) {
    if (!src || !dst || count < 1) return;
    int o = 0;
    for (int i = 0; i < count; ++i) {
        char c = src[i];
        if (isDnSpecial(c)) dst[o++] = '\\';
        dst[o++] = c;
    }
}

int UDNSettings::DN2SearchDN(B514Q::ByteString& text, B514Q::ByteString* out) {
    long total = text.getLength();
    if (total == 0) return 1;
    if (hasZeroByte(text)) return 5;
    const unsigned char* s = text.getBuffer();
    size_t n = static_cast<size_t>(total);
    B514Q::ByteString result;
    size_t pos = 0;
    Pair p;
    bool first = true;
    for (;;) {
        ScanResult r = nextPair(s, n, &pos, ",", kMaxSearchKeyword, &p);
        if (r == kEnd) break;
        if (r == kLongKeyword) return 2;
        if (r == kMalformed) return 6;
        std::string keyword;
        if (!searchKeyword(s + p.kwBeg, p.kwLen, &keyword)) return 4;
        // RFC 4514: the specials everywhere and "#" at the start. (Values carry
        // no leading or trailing blank: the scanner trims them.)
        const char* v = reinterpret_cast<const char*>(s + p.valBeg);
        std::vector<char> escaped(2 * p.valLen + 2);
        size_t o = 0, k = 0;
        if (p.valLen > 0 && v[0] == '#') {
            escaped[o++] = '\\';
            escaped[o++] = '#';
            k = 1;
        }
        InsertBackslash(v + k, static_cast<int>(p.valLen - k), escaped.data() + o);
        for (size_t i = k; i < p.valLen; ++i) o += isDnSpecial(v[i]) ? 2 : 1;
        if (o > kMaxSearchValue) return 3;
        B514Q::ByteString value(reinterpret_cast<unsigned char*>(escaped.data()), static_cast<long>(o));
        B514Q::ByteString converted;
        if (value.getLength() > 0 && UUTF8String::KSCToUTF8(value, &converted) == 0) value = converted;
        if (!first) result += ",";
        first = false;
        result += keyword.c_str();
        result += "=";
        result += value;
    }
    if (!out) return 1;
    *out = result;
    return 0;
}

int UDNSettings::EscapeLDAPFilter(B514Q::ByteString& value, B514Q::ByteString* out) {
    if (!out) return 1;
    std::string r;
    const unsigned char* s = value.getBuffer();
    for (long i = 0; i < value.getLength(); ++i) {
        switch (s[i]) {
            case '*': r += "\\2a"; break;
            case '(': r += "\\28"; break;
            case ')': r += "\\29"; break;
            case '\\': r += "\\5c"; break;
            case 0: r += "\\00"; break;
            default: r += static_cast<char>(s[i]);
        }
    }
    out->setBuffer(r.data(), static_cast<long>(r.size()));
    if (r.empty()) out->empty();
    return 0;
}

int UDNSettings::EscapeURL(B514Q::ByteString& text, B514Q::ByteString* out) {
    if (!out) return 1;
    static const char hex[] = "0123456789ABCDEF";
    std::string r;
    const unsigned char* s = text.getBuffer();
    for (long i = 0; i < text.getLength(); ++i) {
        unsigned char c = s[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    out->setBuffer(r.data(), static_cast<long>(r.size()));
    if (r.empty()) out->empty();
    return 0;
}

// ---- comparison ------------------------------------------------------------------

int UDNSettings::CompareByRDN(RRDNSequence* first, RRDNSequence* second) {
    if (!first) return 2;
    if (!second) return 7;
    int n = first->count();
    if (n != second->count()) return 1;
    std::vector<bool> used(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (first->get(i, &p, &len) != 0) return 2;
        std::vector<ComparePair> sought;
        int rc = readRDN(p, len, true, 2, &sought);
        if (rc != 0) return rc;
        bool found = false;
        for (int k = 0; k < n && !found; ++k) {
            if (used[static_cast<size_t>(k)]) continue;
            unsigned char* q = nullptr;
            int ql = 0;
            if (second->get(k, &q, &ql) != 0) return 7;
            std::vector<ComparePair> cand;
            rc = readRDN(q, ql, true, 7, &cand);
            if (rc != 0) return rc;
            bool match = false;
            rc = lenientMatch(sought[0], cand[0], &match);
            if (rc != 0) return rc;
            if (match) {
                used[static_cast<size_t>(k)] = true;
                found = true;
            }
        }
        if (!found) return 16;
    }
    return 0;
}

int UDNSettings::CompareNameStrict(RRDNSequence* first, RRDNSequence* second) {
    if (!first) return 2;
    if (!second) return 7;
    int n = first->count();
    if (n != second->count()) return 1;
    return strictLeadingRDNs(first, second, n);
}

int UDNSettings::IncludeSubRDN(RRDNSequence* name, RRDNSequence* subtree) {
    if (!subtree) return 2;
    if (!name) return 7;
    int k = subtree->count();
    if (name->count() < k) return 1;
    return strictLeadingRDNs(subtree, name, k);
}

int UDNSettings::CompareByName(B514Q::ByteString& first, B514Q::ByteString& second) {
    if (first.getLength() == 0 || second.getLength() == 0) return 1;
    if (first == second) return 0;
    if (hasZeroByte(first) || hasZeroByte(second)) return 5;
    std::vector<NamePair> table;
    int rc = scanNamePairs(first, 3, kMaxComparePairs, &table);
    if (rc != 0) return rc;
    // Texts that are no DN text are equal only when identical (above).
    if (!std::memchr(second.getBuffer(), '=', static_cast<size_t>(second.getLength()))) return 1;
    std::vector<NamePair> others;
    rc = scanNamePairs(second, 4, static_cast<size_t>(-1), &others);
    if (rc != 0) return rc;
    if (table.empty() || others.size() != table.size()) return 1;
    std::vector<bool> used(table.size(), false);
    for (const NamePair& o : others) {
        bool found = false;
        for (size_t k = 0; k < table.size() && !found; ++k) {
            if (used[k] || table[k].cls != o.cls || table[k].value != o.value) continue;
            used[k] = true;
            found = true;
        }
        if (!found) return 1;
    }
    return 0;
}

int UDNSettings::GetAttributeValue(const char* oid, RRDNSequence* name, B514Q::ByteString* out) {
    if (!oid || !name || !out) return 1;
    for (int i = 0; i < name->count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (name->get(i, &p, &len) != 0) return 1;
        RRelativeDistinguishedName rdn;
        if (rdn.fromASN1Object(p, len, false) != 0) return 1;
        if (rdn.count() != 1) return 2;
        unsigned char* q = nullptr;
        int ql = 0;
        if (rdn.get(0, &q, &ql) != 0) return 3;
        RAttributeTypeAndValue atv;
        if (atv.fromASN1Object(q, ql, false) != 0) return 3;
        B514Q::ByteString& type = atv.getType();
        if (atv.getErrorCode() != 0) return 4;
        if (type == oid) {
            *out = atv.getValue();
            return 0;
        }
    }
    return 0;
}

int UDNSettings::GetValue(unsigned char tag, B514Q::ByteString* value) {
    if (!value) return 14;
    B514Q::ByteString result;
    switch (tag) {
        case ASN1_TAG_UTF8STRING: {
            ASN1UTF8String s;
            if (s.fromASN1Object(*value) != 0) return 5;
            B514Q::ByteString units = s.getUTF8String();
            if (UUnicode::Unicode2KSC(units, &result) != 0) return 7;
            break;
        }
        case ASN1_TAG_PRINTABLESTRING: {
            ASN1PrintableString s;
            if (s.fromASN1Object(*value) != 0) return 3;
            result = s.getValue();
            unsigned char* b = result.getBuffer();
            for (long i = 0; i < result.getLength(); ++i)
                if (b[i] >= 'A' && b[i] <= 'Z') b[i] = static_cast<unsigned char>(b[i] + 0x20);
            break;
        }
        case ASN1_TAG_T61STRING: {
            ASN1T61String s;
            if (s.fromASN1Object(*value) != 0) return 1;
            result = s.getValue();
            break;
        }
        case ASN1_TAG_IA5STRING: {
            ASN1IA5String s;
            if (s.fromASN1Object(*value) != 0) return 12;
            result = s.getValue();
            break;
        }
        case ASN1_TAG_BMPSTRING: {
            ASN1BMPString s;
            if (s.fromASN1Object(*value) != 0) return 8;
            B514Q::ByteString units = s.getValue();
            if (units.getLength() % 2 != 0 ||
                UUnicode::changePosition(units.getBuffer(), static_cast<int>(units.getLength())) != 0)
                return 10;
            if (UUnicode::Unicode2KSC(units, &result) != 0) return 11;
            break;
        }
        default:
            return 14;
    }
    *value = result;
    return 0;
}

void UDNSettings::StringConversion(B514Q::ByteString& text) {
    unsigned char* b = text.getBuffer();
    long n = text.getLength();
    if (!isPrintableText(b, static_cast<size_t>(n))) return;
    for (long i = 0; i < n; ++i)
        if (b[i] > 0x5A) b[i] = static_cast<unsigned char>(b[i] - 0x20);
}

void UDNSettings::RemoveSpace(bool keepAroundSeparators, B514Q::ByteString* text) {
    if (!text || text->getLength() == 0 || hasZeroByte(*text)) return;
    std::string collapsed = collapseBlanks(text->getBuffer(), static_cast<size_t>(text->getLength()));
    if (collapsed.size() > kMaxRemoveSpace) return;
    std::string out;
    for (size_t i = 0; i < collapsed.size(); ++i) {
        char c = collapsed[i];
        if (c == ' ') {
            if (i == 0 || i + 1 == collapsed.size()) continue;
            if (!keepAroundSeparators && (collapsed[i - 1] == '=' || collapsed[i + 1] == ',')) continue;
        }
        out += c;
    }
    if (out.empty())
        text->empty();
    else
        text->setBuffer(out.data(), static_cast<long>(out.size()));
}
