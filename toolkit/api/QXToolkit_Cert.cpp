// The certificate exports: one certificate loaded into the context, its
// fields and extensions handed out as text in the caller's buffer or as
// bytes. Every getter checks, in this order: a certificate is loaded (1501),
// the output pointer (1004), the extension is present (1502), the field reads
// (1500), the text fits (1005).
#include "QXToolkit_Cert.h"

#include <cstring>
#include <ctime>
#include <new>

#include "ASN1ObjectIdentifier.h"
#include "ObjectIdentifiers.h"
#include "PAuthKeyIdentUtil.h"
#include "PAuthorityInfoAccess.h"
#include "PCRLDistPointsUtil.h"
#include "PCertUtil.h"
#include "PCertUtil2.h"
#include "PExtKeyUsageUtil.h"
#include "PIssAltNameUtil.h"
#include "PPolicyConstraintsUtil.h"
#include "PPolicyUtil.h"
#include "PPublicKeyUtil.h"
#include "PSubAltNameUtil.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_Log.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

// The readers' code for an absent field or extension.
const int kAbsent = 4096;

// The mode word for QXTK_CERT_GetPubKey2. A caller who puts it in alg on entry asks for the key
// info passed in pPubKeyInfo to be classified instead of the loaded certificate's.
const char kGetPubKeyInfo[] = "GET_PUBKEY_INFO";

// Gives null when no certificate is loaded, so callers test the result before using it. The cast
// relies on QXTK_CERT_Load storing nothing but a PCertUtil in this field.
PCertUtil* loaded(QXTOOLKIT_CTX* ctx) { return static_cast<PCertUtil*>(ctx->pLoadedCert); }

// Stores 1500 together with the error chain of the object that failed. Taking the ProcessBase lets
// the certificate readers and the extension formatters share it. The object must still be alive
// here, because its chain is read during this call.
unsigned int badCert(ApiCall& call, int line, ProcessBase& reader) {
    return call.failWith(line, QXTK_ERR_BAD_CERT, kMsgBadCertificate, chainOf(reader));
}

// The line is passed in by the caller, so the stored record points at the check that failed and
// not at this helper.
unsigned int notLoaded(ApiCall& call, int line) { return call.fail(line, QXTK_ERR_CERT_NOT_LOADED, kMsgCertNotLoaded); }

// Copies text into a fixed-size buffer of `size` bytes: cleared whole, the
// text cut to size - 1 characters.
void putFixed(char* buf, size_t size, const char* text) {
    // The whole size is written whatever the text's length, so the caller's buffer must really
    // hold that many bytes. The cut to size - 1 leaves the last byte as the terminator, which
    // requires a size of at least 1.
    std::memset(buf, 0, size);
    size_t n = std::strlen(text);
    if (n >= size) n = size - 1;
    std::memcpy(buf, text, n);
}

// Matches the octet count exactly: 256 octets give "2048 Bits", while 255 or 257 give "Unknown".
// That is why keyShape drops a leading sign octet before it counts.
const char* sizeText(long octets) {
    switch (octets) {
        case 64: return "512 Bits";
        case 128: return "1024 Bits";
        case 256: return "2048 Bits";
        case 512: return "4096 Bits";
        default: return "Unknown";
    }
}

// One named curve and the complete text shown as its size. The oid is compared as text with
// KeyShape::curve, so it must be written in the form that keyShape produces.
struct CurveRow {
    const char* oid;
    const char* text;
};
// An elliptic-curve key on a curve without a row here is no error: keyFamily still reports "ECC"
// and leaves the size at "Unknown".
const CurveRow kCurves[] = {
    {qx::oid::kSect163k1, "WTLS 3"},
    {qx::oid::kC2pnb163v1, "WTLS 5"},
    {qx::oid::kSecp160r1, "WTLS 7"},
};

// Family and size texts of a SubjectPublicKeyInfo; 0, or 1500 stored.
unsigned int keyFamily(ApiCall& call, ByteString& spki, const char** family, const char** bits) {
    // keyShape sets kind just for the algorithms it recognises, so for others the switch below
    // sees the value a fresh KeyShape starts with. A new object for each call keeps an earlier
    // key's result from showing through.
    KeyShape shape;
    ByteString chain;
    if (keyShape(spki, &shape, &chain) != 0)
        return call.failWith(__LINE__, QXTK_ERR_BAD_CERT, kMsgBadCertificate, static_cast<char*>(chain));
    *family = "Unknown";
    *bits = "Unknown";
    // Both texts are already "Unknown" here, so a case only overwrites what it can tell. The
    // outputs point at string constants and need no release.
    switch (shape.kind) {
        case KeyShape::kRsa:
            *family = "RSA";
            *bits = sizeText(shape.octets);
            break;
        case KeyShape::kEc:
            *family = "ECC";
            for (const CurveRow& row : kCurves)
                if (shape.curve == row.oid) *bits = row.text;
            break;
        case KeyShape::kKcdsa:
            *family = "KCDSA";
            *bits = sizeText(shape.octets);
            break;
        case KeyShape::kOther: break;
    }
    return QXTK_OK;
}

// The start of every getter of the loaded certificate: 0 with the reader, or
// the stored 1501 / 1004.
unsigned int begin(ApiCall& call, const void* out, const char* outName, PCertUtil** reader) {
    *reader = loaded(call.ctx());
    // The loaded check comes first, so a call with no certificate and a null buffer reports 1501
    // and not 1004. On failure the caller must return the stored code at once, since *reader may
    // be null.
    if (!*reader) return notLoaded(call, __LINE__);
    if (!out) return call.nullOutput(__LINE__, outName);
    return QXTK_OK;
}

// The value of an extension: 0; 1502 with the message when the certificate
// has none; 1500 when it cannot be read.
unsigned int extensionValue(ApiCall& call, PCertUtil& reader, ByteString& got, const char* absentMessage,
                            ByteString* value) {
    // The code read here is the one left by the rawExtension call in the argument list, which has
    // run before this body starts. Another call on the reader in between could replace it.
    int rc = reader.getErrorCode();
    // Absence is told apart from a read failure so that the caller gets 1502 with a message naming
    // the extension, instead of the general 1500.
    if (rc == kAbsent) return call.fail(__LINE__, QXTK_ERR_CERT_NO_EXTENSION, absentMessage);
    if (rc != 0) return badCert(call, __LINE__, reader);
    *value = got;
    return QXTK_OK;
}

