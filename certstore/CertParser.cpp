/*
 * Fills one certificate record from its encoded certificate and decides whether the load options
 * let it onto the list. For a disk medium the files named in the record are read first; for the
 * memory medium the bytes must already be in the record. The certificate is then loaded into the
 * binding, and the field calls query it one after another through a shared text buffer, so each
 * result is copied out before the next call. The result is 0 for a record to keep, 1502 for one
 * the options leave out, and otherwise an error, mostly 1122.
 */
#include "CertParser.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "QXAPIWrap.h"
#include "SecureWipe.h"

namespace {

// The toolkit and utility calls take char*; use this cast just for arguments they read, since a
// literal must not be written to.
char* txt(const char* s) { return const_cast<char*>(s); }

// Copies a text into a record field, at most the field size less one, with
// its terminator. The record was cleared before the parse, so the bytes after
// the terminator are zero unless an earlier, longer text of the same field
// left them (only the issuer name is set twice).
template <size_t N>
void setField(char (&field)[N], const char* text) {
    size_t n = text ? strnlen(text, N - 1) : 0;
    if (n) std::memcpy(field, text, n);
    field[n] = 0;
}

// The work state of one parse: the byte strings of the binding, released
// (and so wiped by the toolkit) on every path, and the loaded certificate.
class ParseRun {
public:
    // Each byte string is cleared before its create call, so the destructor can tell by data
    // whether there is something to release, even if a create call fails.
    ParseRun(const CCertParser::Context& ctx, tagCERTINFO* rec) : ctx_(ctx), rec_(rec) {
        for (BINSTR& b : bins_) {
            b.data = nullptr;
            b.length = 0;
            QX_BINSTR_Create(ctx_.binding, &b);
        }
    }
    ~ParseRun() {
        // The unload depends on loaded_, because a run can end before CertLoad has succeeded and
        // then has no certificate of its own to unload.
        if (loaded_) CertUnLoad(ctx_.binding);
        for (BINSTR& b : bins_)
            if (b.data) QX_BINSTR_Delete(ctx_.binding, &b);
        secureWipe(text_, sizeof text_);
    }
    ParseRun(const ParseRun&) = delete;
    ParseRun& operator=(const ParseRun&) = delete;

    int Run();

private:
    // Slots of bins_: the four files, the public key returned by CertGetPubKeyInfo, and in kSpare
    // the certificate bytes handed to CertLoad. kCount must stay last, as it sizes the array.
    enum { kSignCert, kKmCert, kSignKey, kKmKey, kPubKey, kSpare, kCount };

    void Log(const char* label, const char* call, int code, const char* message) {
        if (!ctx_.logPath || !ctx_.logPath[0]) return;
        ctx_.util->SetLogInfo(txt(ctx_.logPath), txt(ctx_.function), txt(label), txt(call), code, txt(message));
    }
    // The binding's last error text into the loader's buffer.
    void FetchError() {
        char buf[2048];
        std::memset(buf, 0, sizeof buf);
        // The loader's text is replaced only when the binding delivers one; otherwise it keeps
        // what it held.
        if (QX_GetErrInfo(ctx_.binding, sizeof buf, buf) == 0 && ctx_.errInfo) {
            buf[sizeof buf - 1] = 0;
            *ctx_.errInfo = buf;
        }
    }
    // The toolkit's own code goes to the log only; the caller gets 1122 whatever the call
    // returned. The error text must be fetched before logging, since the log line quotes it.
    int Fail(const char* call, int code) {
        FetchError();
        const char* msg = (ctx_.errInfo && ctx_.errInfo->m_pData) ? ctx_.errInfo->m_pData : "";
        Log(ctx_.memoryMedium ? "ERR_PARSINGCERT" : "", call, code, msg);
        return 1122;
    }
    // A file longer than the 4096 bytes of its record field.
    int FailTooLarge(const char* call) {
        // The read itself succeeded here, so the binding has no matching error text and a fixed
        // one is set.
        if (ctx_.errInfo) *ctx_.errInfo = txt("file larger than 4096 bytes");
        Log(ctx_.memoryMedium ? "ERR_PARSINGCERT" : "", call, 1122, "file larger than 4096 bytes");
        return 1122;
    }
    // Reads a file into bins_[slot]; false when it cannot be read or does
    // not fit a 4096-byte record field.
    bool ReadFile(const char* path, int slot, int* code, bool* tooLarge = nullptr) {
        // Cleared first so that a failed read and an oversized file stay distinguishable. A file
        // of 4096 bytes passes; one of 4097 sets tooLarge and code 1122.
        if (tooLarge) *tooLarge = false;
        *code = MediaDiskReadFile(ctx_.binding, txt(path), &bins_[slot]);
        if (*code != 0) return false;
        if (bins_[slot].length > 4096 || bins_[slot].length < 0) {
            if (tooLarge) *tooLarge = true;
            *code = 1122;
            return false;
        }
        return true;
    }
    static void Store(unsigned char* field, int& length, const BINSTR& b) {
        // An empty byte string leaves field and length untouched, so in a cleared record the
        // length stays 0.
        if (b.data && b.length > 0 && b.length <= 4096) {
            std::memcpy(field, b.data, static_cast<size_t>(b.length));
            length = b.length;
        }
    }
    // The text buffer of a field call, emptied first; every copy out of it
    // stops within the buffer (setField reads at most its field size less
    // one, and no field is larger than the buffer).
    char* Text() {
        text_[0] = 0;
        text_[sizeof text_ - 1] = 0;
        return text_;
    }

