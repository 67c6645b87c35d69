// Certificate selection through the certificate manager's dialog: the
// dialog's records filled from the properties and the scope, its result
// copied into the selection record, the memory certificate and key, and
// what the selection yields (certificate fields, VID check, key random).
#include "KestrovanProcessInterface.h"

#include <dlfcn.h>
#include <strings.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "ContextBlocks.h"
#include "ContextText.h"
#include "CryptoProcAPI.h"
#include "KestrovanProcessAPI.h"
#include "ProcessCodes.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"
#include "SelectCertRecords.h"
#include "ToolkitBytes.h"

using namespace kvp;
using namespace ProcessCode;

namespace {

// Runs the certificate dialog, found by name in the running process, and turns its answer into
// outputs for the caller and a lasting selection record. Input records are filled from the page's
// fields, optionally with a certificate and key held in memory, whose key is decrypted just for
// the dialog. The copied selection is marked with the current scope and time, and later queries,
// the VID check and the sealing of the key random work from that record alone. The VID random
// stays encrypted in it and is decrypted only for the length of one operation.
typedef int (*ShowUserCertFn)(int, char**, tagINITOPT*, tagLOADSELECTCERTOPTION*, void*, tagEXTRAOPTION*,
                              tagSELCERTINFO*);

// A page's logo data reaches the window whole, with its terminator.
static_assert(KVP_MAX_LOGO_DATA + 1 == sizeof(tagEXTRAOPTION::szLogoData), "the logo bound is the window's record");

}  // namespace

// Looks up one field of the selection by name, ignoring case. The output is emptied first, so an
// unknown name, a selection from another scope and an empty field all give an empty result.
void CKestrovanProcessInterface::GetCertInfo(const char* key, CBinary& out) {
    out.zeroEmpty();
    DropExpired();
    // The selection belongs to the scope that confirmed it.
    if (!key || !SelectionInScope()) return;
    struct Field {
        const char* key;
        const char* value;
        size_t width;
    };
    const tagSELCERTDETAIL& d = m_selCertDetail;
    const Field fields[] = {
        {"serial_no", d.szSerialNo, sizeof d.szSerialNo},
        {"issuer_dn", d.szIssuerDN, sizeof d.szIssuerDN},
        {"subject_dn", d.szSubjectDN, sizeof d.szSubjectDN},
        {"policy_oid", d.szPolicyOID, sizeof d.szPolicyOID},
        {"date_not_before", d.szNotBefore, sizeof d.szNotBefore},
        {"date_not_after", d.szNotAfter, sizeof d.szNotAfter},
        {"enc_cert", d.szEncCertB64, sizeof d.szEncCertB64},
    };
    for (const Field& f : fields) {
        if (strcasecmp(f.key, key) != 0) continue;
        // Bounded by the field's width, so a field filled to its last byte without a terminator is
        // not read past its end.
        const size_t n = strnlen(f.value, f.width);
        if (n) out.set(const_cast<char*>(f.value), static_cast<int>(n));
        return;
    }
}

int CKestrovanProcessInterface::RunDialog(void* initOpt, void* loadOpt, void* reserved, void* extraOpt,
                                          void* selInfo) {
    // Looked up again on each call among the symbols visible to the whole process, so the library
    // providing the dialog must have been loaded with its symbols global before this runs.
    ShowUserCertFn fn = reinterpret_cast<ShowUserCertFn>(dlsym(RTLD_DEFAULT, "ShowUserCert"));
    if (!fn) return kNoEntryPoint;
    return fn(m_nArgc, m_ppArgv, static_cast<tagINITOPT*>(initOpt), static_cast<tagLOADSELECTCERTOPTION*>(loadOpt),
              reserved, static_cast<tagEXTRAOPTION*>(extraOpt), static_cast<tagSELCERTINFO*>(selInfo));
}