// Key-usage names of the first octet's bits, most significant first.
const char* const kKeyUsageNames[] = {
    "digitalSignature", "nonRepudiation", "keyEncipherment", "dataEncipherment",
    "keyAgreement",     "keyCertSign",    "crlSign",         "encipherOnly",
};

// One text getter over an extension that a formatter turns into text.
enum class Ext { Aia, CrlDp, CrlDpUrl, Ski, Aki, San, Ian, Eku, PolicyId, Policy, PolicyConstraints, Basic, KeyUsage };

// Ties an Ext value to the texts its getter reports with, so that extensionGetter can serve all
// the extension exports with one body.
struct ExtRow {
    Ext which;
    // The export's name, under which ApiCall and the log lines record the call. It has to match
    // the export that passes this Ext value.
    const char* func;
    // The name reported for a null buffer. It is kept apart from sizeName because the two differ
    // for PolicyId: "pszCertPolicyID" here, "pszPolicyID" when the buffer is too small.
    const char* nullName;
    const char* sizeName;
    // The message stored with 1502 when the certificate lacks the extension.
    const char* absent;
    // Used as a format string with the result text as its one argument, so it must contain exactly
    // one %s.
    const char* label;
};

// Rows are found by their Ext value and not by position, so their order is free, except that the
// first row is also rowOf's fallback.
const ExtRow kExtRows[] = {
    {Ext::Aia, "QXTK_CERT_GetAIA", "pszAIA", "pszAIA", kMsgNoAia, "(OUT) AIA = %s"},
    {Ext::CrlDp, "QXTK_CERT_GetCRLDP", "pszCRLDP", "pszCRLDP", kMsgNoCrlDpField, "(OUT) CRLDP = %s"},
    {Ext::CrlDpUrl, "QXTK_CERT_GetCRLDP_URL", "pszCRLDPUrl", "pszCRLDPUrl", kMsgNoCrlDpField, "(OUT) CRLDP URL = %s"},
    {Ext::Ski, "QXTK_CERT_GetSubKeyID", "pszSKI", "pszSKI", kMsgNoSki, "(OUT) SKI = %s"},
    {Ext::Aki, "QXTK_CERT_GetAuthKeyID", "pszAKI", "pszAKI", kMsgNoAki, "(OUT) AKI = %s"},
    {Ext::San, "QXTK_CERT_GetSubjectAltName", "pszSubAltName", "pszSubAltName", kMsgNoSubAltName,
     "(OUT) SubAltName = %s"},
    {Ext::Ian, "QXTK_CERT_GetIssuerAltName", "pszIssAltName", "pszIssAltName", kMsgNoIssAltName,
     "(OUT) IssAltName = %s"},
    {Ext::Eku, "QXTK_CERT_GetExtKeyUsage", "pszExtKeyUsage", "pszExtKeyUsage", kMsgNoExtKeyUsage,
     "(OUT) ExtendedKeyUsage = %s"},
    {Ext::PolicyId, "QXTK_CERT_GetCertPolicy_PolicyID", "pszCertPolicyID", "pszPolicyID", kMsgNoCertPolicy,
     "(OUT) PolicyID = %s"},
    {Ext::Policy, "QXTK_CERT_GetCertPolicy", "pszCertPolicy", "pszCertPolicy", kMsgNoCertPolicy,
     "(OUT) CertPolicy = %s"},
    {Ext::PolicyConstraints, "QXTK_CERT_GetPolicyConstraints", "pszPolicyConstraints", "pszPolicyConstraints",
     kMsgNoPolicyConstraints, "(OUT) PolicyConsts = %s"},
    {Ext::Basic, "QXTK_CERT_GetBasicConstraints", "pszBasicConstraints", "pszBasicConstraints",
     kMsgNoBasicConstraints, "(OUT) BasicConsts = %s"},
    {Ext::KeyUsage, "QXTK_CERT_GetKeyUsage", "pszKeyUsage", "pszKeyUsage", kMsgNoKeyUsage, "(OUT) KeyUsage = %s"},
};

// Looks the row up by value. An Ext value added without a row would fall through to the first one
// and report its errors and logs as QXTK_CERT_GetAIA, so the enum and the table must grow
// together.
const ExtRow& rowOf(Ext which) {
    for (const ExtRow& row : kExtRows)
        if (row.which == which) return row;
    return kExtRows[0];
}

// The raw extension value of `which` from the reader (its code stays in
// getErrorCode()).
ByteString& rawExtension(PCertUtil& reader, Ext which) {
    // CrlDp and CrlDpUrl share one extension, as do PolicyId and Policy; they part ways later, in
    // extensionText. KeyUsage leaves the switch and is served by the final return, so that the
    // function ends in a return on each path.
    switch (which) {
        case Ext::Aia: return reader.getAuthorityInformationAccess();
        case Ext::CrlDp:
        case Ext::CrlDpUrl: return reader.getCRLDistributionPoints();
        case Ext::Ski: return reader.get_SubjectKeyIdentifier_value();
        case Ext::Aki: return reader.getAuthorityKeyIdentifier();
        case Ext::San: return reader.getSubjectAltNames();
        case Ext::Ian: return reader.getIssuerAltNames();
        case Ext::Eku: return reader.getExtendedKeyUsage();
        case Ext::PolicyId:
        case Ext::Policy: return reader.getCertPolicy();
        case Ext::PolicyConstraints: return reader.getploicyConstraints();
        case Ext::Basic: return reader.getBasicConstraints();
        case Ext::KeyUsage: break;
    }
    return reader.get_KeyUsage_value(nullptr);
}