    int ReadFiles();
    int Filters();

    const CCertParser::Context& ctx_;
    tagCERTINFO* rec_;
    BINSTR bins_[kCount];
    bool loaded_ = false;
    char text_[2048] = {};
};

// The signing certificate and key are both required, and neither is stored before both have been
// read. The key-management pair is required only for load type 2.
int ParseRun::ReadFiles() {
    int code = 0;
    bool tooLarge = false;
    if (!ReadFile(rec_->szSignCertPath, kSignCert, &code, &tooLarge))
        return tooLarge ? FailTooLarge("MediaDiskReadFil()") : Fail("MediaDiskReadFil()", code);
    if (!ReadFile(rec_->szSignPriKeyPath, kSignKey, &code, &tooLarge))
        return tooLarge ? FailTooLarge("MediaDiskReadFile()") : Fail("MediaDiskReadFile()", code);
    Store(rec_->bySignCert, rec_->nSignCertLen, bins_[kSignCert]);
    Store(rec_->byEncSignPriKey, rec_->nEncSignPriKeyLen, bins_[kSignKey]);

    bool both = rec_->szKmCertPath[0] && rec_->szKmPriKeyPath[0];
    if (ctx_.options->nLoadType == 2) {
        // For load type 2 a missing, unreadable or oversized key-management file leaves the pair
        // out with 1502 and no error text, rather than failing with 1122.
        if (!both) return 1502;
        if (!ReadFile(rec_->szKmCertPath, kKmCert, &code) || !ReadFile(rec_->szKmPriKeyPath, kKmKey, &code))
            return 1502;
    } else if (both) {
        // A key-management file that cannot be read leaves its fields empty;
        // one too large for its field keeps the pair off the list.
        bool certRead = ReadFile(rec_->szKmCertPath, kKmCert, &code, &tooLarge);
        if (tooLarge) return FailTooLarge("MediaDiskReadFile()");
        bool keyRead = ReadFile(rec_->szKmPriKeyPath, kKmKey, &code, &tooLarge);
        if (tooLarge) return FailTooLarge("MediaDiskReadFile()");
        // Only the length is cleared, which makes Store skip the slot. data must stay, because the
        // destructor needs it to release the byte string.
        if (!certRead) bins_[kKmCert].length = 0;
        if (!keyRead) bins_[kKmKey].length = 0;
    }
    Store(rec_->byKmCert, rec_->nKmCertLen, bins_[kKmCert]);
    Store(rec_->byEncKmPriKey, rec_->nEncKmPriKeyLen, bins_[kKmKey]);
    return 0;
}

// The order matters: the filters need the serial number and subject, the policy check needs the
// policy ID, and the validity check needs the key length, policy ID and both dates. An early
// return leaves the record partly filled, so its contents count only when the result is 0.
int ParseRun::Run() {
    rec_->nMediaType = ctx_.mediaType;
    int rc;
    if (!ctx_.memoryMedium) {
        rc = ReadFiles();
        if (rc != 0) return rc;
    }
    // This covers both media: a memory record without certificate bytes and a disk file that was
    // empty.
    if (rec_->nSignCertLen < 1) return Fail("CertLoad()", 1122);
    rc = QX_BINSTR_SetData(ctx_.binding, rec_->bySignCert, rec_->nSignCertLen, &bins_[kSpare]);
    if (rc != 0) return Fail("CertLoad()", rc);
    rc = CertLoad(ctx_.binding, &bins_[kSpare]);
    if (rc != 0) return Fail("CertLoad()", rc);
    // Set only after CertLoad succeeded; from here on each return unloads the certificate through
    // the destructor.
    loaded_ = true;

    rc = CertGetVersion(ctx_.binding, sizeof text_, Text());
    // A version of "3" is stored as "V3". On a disk medium a failed version call is tolerated and
    // the field stays empty.
    if (rc == 0) {
        char version[64];
        std::snprintf(version, sizeof version, "V%.60s", text_);
        setField(rec_->szVersion, version);
    } else if (ctx_.memoryMedium) {
        return Fail("CertGetVersion()", rc);
    }
    if ((rc = CertGetSerialNum(ctx_.binding, sizeof text_, Text())) != 0) return Fail("CertGetSerialNum()", rc);
    setField(rec_->szSerialNumber, text_);
    if ((rc = CertGetSignatureAlgorithm(ctx_.binding, sizeof text_, Text())) != 0)
        return Fail("CertGetSignatureAlgorithm()", rc);
    setField(rec_->szSignatureAlgorithm, text_);
    if ((rc = CertGetSubjectName(ctx_.binding, sizeof text_, Text())) != 0) return Fail("CertGetSubjectName()", rc);
    setField(rec_->szSubjectDN, text_);

    // Filtering starts as soon as the subject and serial number are known, so a certificate that
    // is left out costs none of the calls below.
    rc = Filters();
    if (rc != 0) return rc;

    if ((rc = CertGetUID(ctx_.binding, sizeof text_, Text())) != 0) return Fail("CertGetUID()", rc);
    setField(rec_->szUID, text_);

    char alg[50];
    char keyLength[20];
    std::memset(alg, 0, sizeof alg);
    std::memset(keyLength, 0, sizeof keyLength);
    rc = CertGetPubKeyInfo(ctx_.binding, alg, keyLength, sizeof text_, Text(), &bins_[kPubKey]);
    if (rc != 0) return Fail("CertGetPubKeyInfo()", rc);
    alg[sizeof alg - 1] = 0;
    keyLength[sizeof keyLength - 1] = 0;
    setField(rec_->szPublicKey, text_);
    setField(rec_->szPublicKeyLength, keyLength);
    setField(rec_->szPublicKeyAlgorithm, alg);

    if ((rc = CertGetKeyUsage(ctx_.binding, sizeof text_, Text())) != 0) return Fail("CertGetKeyUsage()", rc);
    setField(rec_->szKeyUsage, text_);
    if ((rc = CertGetCRLDP(ctx_.binding, sizeof text_, Text())) != 0) return Fail("CertGetCRLDP()", rc);
    setField(rec_->szCRLDP, text_);
    if ((rc = CertGetIssuerName(ctx_.binding, sizeof text_, Text())) != 0) return Fail("CertGetIssuerName()", rc);
    setField(rec_->szIssuerDN, text_);

    // Issuer names: the CN, then the display name of the last matching entry.
    char cn[1024];
    std::memset(cn, 0, sizeof cn);
    ctx_.util->GetCNString(rec_->szIssuerDN, sizeof cn, cn);
    cn[sizeof cn - 1] = 0;
    setField(rec_->szIssuerCN, cn);
    if (rec_->szIssuerCN[0] || ctx_.memoryMedium) setField(rec_->szIssuerName, rec_->szIssuerCN);
    // There is no break, so a later entry with the same CN overrides an earlier one; case is
    // ignored. Blank entries left by an incomplete issuer file match only an empty CN.
    for (int i = 0; ctx_.issuerNames && i < ctx_.issuerCount; ++i)
        if (strncasecmp(ctx_.issuerNames[i][0], rec_->szIssuerCN, 1024) == 0)
            setField(rec_->szIssuerName, ctx_.issuerNames[i][1]);

    if ((rc = CertGetCertPolicy(ctx_.binding, sizeof text_, Text())) != 0) return Fail("CertGetCertPolicy()", rc);
    setField(rec_->szCertPolicy, text_);
    // For the memory medium the toolkit's code is returned as it is, without log line or error
    // text, so callers must treat any nonzero result as failure, not just 1122. The validity call
    // below does the same.
    if ((rc = CertGetPolicyID(ctx_.binding, sizeof text_, Text())) != 0)
        return ctx_.memoryMedium ? rc : Fail("CertGetPolicyID()", rc);
    setField(rec_->szPolicyID, text_);
    ctx_.util->MakeCommonPolicyID(rec_);

    // Without a policy list the check is skipped and each policy passes.
    if (ctx_.policyIDs && ctx_.policyIDCount > 0 &&
        !ctx_.util->CheckPolicyID(rec_->szPolicyID, const_cast<tagSETOID*>(ctx_.policyIDs), ctx_.policyIDCount)) {
        Log("", "CheckPolicyID() check pass", 0, "");
        return 1502;
    }
    // A policy without a known name is shown by its OID text instead.
    if (!ctx_.util->GetPolicyName(rec_->szPolicyID, const_cast<tagPOLICYID*>(ctx_.policyNames),
                                  ctx_.policyNameCount, rec_->szPolicyName))
        setField(rec_->szPolicyName, rec_->szPolicyID);

    if ((rc = CertGetAuthKeyID(ctx_.binding, sizeof text_, Text())) != 0) return Fail("CertGetAuthKeyID()", rc);
    setField(rec_->szAuthKeyID, text_);
    if ((rc = CertGetSubKeyID(ctx_.binding, sizeof text_, Text())) != 0) return Fail("CertGetSubKeyID()", rc);
    setField(rec_->szSubjectKeyID, text_);
    // The alternative name and the AIA are optional: if a call fails, the field stays empty and
    // the parse goes on.
    if (CertGetSubjectAltName(ctx_.binding, sizeof text_, Text()) == 0) setField(rec_->szSubjectAltName, text_);
    if (CertGetAIA(ctx_.binding, sizeof text_, Text()) == 0) setField(rec_->szAIA, text_);

    char from[40];
    char to[40];
    std::memset(from, 0, sizeof from);
    std::memset(to, 0, sizeof to);
    rc = CertGetValidity(ctx_.binding, sizeof from, from, sizeof to, to);
    if (rc != 0) return ctx_.memoryMedium ? rc : Fail("CertGetValidity()", rc);
    from[sizeof from - 1] = 0;
    to[sizeof to - 1] = 0;
    setField(rec_->szValidFrom, from);
    setField(rec_->szValidTo, to);

    // The mode selects the set of state codes: 0 to 2 when true, 3 to 5 when false. Disk media use
    // false; the memory medium uses true unless the key length reads "2048 Bits". An expired
    // certificate thus gets 5 from disk, but 2 from memory with a 1024-bit key.
    bool mode = false;
    if (ctx_.memoryMedium) mode = strcasecmp(rec_->szPublicKeyLength, "2048 Bits") != 0;
    rc = ctx_.util->GetValidity(mode, rec_->nPKIType, rec_->szPolicyID, rec_->szValidFrom, rec_->szValidTo,
                                sizeof rec_->szValidFromDate, rec_->szValidFromDate, sizeof rec_->szValidToDate,
                                rec_->szValidToDate, &rec_->nRemainDays, &rec_->nValidityState);
    rec_->szValidFromDate[sizeof rec_->szValidFromDate - 1] = 0;
    rec_->szValidToDate[sizeof rec_->szValidToDate - 1] = 0;
    if (rc != 0) {
        Log(ctx_.memoryMedium ? "ERR_PARSINGCERT" : "", "GetValidity() check err", rc, "");
        return 1122;
    }
    // Both expired codes, one for each mode, fold into a single flag, so the option below need not
    // know the mode.
    rec_->nExpired = (rec_->nValidityState == 5 || rec_->nValidityState == 2) ? 1 : 0;
    if (ctx_.options->bHideExpired && rec_->nExpired == 1) return 1502;
    return 0;
}

// Each filter that is set must match, and an empty filter text lets the certificate through. Only
// the memory medium checks the PKI domain here, deriving it from the organisation in the subject.
int ParseRun::Filters() {
    const tagLOADCERTOPT& opt = *ctx_.options;
    if (ctx_.memoryMedium) {
        char organisation[260];
        std::memset(organisation, 0, sizeof organisation);
        ctx_.util->GetOString(rec_->szSubjectDN, sizeof organisation, organisation);
        organisation[sizeof organisation - 1] = 0;
        int domain = 0;
        ctx_.util->GetCertCAType(organisation, &domain);
        // The domains are bits: a mask of 3 admits domains 1 and 2, while domain 4 gives 3 & 4 = 0
        // and is left out. A domain that stayed 0 matches no mask.
        if ((opt.nPKITypeMask & domain) == 0) {
            Log("not include Type", "Check DN pass", 0, "");
            return 1502;
        }
    }
    if (opt.szSubjectDNFilter[0]) {
        // The UTF-8 form is at most half as long again as the subject text.
        size_t dnLength = strnlen(rec_->szSubjectDN, sizeof rec_->szSubjectDN - 1);
        // A subject of 10 bytes gets 10 * 3 / 2 + 16 = 31 bytes. The length passed on is one less,
        // which keeps room for the terminator set below.
        std::vector<char> converted(dnLength * 3 / 2 + 16, 0);
        int length = static_cast<int>(converted.size()) - 1;
        bool same = false;
        // same stays false if the conversion fails or reports a length outside the buffer, so such
        // a certificate is left out rather than let through.
        if (ctx_.util->UTF8ToMultibyte(rec_->szSubjectDN, converted.data(), &length) == 0 && length >= 0 &&
            static_cast<size_t>(length) < converted.size()) {
            converted[static_cast<size_t>(length)] = 0;
            size_t filterLength = strnlen(opt.szSubjectDNFilter, sizeof opt.szSubjectDNFilter - 1);
            // The lengths must be equal as well, because strncasecmp over the filter length alone
            // would also accept a subject that merely begins with the filter.
            same = filterLength == static_cast<size_t>(length) &&
                   strncasecmp(converted.data(), opt.szSubjectDNFilter, filterLength) == 0;
        }
        if (!same) {
            if (ctx_.errInfo) *ctx_.errInfo = txt("DN Check pass");
            Log("ERR_PASS", "DN Check pass", 0, "");
            return 1502;
        }
    }
    // The serial numbers must agree in full apart from case, since the comparison includes the
    // terminator of the shorter text.
    if (opt.szSerialFilter[0] &&
        strncasecmp(opt.szSerialFilter, rec_->szSerialNumber, sizeof opt.szSerialFilter) != 0) {
        if (!ctx_.memoryMedium && ctx_.errInfo) *ctx_.errInfo = txt("Check SerialNumber pass");
        Log("ERR_PASS", "Check SerialNumber pass", 0, "");
        return 1502;
    }
    return 0;
}

}  // namespace

// A missing argument returns 1122 without a log line, before any byte string is created. The run
// is a local object, so its destructor releases the toolkit resources before the caller sees the
// result.
int CCertParser::Parse(const Context& ctx, tagCERTINFO* rec) {
    if (!rec || !ctx.binding || !ctx.util || !ctx.options) return 1122;
    ParseRun run(ctx, rec);
    return run.Run();
}