// Fills the memory part of the dialog's options from the pair held for this scope. The record then
// contains the private key in clear, and the caller must wipe it after the dialog: SelectCert does
// so through its guard, ShowCert explicitly.
int CKestrovanProcessInterface::PutMemoryCert(void* loadOpt) {
    tagLOADSELECTCERTOPTION* opt = static_cast<tagLOADSELECTCERTOPTION*>(loadOpt);
    if (!MemoryCertUsable()) return kNoSession;
    CBinary key;
    // The limit is tested on the decrypted length, because that is what gets copied; the protected
    // text is longer. Both lengths are tested before opt is touched.
    if (DecryptSessionKey(m_binMemPriKey, &key) != 0 || key.m_nLength > kMaxMemoryBytes ||
        m_binMemCert.m_nLength > kMaxMemoryBytes) {
        key.zeroEmpty();
        return kNoSession;
    }
    opt->bMemoryCert = 1;
    memcpy(opt->szMemCert, m_binMemCert.m_pData, static_cast<size_t>(m_binMemCert.m_nLength));
    opt->nMemCertLen = m_binMemCert.m_nLength;
    memcpy(opt->szMemPriKey, key.m_pData, static_cast<size_t>(key.m_nLength));
    opt->nMemPriKeyLen = key.m_nLength;
    key.zeroEmpty();
    return 0;
}

// Fills the records, runs the dialog, hands out what it returned and stores the selection. Outputs
// may be null when the caller does not want them. They are filled before the selection is stored,
// so they can hold data even when the returned status is not zero.
int CKestrovanProcessInterface::SelectCert(bool memoryCert, CBinary* signCert, CBinary* signKey, CBinary* kmCert,
                                           CBinary* kmKey, CBinary* vidRandom) {
    m_nStatus = 0;
    DropExpired();
    // The records are large (the logo alone is 200,000 bytes): on the heap,
    // zeroed, and wiped before release since they carry keys.
    std::unique_ptr<tagINITOPT> init(new (std::nothrow) tagINITOPT());
    std::unique_ptr<tagLOADSELECTCERTOPTION> load(new (std::nothrow) tagLOADSELECTCERTOPTION());
    std::unique_ptr<tagEXTRAOPTION> extra(new (std::nothrow) tagEXTRAOPTION());
    std::unique_ptr<tagSELCERTINFO> info(new (std::nothrow) tagSELCERTINFO());
    std::unique_ptr<tagREQUESTORIGIN> origin(new (std::nothrow) tagREQUESTORIGIN());
    if (!init || !load || !extra || !info || !origin) return Fail(kAllocFailed);
    struct Wipe {
        tagLOADSELECTCERTOPTION* load;
        tagSELCERTINFO* info;
        ~Wipe() {
            secureWipe(load, sizeof *load);
            secureWipe(info, sizeof *info);
        }
    } wipe{load.get(), info.get()};

    CopyText(init->szInstallPath, sizeof init->szInstallPath, m_szInstallPath, sizeof m_szInstallPath);
    init->nLanguage = m_nLanguageType;
    load->nLoadCAType = m_nLoadCAType;
    // An encryption certificate login overrides the page's own load type.
    load->nLoadType = m_bEncCertLogin ? 2 : m_nLoadType;
    load->nLoadOption = m_nExpiredHide;
    CopyBin(load->szSubjectDN, sizeof load->szSubjectDN, m_binSubjectDN);
    CopyBin(load->szPolicyOIDs, sizeof load->szPolicyOIDs, m_binValidOID);
    if (!EmptyBin(m_binLogoData)) {
        // The name LOAD_DATA tells the dialog to take the logo from the extra record and not from
        // a URL; the length 10 is its nine characters and the terminator.
        CopyText(load->szLogoName, sizeof load->szLogoName, "LOAD_DATA", 10);
        CopyBin(extra->szLogoData, sizeof extra->szLogoData, m_binLogoData);
    } else {
        CopyBin(load->szLogoName, sizeof load->szLogoName, m_binLogoURL);
    }
    // The size identifies the record to its reader; ShowCert applies the same test to a record
    // passed in by its caller.
    origin->nSize = static_cast<int>(sizeof(tagREQUESTORIGIN));
    CopyBin(origin->szOrigin, sizeof origin->szOrigin, m_binScopeOrigin);

    if (memoryCert) {
        // Placed after the guard is set up, so the clear key is wiped even when the dialog fails.
        int rc = PutMemoryCert(load.get());
        if (rc != 0) return Fail(rc);
    }
    int rc = RunDialog(init.get(), load.get(), origin.get(), extra.get(), info.get());
    if (rc != 0) return Fail(rc);

    struct Out {
        CBinary* target;
        const unsigned char* data;
        int length;
        int width;
    };
    const Out outs[] = {
        {signCert, info->szSignCert, info->nSignCertLen, static_cast<int>(sizeof info->szSignCert)},
        {signKey, info->szSignPriKey, info->nSignPriKeyLen, static_cast<int>(sizeof info->szSignPriKey)},
        {kmCert, info->szKmCert, info->nKmCertLen, static_cast<int>(sizeof info->szKmCert)},
        {kmKey, info->szKmPriKey, info->nKmPriKeyLen, static_cast<int>(sizeof info->szKmPriKey)},
        {vidRandom, info->szVIDRandom, info->nVIDRandomLen, static_cast<int>(sizeof info->szVIDRandom)},
    };
    for (const Out& o : outs) {
        // A part the dialog did not return leaves its target untouched, not emptied, so callers
        // should pass in empty objects.
        if (!o.target || o.length <= 0) continue;
        o.target->zeroEmpty();
        // The reported length is capped at the field's width, so a larger value cannot read beyond
        // the record.
        o.target->set(reinterpret_cast<char*>(const_cast<unsigned char*>(o.data)), std::min(o.length, o.width));
    }
    return CopySelectCertDetailInfo(info.get());
}