// A formatter's text: 0, or 1500 with its chain.
template <class F>
unsigned int formatted(ApiCall& call, int rc, F& formatter) {
    // By the time this runs the parse call in the argument list has finished, so the formatter
    // holds its error chain. The recorded line is this one for all formatters; the chain tells
    // them apart.
    return rc == 0 ? QXTK_OK : badCert(call, __LINE__, formatter);
}

// Turns the extension value into the getter's text; *needed is the size the
// buffer must have. 0, or the stored failure.
unsigned int extensionText(ApiCall& call, PCertUtil& reader, Ext which, ByteString& value, char separator,
                           ByteString* text, long* needed) {
    // Some cases append to *text and others hand it to a formatter, so it must be empty on entry.
    // When a case ends with a failure, *needed may be unset or meaningless, and the caller must
    // look at the return code first.
    unsigned int rc = QXTK_OK;
    switch (which) {
        case Ext::Aia: {
            PAuthorityInfoAccess f;
            rc = formatted(call, f.parseAuthorityInfoAccess(value, text), f);
            break;
        }
        case Ext::CrlDp: {
            PCRLDistPointsUtil f;
            rc = formatted(call, f.parseCRLDistributionPoint(value, text), f);
            break;
        }
        case Ext::CrlDpUrl: {
            PCRLDistPointsUtil f;
            // The full display text is not wanted here, but the parse has to run because it fills
            // the URL list that getURLCount and getURL read.
            ByteString shown;
            rc = formatted(call, f.parseCRLDistributionPoint(value, &shown), f);
            if (rc != QXTK_OK) break;
            int count = f.getURLCount();
            // At most three URLs are returned. With five in the certificate the result is the
            // first three joined as "a|b|c", and no error tells the caller that two were left out.
            if (count > 3) count = 3;
            for (int i = 0; i < count; ++i) {
                if (i > 0) *text += "|";
                *text += f.getURL(i);
            }
            break;
        }
        // The key identifier needs no parsing beyond the reader's own, so its octets go straight
        // to text and this case has no failure of its own.
        case Ext::Ski: *text = value.bin2str(); break;
        case Ext::Aki: {
            PAuthKeyIdentUtil f;
            rc = formatted(call, f.parseAuthorityKeyIdentifer(value, text), f);
            break;
        }
        case Ext::San: {
            PSubAltNameUtil f;
            rc = formatted(call, f.parseSubjectAlternativeName(value, text), f);
            break;
        }
        case Ext::Ian: {
            PIssAltNameUtil f;
            rc = formatted(call, f.parseIssuerAlternativeName(value, text), f);
            break;
        }
        case Ext::Eku: {
            PExtKeyUsageUtil f;
            rc = formatted(call, f.parseExtKeyUsage(value, text), f);
            break;
        }
        case Ext::PolicyId: {
            // The identifiers come from the reader and not from value, which here has served only
            // to establish that the extension is present. Several policies are joined with ", " in
            // the order of their index.
            int count = 0;
            if (reader.getcertPolicyCNT(&count) != 0) return badCert(call, __LINE__, reader);
            for (int i = 0; i < count; ++i) {
                ByteString& oid = reader.getPolicyIdentifier(i);
                // The getter returns a reference and reports trouble through the error code alone,
                // so the code is checked before the text is used.
                if (reader.getErrorCode() != 0) return badCert(call, __LINE__, reader);
                if (i > 0) *text += ", ";
                *text += oid;
            }
            break;
        }
        case Ext::Policy: {
            PPolicyUtil f;
            // This formatter keeps its text inside itself, so it is fetched afterwards, and only
            // when the parse succeeded. The separator is the one extensionGetter took from the
            // caller's buffer.
            rc = formatted(call, f.parseCertificatePolicies(value, separator), f);
            if (rc == QXTK_OK) *text = f.getDisplayMessage();
            break;
        }
        case Ext::PolicyConstraints: {
            PPolicyConstraintsUtil f;
            rc = formatted(call, f.parsePolicyConstraints(value, text), f);
            break;
        }
        case Ext::Basic: {
            // The two fields are read one by one through the reader, and the raw value is not
            // used.
            bool ca = false;
            if (reader.getBasicConstraints_cA(&ca) != 0) return badCert(call, __LINE__, reader);
            int pathLen = 0;
            // A missing path length is a normal case and not an error, so three outcomes are kept
            // apart. A CA with limit 0 gives "CA : TRUE, PathLenConstraint : 0", one without a
            // limit gives "CA : TRUE", and a code other than 0 or 4096 fails with 1500.
            int prc = reader.getBasicConstraints_pathLenConstraint(&pathLen);
            if (prc == 0)
                text->format2K("CA : %s, PathLenConstraint : %d", ca ? "TRUE" : "FALSE", pathLen);
            else if (prc == kAbsent)
                *text = ca ? "CA : TRUE" : "CA : FALSE";
            else
                return badCert(call, __LINE__, reader);
            break;
        }
        case Ext::KeyUsage: {
            // Names joined with ", "; the size counts the separator behind
            // the last name as well.
            const unsigned char* bits = value.getBuffer();
            // An empty value yields an empty text and a needed size of 1, because both octet reads
            // are guarded by n.
            long n = value.getLength();
            int names = 0;
            // Bit 0x80 >> i selects name i. For an octet of 0x06, i = 5 and i = 6 match and give
            // "keyCertSign, crlSign", 20 characters, so the needed size is 20 + 1 + 2 = 23.
            for (int i = 0; i < 8 && n > 0; ++i) {
                if (!(bits[0] & (0x80 >> i))) continue;
                if (names++) *text += ", ";
                *text += kKeyUsageNames[i];
            }
            // The ninth usage is the top bit of a second octet, which is read only if the value
            // has one. It raises names too, so that "decipherOnly" on its own still asks for 12 +
            // 1 + 2 = 15 bytes.
            if (n > 1 && (bits[1] & 0x80)) {
                if (names++) *text += ", ";
                *text += "decipherOnly";
            }
            *needed = text->getLength() + 1 + (names ? 2 : 0);
            return QXTK_OK;
        }
    }
    *needed = text->getLength() + 1;
    return rc;
}