int CKestrovanProcessInterface::SelectInto(SignInputs& in, bool memoryCert) {
    return SelectCert(memoryCert, &in.cert, &in.key, &in.kmCert, &in.kmKey, &in.vid);
}

// Stores the dialog's answer as the selection of the current scope. The result is m_nStatus, which
// the callers have set to 0 beforehand, so a failure noted along the way reaches them although the
// copying continues.
int CKestrovanProcessInterface::CopySelectCertDetailInfo(void* selInfo) {
    const tagSELCERTINFO* info = static_cast<const tagSELCERTINFO*>(selInfo);
    if (!info) return m_nStatus;
    tagSELCERTDETAIL& d = m_selCertDetail;
    // A selection made for another scope is not carried over into this one.
    if (!SelectionInScope()) DropSelection();
    m_binSelOrigin = m_binScopeOrigin;
    m_binSelScopeID = m_binScopeSessionID;
    // Starts the lifetime that VIDRandomUsable and DropExpired measure.
    m_tSelTime = Now();

    // m_nMediaType is one of the page numbers, so the choice is also stashed and restored with the
    // page.
    m_nMediaType = d.nMediaType = info->nMediaType;
    struct Cert {
        const unsigned char* src;
        int length;
        unsigned char* der;
        int* derLength;
        char* b64;
    };
    const Cert certs[] = {
        {info->szSignCert, info->nSignCertLen, d.szSignCert, &d.nSignCertLen, d.szSignCertB64},
        {info->szKmCert, info->nKmCertLen, d.szKmCert, &d.nKmCertLen, d.szEncCertB64},
    };
    for (const Cert& c : certs) {
        if (c.length <= 0) continue;
        // The literal 4096 is the size assumed for the record's certificate and text buffers;
        // changing a field's size means changing it here as well.
        const int n = std::min(c.length, 4096);
        memset(c.der, 0, 4096);
        memcpy(c.der, c.src, static_cast<size_t>(n));
        *c.derLength = n;
        ToolkitBytes der(m_hToolkit), text(m_hToolkit);
        if (m_hToolkit && der.Set(c.src, n) == 0 && Base64Encode(m_hToolkit, der.get(), text.get()) == 0 &&
            !text.empty()) {
            // Clearing 4096 bytes and copying at most 4095 keeps a terminator at the end of the
            // text.
            memset(c.b64, 0, 4096);
            memcpy(c.b64, text.data(), std::min(static_cast<size_t>(text.length()), static_cast<size_t>(4095)));
        }
    }
    if (info->nVIDRandomLen > 0) {
        CBinary random(reinterpret_cast<char*>(const_cast<unsigned char*>(info->szVIDRandom)),
                       std::min(info->nVIDRandomLen, static_cast<int>(sizeof info->szVIDRandom)));
        CBinary prot;
        // The protected text must fit its field whole; nothing is cut.
        if (EncryptSessionKey(random, &prot) != 0 || prot.m_nLength > static_cast<int>(sizeof d.szProtVIDRandom) - 1) {
            Fail(kSessionIDFailed);
        } else {
            memset(d.szProtVIDRandom, 0, sizeof d.szProtVIDRandom);
            memcpy(d.szProtVIDRandom, prot.m_pData, static_cast<size_t>(prot.m_nLength));
            d.nProtVIDRandomLen = prot.m_nLength;
        }
        random.zeroEmpty();
        prot.zeroEmpty();
    } else {
        // A selection without a VID random leaves none of an earlier one.
        secureWipe(d.szProtVIDRandom, sizeof d.szProtVIDRandom);
        d.nProtVIDRandomLen = 0;
    }
    // The descriptive fields are what GetCertInfo reads later, so it needs neither the dialog nor
    // a new parse of the certificate.
    CopyText(d.szSubjectDN, sizeof d.szSubjectDN, info->szSubjectDN, sizeof info->szSubjectDN);
    CopyText(d.szSubjectCN, sizeof d.szSubjectCN, info->szSubjectCN, sizeof info->szSubjectCN);
    CopyText(d.szSerialNo, sizeof d.szSerialNo, info->szSerialNumber, sizeof info->szSerialNumber);
    CopyText(d.szIssuerDN, sizeof d.szIssuerDN, info->szIssuerDN, sizeof info->szIssuerDN);
    CopyText(d.szIssuerCN, sizeof d.szIssuerCN, info->szIssuerCN, sizeof info->szIssuerCN);
    CopyText(d.szPolicyOID, sizeof d.szPolicyOID, info->szPolicyOID, sizeof info->szPolicyOID);
    CopyText(d.szNotBefore, sizeof d.szNotBefore, info->szValidFrom, sizeof info->szValidFrom);
    CopyText(d.szNotAfter, sizeof d.szNotAfter, info->szValidTo, sizeof info->szValidTo);
    if (info->nMediaType == 1 || info->nMediaType == 2) {
        CopyText(d.szSignCertPath, sizeof d.szSignCertPath, info->szSignCertPath, sizeof info->szSignCertPath);
        CopyText(d.szSignPriKeyPath, sizeof d.szSignPriKeyPath, info->szSignPriKeyPath, sizeof info->szSignPriKeyPath);
        CopyText(d.szKmCertPath, sizeof d.szKmCertPath, info->szKmCertPath, sizeof info->szKmCertPath);
        CopyText(d.szKmPriKeyPath, sizeof d.szKmPriKeyPath, info->szKmPriKeyPath, sizeof info->szKmPriKeyPath);
    }
    return m_nStatus;
}

// Runs the dialog on records owned by the caller. The answer stays in selInfo and the selection
// record is not updated here; CopySelectCertDetailInfo does that.
int CKestrovanProcessInterface::ShowCert(bool memoryCert, void* initOpt, void* loadOpt, void* reserved,
                                         void* extraOpt, void* selInfo) {
    m_nStatus = 0;
    DropExpired();
    if (!initOpt || !loadOpt || !extraOpt || !selInfo) return Fail(kInvalidArgument);
    tagLOADSELECTCERTOPTION* load = static_cast<tagLOADSELECTCERTOPTION*>(loadOpt);
    if (memoryCert) {
        int rc = PutMemoryCert(load);
        if (rc != 0) return Fail(rc);
    }
    // The caller's origin record goes on; without one the scope's.
    tagREQUESTORIGIN own{};
    void* origin = reserved;
    // A non-null reserved pointer is read as an origin record, so it must point to at least that
    // much memory. A size that does not match makes the scope's origin go to the dialog instead.
    if (!reserved || static_cast<const tagREQUESTORIGIN*>(reserved)->nSize != static_cast<int>(sizeof own)) {
        own.nSize = static_cast<int>(sizeof own);
        CopyBin(own.szOrigin, sizeof own.szOrigin, m_binScopeOrigin);
        // own lives until this method returns, which covers the whole dialog call.
        origin = &own;
    }
    int rc = RunDialog(initOpt, loadOpt, origin, extraOpt, selInfo);
    // Done whatever the dialog returned, so a cancelled dialog does not leave the key behind
    // either.
    if (memoryCert) {
        // The clear key leaves the caller's record with the dialog.
        secureWipe(load->szMemPriKey, sizeof load->szMemPriKey);
        load->nMemPriKeyLen = 0;
    }
    return m_nStatus = rc;
}