// The common body of the extension exports: check, read the raw extension, turn it into text, copy
// it out, log it. Nothing is written to buf before putText, so a failure at an earlier step leaves
// the caller's buffer as it was.
unsigned int extensionGetter(void* hCtx, Ext which, int bufLen, char* buf) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    // Without a context there is nowhere to store an error, so the code is returned directly and
    // no ApiCall is made.
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    const ExtRow& row = rowOf(which);
    ApiCall call(ctx, row.func, __FILE__, __LINE__);
    PCertUtil* reader = nullptr;
    unsigned int rc = begin(call, buf, row.nullName, &reader);
    if (rc != QXTK_OK) return rc;
    // The certificate-policies text takes its arc separator from a
    // one-character text in the buffer on entry.
    char separator = '.';
    // Only a text of exactly one character counts: "/" selects '/', while an empty text or "ab"
    // keeps '.'. bufLen must be at least 2 before buf[1] may be read. For this getter the caller
    // has to set the first two bytes, as they are input.
    if (which == Ext::Policy && bufLen >= 2 && buf[0] != '\0' && buf[1] == '\0') separator = buf[0];
    ByteString value;
    // The value is copied into a local, so later calls on the reader for the same extension do not
    // disturb it.
    rc = extensionValue(call, *reader, rawExtension(*reader, which), row.absent, &value);
    if (rc != QXTK_OK) return rc;
    ByteString text;
    long needed = 0;
    rc = extensionText(call, *reader, which, value, separator, &text, &needed);
    if (rc != QXTK_OK) return rc;
    rc = putText(call, __LINE__, text, needed, bufLen, buf, row.sizeName);
    if (rc != QXTK_OK) return rc;
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), row.label, static_cast<char*>(text));
    return call.finish(__LINE__);
}

// The DN texts.
enum class Name { Issuer, Subject, Uid };

// Issuer, subject and UID differ only in which name is read and whether it is cut down, so they
// share one body.
unsigned int nameGetter(void* hCtx, Name which, int bufLen, char* buf) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    // This table and the two after it are indexed by the numeric value of Name, so their entries
    // must stay in the order Issuer, Subject, Uid.
    static const char* const kFuncs[] = {"QXTK_CERT_GetIssuerName", "QXTK_CERT_GetSubjectName", "QXTK_CERT_GetUID"};
    static const char* const kNames[] = {"pszIssuerName", "pszSubjectName", "pszUID"};
    static const char* const kLabels[] = {"(OUT) Issuer = %s", "(OUT) Subject = %s", "(OUT) UID = %s"};
    const int k = static_cast<int>(which);
    ApiCall call(ctx, kFuncs[k], __FILE__, __LINE__);
    PCertUtil* reader = nullptr;
    unsigned int rc = begin(call, buf, kNames[k], &reader);
    if (rc != QXTK_OK) return rc;
    // Uid starts from the subject name, like Subject, and is cut down below. The error code is
    // checked before the text is used.
    ByteString text = which == Name::Issuer ? reader->getIssuerDN() : reader->getSubjectDN();
    if (reader->getErrorCode() != 0) return badCert(call, __LINE__, *reader);
    if (which == Name::Uid) {
        // The value of the first attribute: after the first '=' up to the
        // first ','.
        long eq = text.find("=");
        // For "cn=server1,ou=web" the '=' is at 2, so rest is the 14 characters "server1,ou=web";
        // its comma is at 7, and the result is "server1". A name without '=' gives an empty text,
        // which is returned as a success.
        ByteString rest = eq < 0 ? ByteString() : text.getSub(eq + 1, text.getLength() - eq - 1);
        long comma = rest.find(",");
        text = comma < 0 ? rest : rest.getSub(0, comma);
    }
    rc = putText(call, __LINE__, text, text.getLength() + 1, bufLen, buf, kNames[k]);
    if (rc != QXTK_OK) return rc;
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), kLabels[k], static_cast<char*>(text));
    return call.finish(__LINE__);
}

// Serial number and signature: as hex text or as bytes.
enum class Octets { Serial, Signature };

// Shared by the text and byte getters, so both forms of a field come from the same octets. *out is
// written only when the read succeeded.
unsigned int octetsOf(ApiCall& call, PCertUtil& reader, Octets which, ByteString* out) {
    ByteString& got = which == Octets::Serial ? reader.getSerialNumber(true) : reader.getCertSignatureValue();
    if (reader.getErrorCode() != 0) return badCert(call, __LINE__, reader);
    *out = got;
    return QXTK_OK;
}

// The text form, into a buffer whose size the caller states. The name is used both for a null
// pointer and for a short buffer.
unsigned int octetsText(void* hCtx, Octets which, int bufLen, char* buf) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    const bool serial = which == Octets::Serial;
    const char* name = serial ? "pszSerialNum" : "pszSignature";
    ApiCall call(ctx, serial ? "QXTK_CERT_GetSerialNum" : "QXTK_CERT_GetSignature", __FILE__, __LINE__);
    PCertUtil* reader = nullptr;
    unsigned int rc = begin(call, buf, name, &reader);
    if (rc != QXTK_OK) return rc;
    ByteString octets;
    rc = octetsOf(call, *reader, which, &octets);
    if (rc != QXTK_OK) return rc;
    ByteString text = octets.bin2str();
    rc = putText(call, __LINE__, text, text.getLength() + 1, bufLen, buf, name);
    if (rc != QXTK_OK) return rc;
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), serial ? "(OUT) SerialNum = %s" : "(OUT) Signature = %s",
        static_cast<char*>(text));
    return call.finish(__LINE__);
}

// The byte form. There is no size argument: the result is handed over through the BINSTR by
// setOutput, whose failure code is passed on.
unsigned int octetsBytes(void* hCtx, Octets which, BINSTR* out) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    const bool serial = which == Octets::Serial;
    const char* name = serial ? "pSerialNum" : "pSignature";
    ApiCall call(ctx, serial ? "QXTK_CERT_GetSerialNum2" : "QXTK_CERT_GetSignature2", __FILE__, __LINE__);
    PCertUtil* reader = nullptr;
    unsigned int rc = begin(call, out, name, &reader);
    if (rc != QXTK_OK) return rc;
    ByteString octets;
    rc = octetsOf(call, *reader, which, &octets);
    if (rc != QXTK_OK) return rc;
    rc = call.setOutput(__LINE__, octets, out, serial ? "serialNum" : "Signature");
    if (rc != QXTK_OK) return rc;
    Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &octets, serial ? "(OUT) SerialNum" : "(OUT) Signature");
    return call.finish(__LINE__);
}

// Formats in the process's local time zone, so the same certificate can give different texts on
// differently configured machines. It returns false when the time cannot be converted or when
// strftime reports 0, its result for a text that does not fit.
bool localText(long t, char* buf, size_t size, const char* format) {
    time_t tt = static_cast<time_t>(t);
    struct tm tmv;
    if (!localtime_r(&tt, &tmv)) return false;
    return std::strftime(buf, size, format, &tmv) != 0;
}

}  // namespace

// Reads the algorithm first and then picks the parser for the key or its parameters. It returns 0
// or 1 and stores nothing in the context; *chain is set only on failure. An unrecognised algorithm
// is a success with just oid filled in, so the caller must pass a freshly made shape.
int keyShape(ByteString& spki, KeyShape* shape, ByteString* chain) {
    PPublicKeyUtil keyUtil;
    if (keyUtil.parsePubKeyInfo(spki) != 0) {
        *chain = keyUtil.getErrorInfo();
        return 1;
    }
    ByteString params, key;
    keyUtil.getAlgrithm(&shape->oid, &params);
    keyUtil.getPubKey(&key);
    // A leading sign octet does not count.
    auto magnitude = [](const ByteString& v) {
        // A DER INTEGER gets a 0x00 in front when its top bit would otherwise make it negative. A
        // 2048-bit modulus thus arrives as 257 octets and counts as 256. The n > 1 test keeps a
        // lone zero octet at length 1.
        long n = v.getLength();
        return n > 1 && v.getBuffer()[0] == 0x00 ? n - 1 : n;
    };
    if (shape->oid == qx::oid::kRsaEncryption) {
        // The size comes from the modulus inside the key itself; the algorithm parameters are not
        // used for this type.
        ByteString modulus, exponent;
        if (keyUtil.parseRSAPubKey(key, &modulus, &exponent) != 0) {
            *chain = keyUtil.getErrorInfo();
            return 1;
        }
        shape->kind = KeyShape::kRsa;
        shape->octets = magnitude(modulus);
    } else if (shape->oid == qx::oid::kEcPublicKey || shape->oid == qx::oid::kEcPublicKeyNational) {
        // The curve is named in the algorithm parameters, so the key octets are not looked at.
        // Parameters that are not an object identifier make the call fail.
        ASN1ObjectIdentifier curve;
        if (curve.fromASN1Object(params) != 0) {
            *chain = curve.getErrorInfo();
            return 1;
        }
        shape->kind = KeyShape::kEc;
        // The ' ' argument fixes the form of the OID text that keyFamily compares with kCurves, so
        // the two have to change together.
        shape->curve = curve.getOID(' ');
    } else if (shape->oid == qx::oid::kKcdsa || shape->oid == qx::oid::kKcdsa1) {
        // Here the size is that of p, which stands in the algorithm parameters and not in the key.
        ByteString p, q, g;
        if (keyUtil.parseKCDSAParam(params, &p, &q, &g) != 0) {
            *chain = keyUtil.getErrorInfo();
            return 1;
        }
        shape->kind = KeyShape::kKcdsa;
        shape->octets = magnitude(p);
    }
    return 0;
}

// Setting the field to null after the delete lets this run again harmlessly and makes later
// getters report 1501. References obtained from the reader are dead after this call.
void releaseLoadedCert(QXTOOLKIT_CTX* ctx) {
    if (!ctx) return;
    delete static_cast<PCertUtil*>(ctx->pLoadedCert);
    ctx->pLoadedCert = nullptr;
}

// Checks the size, then writes exactly the text and its terminator; bytes of the buffer beyond
// that keep their content. needed must be at least the text length + 1, since the copy relies on
// that check alone. For "abc" needed is 4: with bufLen 3 the call stores 1005, names 4 in the
// message and writes nothing.
unsigned int putText(ApiCall& call, int line, const ByteString& text, long needed, int bufLen, char* buf,
                     const char* name) {
    if (needed > bufLen) {
        ByteString message;
        message.format2K(kMsgBufferShortNeed, name, static_cast<int>(needed));
        return call.fail(line, QXTK_ERR_BUFFER_TOO_SMALL, static_cast<char*>(message));
    }
    const long n = text.getLength();
    std::memset(buf, 0, static_cast<size_t>(n) + 1);
    if (n > 0) std::memcpy(buf, text.getBuffer(), static_cast<size_t>(n));
    return QXTK_OK;
}

}  // namespace qxtk

using qxtk::ApiCall;
using qxtk::context;
using qxtk::Log;