// Runs a selection for the record it leaves behind; the certificates and keys collected in the
// local inputs are not passed on. Whatever stops the selection is reported as kSelectionCancelled.
int CKestrovanProcessInterface::GetSelectCertInfo() {
    m_nStatus = 0;
    if (CheckInitState() != 0) return SetMessage(kNotInitialised);
    SignInputs in;
    if (SelectInto(in, false) != 0) return SetMessage(kSelectionCancelled);
    return m_nStatus = 0;
}

// Takes a Base64 certificate and key, holds them as the memory pair of this scope and opens the
// dialog on them at once. Decoding, length checks and encryption all come before DropMemoryCert,
// so bad input leaves an earlier pair in place.
int CKestrovanProcessInterface::SetCertAndPriekey(CBinary& certB64, CBinary& keyB64) {
    m_nStatus = 0;
    DropExpired();
    if (EmptyBin(certB64) || EmptyBin(keyB64)) return Fail(kBadInput);
    if (!m_hToolkit) return SetMessage(kNotInitialised);
    ToolkitBytes certText(m_hToolkit), keyText(m_hToolkit), cert(m_hToolkit), key(m_hToolkit);
    if (certText.Set(certB64) != 0 || keyText.Set(keyB64) != 0 ||
        Base64Decode(m_hToolkit, certText.get(), cert.get()) != 0 || cert.empty() ||
        Base64Decode(m_hToolkit, keyText.get(), key.get()) != 0 || key.empty())
        return SetMessage(kBase64DecodeFailed);
    // The dialog's record carries at most 4096 bytes of each; nothing is cut.
    if (cert.length() > kMaxMemoryBytes || key.length() > kMaxMemoryBytes) return SetMessage(kBadInput);
    CBinary clearKey, prot;
    key.CopyTo(clearKey);
    int rc = EncryptSessionKey(clearKey, &prot);
    // The clear copy is wiped before the result is examined, which covers the failure path too.
    clearKey.zeroEmpty();
    if (rc != 0) return SetMessage(kSessionIDFailed);
    DropMemoryCert();
    cert.CopyTo(m_binMemCert);
    m_binMemPriKey = prot;
    prot.zeroEmpty();
    // Owner and time must be set before the dialog is started, because PutMemoryCert refuses a
    // pair that MemoryCertUsable does not accept for the current scope.
    m_binMemOrigin = m_binScopeOrigin;
    m_binMemScopeID = m_binScopeSessionID;
    m_tMemTime = Now();
    SignInputs in;
    // A failed or cancelled dialog does not remove the pair; it remains until it expires, is
    // replaced or its scope ends.
    if (SelectInto(in, true) != 0) return SetMessage(kSelectionCancelled);
    return m_nStatus = 0;
}