extern "C" {

// Replaces whatever certificate was loaded. A missing pCert is refused before the old one is
// released, so it stays loaded; once past that check, a failure leaves the context with no
// certificate.
unsigned int QXTK_CERT_Load(void* hCtx, BINSTR* pCert) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_Load", __FILE__, __LINE__);
    if (!qxtk::hasData(pCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgCertMissing);
    qxtk::releaseLoadedCert(ctx);
    qxtk::Logh2(ctx, "INFO", __FILE__, __LINE__, call.func(), pCert->data, pCert->length, "(IN) Cert");
    // The non-throwing form of new is used so that lack of memory becomes a stored error code;
    // this function is called through a C interface.
    PCertUtil* reader = new (std::nothrow) PCertUtil();
    if (!reader) {
        ByteString message;
        message.format2K(qxtk::kMsgNoMemory, "pCtx->pLoadedCert");
        return call.fail(__LINE__, QXTK_ERR_NO_MEMORY, static_cast<char*>(message));
    }
    // The context owns the reader from here on, even before the parse, so the failure path below
    // can free it through releaseLoadedCert.
    ctx->pLoadedCert = reader;
    ByteString cert(pCert->data, pCert->length);
    if (reader->parseCertificate(cert) != 0) {
        // The chain is copied out before the release, because the reader that holds it is
        // destroyed on the next line.
        ByteString chain = reader->getErrorInfo();
        qxtk::releaseLoadedCert(ctx);
        return call.failWith(__LINE__, QXTK_ERR_BAD_CERT, qxtk::kMsgBadCertificate, static_cast<char*>(chain));
    }
    return call.finish(__LINE__);
}

// Succeeds even when no certificate is loaded, so callers may use it for cleanup without checking
// first.
unsigned int QXTK_CERT_Unload(void* hCtx) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_Unload", __FILE__, __LINE__);
    qxtk::releaseLoadedCert(ctx);
    return call.finish(__LINE__);
}

unsigned int QXTK_CERT_GetVersion(void* hCtx, int* pVersion) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_GetVersion", __FILE__, __LINE__);
    PCertUtil* reader = nullptr;
    // begin sets the order of the checks: with no certificate loaded, a null pVersion still gives
    // 1501. Since it succeeded, reader is not null and the output may be written.
    unsigned int rc = qxtk::begin(call, pVersion, "pVersion", &reader);
    if (rc != QXTK_OK) return rc;
    *pVersion = reader->getVersion() + 1;
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) Version = %d", *pVersion);
    return call.finish(__LINE__);
}

// Gives the serial number as hex text, two characters an octet plus the terminator;
// QXTK_CERT_GetSerialNum2 gives the same octets as bytes.
unsigned int QXTK_CERT_GetSerialNum(void* hCtx, int bufLen, char* pszSerialNum) {
    return qxtk::octetsText(hCtx, qxtk::Octets::Serial, bufLen, pszSerialNum);
}

unsigned int QXTK_CERT_GetSerialNum2(void* hCtx, BINSTR* pSerialNum) {
    return qxtk::octetsBytes(hCtx, qxtk::Octets::Serial, pSerialNum);
}

unsigned int QXTK_CERT_GetSignature(void* hCtx, int bufLen, char* pszSignature) {
    return qxtk::octetsText(hCtx, qxtk::Octets::Signature, bufLen, pszSignature);
}

unsigned int QXTK_CERT_GetSignature2(void* hCtx, BINSTR* pSignature) {
    return qxtk::octetsBytes(hCtx, qxtk::Octets::Signature, pSignature);
}

unsigned int QXTK_CERT_GetSignatureAlgorithm(void* hCtx, int bufLen, char* pszSignAlg) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_GetSignatureAlgorithm", __FILE__, __LINE__);
    PCertUtil* reader = nullptr;
    unsigned int rc = qxtk::begin(call, pszSignAlg, "pszSignAlg", &reader);
    if (rc != QXTK_OK) return rc;
    ByteString name;
    // The name is delivered through the pointer, while success is judged by the reader's error
    // code on the next line.
    reader->getCertSignatureAlgorithmValue(&name);
    if (reader->getErrorCode() != 0) return qxtk::badCert(call, __LINE__, *reader);
    rc = qxtk::putText(call, __LINE__, name, name.getLength() + 1, bufLen, pszSignAlg, "pszSignAlg");
    if (rc != QXTK_OK) return rc;
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) SignAlg = %s", static_cast<char*>(name));
    return call.finish(__LINE__);
}

unsigned int QXTK_CERT_GetIssuerName(void* hCtx, int bufLen, char* pszIssuerName) {
    return qxtk::nameGetter(hCtx, qxtk::Name::Issuer, bufLen, pszIssuerName);
}

unsigned int QXTK_CERT_GetSubjectName(void* hCtx, int bufLen, char* pszSubjectName) {
    return qxtk::nameGetter(hCtx, qxtk::Name::Subject, bufLen, pszSubjectName);
}

// Returns only the value of the first attribute of the subject name, whatever that attribute's
// type is.
unsigned int QXTK_CERT_GetUID(void* hCtx, int bufLen, char* pszUID) {
    return qxtk::nameGetter(hCtx, qxtk::Name::Uid, bufLen, pszUID);
}

unsigned int QXTK_CERT_GetSubjectName_DERFormat(void* hCtx, BINSTR* pSubjectName) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_GetSubjectName_DERFormat", __FILE__, __LINE__);
    PCertUtil* reader = nullptr;
    unsigned int rc = qxtk::begin(call, pSubjectName, "pSubjectName", &reader);
    if (rc != QXTK_OK) return rc;
    // Takes the encoded name where QXTK_CERT_GetSubjectName returns its text form. The bytes are
    // copied into a local before they are handed out and logged.
    ByteString der = reader->getSubject();
    if (reader->getErrorCode() != 0) return qxtk::badCert(call, __LINE__, *reader);
    rc = call.setOutput(__LINE__, der, pSubjectName, "pSubjectName");
    if (rc != QXTK_OK) return rc;
    qxtk::Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &der, "(OUT) SubjectRDN");
    return call.finish(__LINE__);
}

unsigned int QXTK_CERT_GetValidity(void* hCtx, char* notBefore, char* notAfter) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_GetValidity", __FILE__, __LINE__);
    // begin covers a single output pointer, so the checks are written out here in the same order:
    // loaded first, then each of the two pointers.
    PCertUtil* reader = qxtk::loaded(ctx);
    if (!reader) return qxtk::notLoaded(call, __LINE__);
    if (!notBefore) return call.nullOutput(__LINE__, "notBefore");
    if (!notAfter) return call.nullOutput(__LINE__, "notAfter");
    // Both texts are formatted first, so a failure leaves both buffers as
    // they were.
    char before[20], after[20];
    static const char kFormat[] = "%Y-%m-%d %H:%M:%S";
    if (!qxtk::localText(reader->getValidityBefore(), before, sizeof before, kFormat) ||
        !qxtk::localText(reader->getValidityAfter(), after, sizeof after, kFormat))
        return call.fail(__LINE__, QXTK_ERR_BAD_CERT, qxtk::kMsgBadCertificate);
    std::memcpy(notBefore, before, sizeof before);
    std::memcpy(notAfter, after, sizeof after);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) Validity = %s ~ %s", notBefore, notAfter);
    return call.finish(__LINE__);
}

unsigned int QXTK_CERT_GetValidity2(void* hCtx, time_t* notBefore, time_t* notAfter) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_GetValidity2", __FILE__, __LINE__);
    PCertUtil* reader = qxtk::loaded(ctx);
    if (!reader) return qxtk::notLoaded(call, __LINE__);
    if (!notBefore) return call.nullOutput(__LINE__, "notBefore");
    if (!notAfter) return call.nullOutput(__LINE__, "notAfter");
    *notBefore = static_cast<time_t>(reader->getValidityBefore());
    *notAfter = static_cast<time_t>(reader->getValidityAfter());
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) Validity = %ld ~ %ld", static_cast<long>(*notBefore),
        static_cast<long>(*notAfter));
    return call.finish(__LINE__);
}

// Works on the certificate passed in and neither needs nor changes the loaded one. *pRemainDays is
// both input and output: it brings the warning threshold in days and receives the days left.
unsigned int QXTK_CERT_GetRemainDays(void* hCtx, BINSTR* pCert, int* pRemainDays) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_GetRemainDays", __FILE__, __LINE__);
    if (!qxtk::hasData(pCert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgRemainCertMissing);
    if (!pRemainDays) return call.nullOutput(__LINE__, "pRemainDays");
    // The caller must set the value before the call. A threshold of 0 or 1 never triggers the
    // warning below, because a certificate that has not expired has at least 1 day left.
    if (*pRemainDays < 0) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgRemainNegative);
    qxtk::Logh2(ctx, "INFO", __FILE__, __LINE__, call.func(), pCert->data, pCert->length, "(IN) Cert");
    ByteString cert(pCert->data, pCert->length);
    PCertUtil2 reader;
    long notAfter = 0;
    if (reader.getValidityNotAfter_value(cert, &notAfter) != 0) return qxtk::badCert(call, __LINE__, reader);
    const long long seconds = static_cast<long long>(notAfter) - static_cast<long long>(std::time(nullptr));
    // The second of expiry itself already counts as expired. *pRemainDays is not written in this
    // case and still holds the threshold.
    if (seconds < 1) return call.fail(__LINE__, QXTK_ERR_CV_EXPIRED, qxtk::kMsgCertExpired);
    // Rounds up, so a started day counts as whole: 1 second and 86400 seconds left both give 1,
    // and 86401 gives 2.
    const long long days = (seconds + 86399) / 86400;
    // The threshold is saved first because the next line overwrites it with the result.
    const int threshold = *pRemainDays;
    *pRemainDays = static_cast<int>(days);
    // The call returns an error code here although *pRemainDays already holds the valid count.
    // With 10 days left, a threshold of 30 ends here, while a threshold of 10 does not and
    // succeeds.
    if (days < threshold) {
        time_t t = static_cast<time_t>(notAfter);
        struct tm tmv;
        std::memset(&tmv, 0, sizeof tmv);
        localtime_r(&t, &tmv);
        // Stored without the export's name in front.
        return qxtk::failfBare(ctx, call.func(), __LINE__, QXTK_ERR_CV_VALIDITY, qxtk::kMsgCertExpiresSoon,
                               tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, static_cast<int>(days));
    }
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) RemainDays = %d", *pRemainDays);
    return call.finish(__LINE__);
}

unsigned int QXTK_CERT_GetPubKey(void* hCtx, int bufLen, char* alg, char* pszPubKey) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_GetPubKey", __FILE__, __LINE__);
    PCertUtil* reader = nullptr;
    unsigned int rc = qxtk::begin(call, pszPubKey, "pszPubKey", &reader);
    if (rc != QXTK_OK) return rc;
    // alg comes after the checks in begin, so a missing certificate or a null pszPubKey is
    // reported before a null alg.
    if (!alg) return call.nullOutput(__LINE__, "alg");
    ByteString name = reader->getSubjectPublicKeyAlgorithm(nullptr, nullptr);
    if (reader->getErrorCode() != 0) return qxtk::badCert(call, __LINE__, *reader);
    ByteString key = reader->getSubjectPublicKey();
    if (reader->getErrorCode() != 0) return qxtk::badCert(call, __LINE__, *reader);
    ByteString text = key.bin2str();
    const long needed = text.getLength() + 1;
    // The size is checked before alg is written.
    if (needed > bufLen) return qxtk::putText(call, __LINE__, text, needed, bufLen, pszPubKey, "pszPubKey");
    // The algorithm name goes into a buffer of fixed size, so alg must hold 50 bytes; bufLen
    // applies to pszPubKey alone.
    qxtk::putFixed(alg, 50, static_cast<char*>(name));
    // The result needs no check, because the size test above is the only way putText can fail.
    qxtk::putText(call, __LINE__, text, needed, bufLen, pszPubKey, "pszPubKey");
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) PubKey Alg = %s", alg);
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) PublicKey = %s", pszPubKey);
    return call.finish(__LINE__);
}