// Stores raw bytes, without Base64 decoding and without opening the dialog. As in
// SetCertAndPriekey, the old pair is dropped only once the new key has been encrypted.
int CKestrovanProcessInterface::SetMemoryCert(CBinary& cert, CBinary& key) {
    m_nStatus = 0;
    DropExpired();
    if (EmptyBin(cert) || EmptyBin(key)) return Fail(kInvalidArgument);
    if (cert.m_nLength > kMaxMemoryBytes || key.m_nLength > kMaxMemoryBytes) return Fail(kBadInput);
    CBinary prot;
    if (EncryptSessionKey(key, &prot) != 0) return Fail(kNoSession);
    DropMemoryCert();
    m_binMemCert = cert;
    m_binMemPriKey = prot;
    prot.zeroEmpty();
    m_binMemOrigin = m_binScopeOrigin;
    m_binMemScopeID = m_binScopeSessionID;
    m_tMemTime = Now();
    return 0;
}

// Checks idn against the selected signing certificate with the VID random kept from the selection.
// It therefore needs a selection from this scope, still within its lifetime, that included a
// random. The various failures share one code, so a caller cannot tell an expired random from a
// mismatch.
int CKestrovanProcessInterface::isValidCertVID(const char* idn) {
    m_nStatus = 0;
    DropExpired();
    if (!VIDRandomUsable()) return SetMessage(kVIDFailed);
    tagSELCERTDETAIL& d = m_selCertDetail;
    CBinary prot(d.szProtVIDRandom, d.nProtVIDRandomLen), random;
    int rc = DecryptSessionKey(prot, &random);
    prot.zeroEmpty();
    if (rc != 0) return SetMessage(kVIDFailed);
    // A null idn is passed on as an empty text, so the check receives a valid pointer.
    rc = CTP_VerifyVID(m_hCrypto, reinterpret_cast<char*>(d.szSignCert), d.nSignCertLen, random.m_pData,
                       random.m_nLength, const_cast<char*>(idn ? idn : ""));
    random.zeroEmpty();
    if (rc != 0) return SetMessage(kVIDFailed);
    return 0;
}

// Encrypts the VID random to the certificate given as PEM and returns the result as Base64. out is
// replaced only at the very end, so a failure leaves it as it was.
int CKestrovanProcessInterface::GetCertKeyRandomData(CBinary& pem, CBinary* out) {
    m_nStatus = 0;
    DropExpired();
    if (!out || !m_hToolkit || EmptyBin(pem) || !VIDRandomUsable()) return SetMessage(kKeyRandomFailed);
    ToolkitBytes pemText(m_hToolkit), der(m_hToolkit);
    if (pemText.Set(pem) != 0 || PEMDecode(m_hToolkit, pemText.get(), der.get()) != 0 || der.empty())
        return SetMessage(kKeyRandomFailed);
    // The random is sealed only to a certificate that passes the server
    // certificate check for the page's origin.
    CBinary derCopy;
    der.CopyTo(derCopy);
    std::string reason;
    // This comes before the decryption, so for a refused certificate the random is never brought
    // into the clear. The reason text is not passed to the caller.
    if (VerifyServerCert(derCopy, &reason) != 0) return SetMessage(kKeyRandomFailed);
    tagSELCERTDETAIL& d = m_selCertDetail;
    CBinary prot(d.szProtVIDRandom, d.nProtVIDRandomLen), random;
    int rc = DecryptSessionKey(prot, &random);
    prot.zeroEmpty();
    if (rc != 0) return SetMessage(kKeyRandomFailed);
    ToolkitBytes plain(m_hToolkit), sealed(m_hToolkit), text(m_hToolkit);
    rc = plain.Set(random);
    // Wiped as soon as the toolkit object has been filled and before rc is tested, so the early
    // return below does not skip it.
    random.zeroEmpty();
    if (rc != 0 || CRYPTAsymEncrypt(m_hToolkit, 2, der.get(), plain.get(), sealed.get()) != 0 || sealed.empty() ||
        Base64Encode(m_hToolkit, sealed.get(), text.get()) != 0 || text.empty())
        return SetMessage(kKeyRandomFailed);
    out->zeroEmpty();
    text.CopyTo(*out);
    return 0;
}