// Has two modes. With the mode word in alg, pPubKeyInfo is input and the loaded certificate is not
// used; otherwise the key info is taken from the loaded certificate and returned in pPubKeyInfo.
unsigned int QXTK_CERT_GetPubKey2(void* hCtx, char* alg, char* bits, BINSTR* pPubKeyInfo) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, "QXTK_CERT_GetPubKey2", __FILE__, __LINE__);
    // The pointers are checked before the certificate, unlike in begin, since whether a
    // certificate is needed is known only after alg has been read.
    if (!pPubKeyInfo) return call.nullOutput(__LINE__, "pPubKeyInfo");
    if (!alg) return call.nullOutput(__LINE__, "alg");
    if (!bits) return call.nullOutput(__LINE__, "bits");
    // alg is the caller's output buffer: it is read only up to its first
    // byte that differs from the mode word, never as a whole string.
    bool given = true;
    // sizeof counts the terminator too, so a longer text that merely starts with the mode word
    // does not match. The loop stops as soon as given turns false. The caller must set alg[0] in
    // either mode.
    for (size_t i = 0; i < sizeof qxtk::kGetPubKeyInfo && given; ++i) given = alg[i] == qxtk::kGetPubKeyInfo[i];
    ByteString spki;
    if (given) {
        // Only this mode requires data in pPubKeyInfo; in the other it is purely an output.
        if (!qxtk::hasData(pPubKeyInfo)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, qxtk::kMsgVerifyKeyMissing);
        spki.setBuffer(pPubKeyInfo->data, pPubKeyInfo->length);
    } else {
        PCertUtil* reader = qxtk::loaded(ctx);
        if (!reader) return qxtk::notLoaded(call, __LINE__);
        spki = reader->getSubjectPublicKeyInfo();
        if (reader->getErrorCode() != 0) return qxtk::badCert(call, __LINE__, *reader);
    }
    const char* family = nullptr;
    const char* size = nullptr;
    unsigned int rc = qxtk::keyFamily(call, spki, &family, &size);
    if (rc != QXTK_OK) return rc;
    // The sizes are fixed by contract: alg must hold 50 bytes and bits 20. This overwrites the
    // mode word, so a caller that repeats the call in that mode has to set alg again.
    qxtk::putFixed(alg, 50, family);
    qxtk::putFixed(bits, 20, size);
    // In the mode-word case pPubKeyInfo keeps the caller's own data. If handing out the key info
    // fails, alg and bits have already been filled.
    if (!given) {
        rc = call.setOutput(__LINE__, spki, pPubKeyInfo, "PubKeyInfo");
        if (rc != QXTK_OK) return rc;
    }
    Log(ctx, "INFO", __FILE__, __LINE__, call.func(), "(OUT) PubKey Alg = %s (%sbits)", alg, bits);
    qxtk::Logh(ctx, "INFO", __FILE__, __LINE__, call.func(), &spki, "(OUT) PublicKey");
    return call.finish(__LINE__);
}

// This and the exports after it only choose an Ext value; the matching kExtRows row supplies the
// function name and messages, and extensionGetter does the work.
unsigned int QXTK_CERT_GetAIA(void* hCtx, int bufLen, char* pszAIA) {
    return qxtk::extensionGetter(hCtx, qxtk::Ext::Aia, bufLen, pszAIA);
}

unsigned int QXTK_CERT_GetCRLDP(void* hCtx, int bufLen, char* pszCRLDP) {
    return qxtk::extensionGetter(hCtx, qxtk::Ext::CrlDp, bufLen, pszCRLDP);
}

// Reads the same extension as QXTK_CERT_GetCRLDP but returns only URLs, at most three, separated
// by "|".
unsigned int QXTK_CERT_GetCRLDP_URL(void* hCtx, int bufLen, char* pszCRLDPUrl) {
    return qxtk::extensionGetter(hCtx, qxtk::Ext::CrlDpUrl, bufLen, pszCRLDPUrl);
}

unsigned int QXTK_CERT_GetSubKeyID(void* hCtx, int bufLen, char* pszSKI) {
    return qxtk::extensionGetter(hCtx, qxtk::Ext::Ski, bufLen, pszSKI);
}

unsigned int QXTK_CERT_GetAuthKeyID(void* hCtx, int bufLen, char* pszAKI) {
    return qxtk::extensionGetter(hCtx, qxtk::Ext::Aki, bufLen, pszAKI);
}

unsigned int QXTK_CERT_GetSubjectAltName(void* hCtx, int bufLen, char* pszSubAltName) {
    return qxtk::extensionGetter(hCtx, qxtk::Ext::San, bufLen, pszSubAltName);
}

unsigned int QXTK_CERT_GetIssuerAltName(void* hCtx, int bufLen, char* pszIssAltName) {
    return qxtk::extensionGetter(hCtx, qxtk::Ext::Ian, bufLen, pszIssAltName);
}

unsigned int QXTK_CERT_GetExtKeyUsage(void* hCtx, int bufLen, char* pszExtKeyUsage) {
    return qxtk::extensionGetter(hCtx, qxtk::Ext::Eku, bufLen, pszExtKeyUsage);
}

// Returns the policy identifiers alone, joined with ", ", where QXTK_CERT_GetCertPolicy formats
// the whole extension.
unsigned int QXTK_CERT_GetCertPolicy_PolicyID(void* hCtx, int bufLen, char* pszPolicyID) {
    return qxtk::extensionGetter(hCtx, qxtk::Ext::PolicyId, bufLen, pszPolicyID);
}

// pszCertPolicy is also read on entry: a one-character text in it chooses the separator between
// the arcs.
unsigned int QXTK_CERT_GetCertPolicy(void* hCtx, int bufLen, char* pszCertPolicy) {
    return qxtk::extensionGetter(hCtx, qxtk::Ext::Policy, bufLen, pszCertPolicy);
}

unsigned int QXTK_CERT_GetPolicyConstraints(void* hCtx, int bufLen, char* pszPolicyConstraints) {
    return qxtk::extensionGetter(hCtx, qxtk::Ext::PolicyConstraints, bufLen, pszPolicyConstraints);
}

unsigned int QXTK_CERT_GetBasicConstraints(void* hCtx, int bufLen, char* pszBasicConstraints) {
    return qxtk::extensionGetter(hCtx, qxtk::Ext::Basic, bufLen, pszBasicConstraints);
}

// Needs two bytes more than the text and its terminator when a usage is set: "crlSign" has 7
// characters but requires a bufLen of 10.
unsigned int QXTK_CERT_GetKeyUsage(void* hCtx, int bufLen, char* pszKeyUsage) {
    return qxtk::extensionGetter(hCtx, qxtk::Ext::KeyUsage, bufLen, pszKeyUsage);
}

}  // extern "C"
