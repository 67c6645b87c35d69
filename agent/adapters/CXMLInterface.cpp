/*
 * Signs, verifies, encrypts and decrypts XML and SOAP documents through a native toolkit, with a
 * certificate and key picked in a selection window. Toolkit calls share the long-lived m_pContext
 * that XBSP_Init opens, while an XML command opens a handle of its own and closes it in
 * finishHandle. Around a page's commands, LoadSession fills the members with that page's options,
 * settings and selection, and StoreSession writes back what changed and wipes them. Steps are
 * chained on rc: the first non-zero code stops the chain and becomes the answer.
 */
#include "CXMLInterface.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "AgentLog.h"
#include "CertLoadOption.h"
#include "Cp949Text.h"
#include "KV4NPSession.h"
#include "QXToolkit.h"
#include "SecureWipe.h"
#include "SingletonUtil.h"
#include "ToolkitBin.h"

namespace {

const char kPrefix[] = "[KVNP] ";
const char kToolkitPart[] = " <><> [QXTK] ";
const char kNoContext[] = "m_pContext ERR_API_NOT_INITIALIZED";
const char kNoLibrary[] = "m_dll_handle ERR_API_NOT_INITIALIZED";
const char kNoSelectionText[] = "QXXML_E_NOTCERTSELECT";
const char kEmptyDocument[] = "document is empty";
const char kBadC14N[] = "unsupported canonicalisation method";

// The library's numbers for the signature and the reference digest: RSA
// with SHA-256 and SHA-256; SEED for the content and RSA PKCS#1 v1.5 for
// the content key; the whole element is encrypted.
const int kSigRsaSha256 = 5;
const int kDigestSha256 = 3;
const int kSymmSeed = 2;
const int kElementMode = 2;
const int kKeyTransportRsa15 = 2;
const int kCipherSeedCbc = 48;

// The callee must only read: writing through the pointer would change a const array or a string
// literal, which is undefined behaviour.
char* text(const char* s) { return const_cast<char*>(s); }

// A null pointer or a length of zero or less leaves out empty. XBSP_MakeXMLDecryption relies on
// that when it tests isEmpty to find that the selection holds no such certificate or key.
void setBytes(CBinary& out, const unsigned char* p, int n) {
    out.zeroEmpty();
    if (p && n > 0) out.set(reinterpret_cast<char*>(const_cast<unsigned char*>(p)), n);
}

}  // namespace

// Leaves each ds:Signature element and everything inside it out of the signed nodes. A signature
// placed in the document it signs would otherwise be part of its own digest. The ds prefix is the
// one XBSP_MakeXMLDSIG sets.
const char CXMLInterface::kDefaultXPath[] = "not(ancestor-or-self::ds:Signature)";
// Must be a URI that getTransform knows; this one maps to 2. With an unknown default,
// checkBeforeHandle would refuse to sign for a page that set no method of its own.
const char CXMLInterface::kDefaultC14NMethod[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";

// While m_pContext is null, the commands other than XBSP_Init answer kNotInitialised. XBSP_Init
// sets m_pContext but not m_dll_handle, which is why the two are tested separately.
CXMLInterface::CXMLInterface()
    : m_dll_handle(nullptr), m_mapFunction(), m_pContext(nullptr), m_pKestrovanInterface(nullptr), m_InitOpt(),
      m_LoadOpt(), m_ExtraOpt(), m_SelCertInfo(), m_pfnShowCert(nullptr), m_Origin(), m_bSelected(false),
      m_bInitRan(false), m_bOwnSettings(false), m_bErrorSet(false) {}

// The library stays loaded: only the agent's teardown closes it.
CXMLInterface::~CXMLInterface() {
    if (m_pContext) QXTK_API_Finish(&m_pContext);
    m_mapFunction.clear();
    clearRecords();
    m_binyXPath.zeroEmpty();
    m_binyC14NMethod.zeroEmpty();
    m_binyXMLOption.zeroEmpty();
}

// The records can hold private keys and the VID random, hence secureWipe: a compiler may drop a
// plain memset of memory that is not read again.
void CXMLInterface::clearRecords() {
    secureWipe(&m_InitOpt, sizeof m_InitOpt);
    secureWipe(&m_LoadOpt, sizeof m_LoadOpt);
    secureWipe(&m_ExtraOpt, sizeof m_ExtraOpt);
    secureWipe(&m_SelCertInfo, sizeof m_SelCertInfo);
}

// ShowCertificateDialog needs both, and hands owner back as the first argument of call. The object
// does not own it, so owner must stay alive as long as the window can be opened. DropSession
// leaves both in place.
void CXMLInterface::setKestrovanInterface(void* owner, ShowCertCall call) {
    m_pKestrovanInterface = owner;
    m_pfnShowCert = call;
}

// ---- Error texts and common checks --------------------------------------------

void CXMLInterface::SetErrorInfo(void* context, const char* message, CBinary& output) {
    // Tells finishHandle that the output already names the failing step; otherwise the library's
    // general text would replace it.
    m_bErrorSet = true;
    output.zeroEmpty();
    output = text(kPrefix);
    output += text(message);
    // With a context the toolkit's own error follows, as in "[KVNP] XBSP_GetRandom
    // QXTK_BASE64_Encode Error <><> [QXTK] " and then its text. Callers pass null where no toolkit
    // call failed or, in XBSP_Init, where no context came up.
    if (!context) return;
    // Zeroed and one byte longer than the 2048 the toolkit is told of, so a text that fills the
    // room still ends with a NUL.
    char buf[2049] = {};
    if (QXTK_API_GetErrInfo(context, 2048, buf) == 0 && buf[0]) {
        std::string utf8 = Cp949Text::ToUtf8(buf);
        output += text(kToolkitPart);
        output += &utf8[0];
    }
}

// Gate for commands that do not end in finishHandle. The context is tested first because the text
// for a missing library asks it for its last error.
int CXMLInterface::checkContextAndLibrary(CBinary& output) {
    if (!m_pContext) {
        SetErrorInfo(nullptr, kNoContext, output);
        KV_LOG("ERROR", "%s", kNoContext);
        return kNotInitialised;
    }
    if (!m_dll_handle) {
        SetErrorInfo(m_pContext, kNoLibrary, output);
        KV_LOG("ERROR", "%s", kNoLibrary);
        return kNotInitialised;
    }
    return 0;
}

// A certificate without its key, or a key without its certificate, cannot sign, so both lengths
// must be above zero.
bool CXMLInterface::hasSigner() const { return m_SelCertInfo.nSignCertLen > 0 && m_SelCertInfo.nSignPriKeyLen > 0; }

// Must run before the handle is finished, because the error text is asked through it. rc passes
// through unchanged, so a caller can return the result directly.
int CXMLInterface::libraryError(void* handle, int rc, const char* fallback, CBinary& output) {
    char buf[kErrInfoSize + 1] = {};
    // With a real handle only a return of 0 makes the text count; with a null handle any text left
    // in buf is used, whatever the return code.
    int got = QXTK_XMLAPI_GetErrInfo(handle, kErrInfoSize, buf);
    // A library that cannot be asked, or has nothing to say, leaves the
    // adapter's own text.
    std::string given = (got == 0 || !handle) && buf[0] ? std::string(buf) : std::string();
    secureWipe(buf, sizeof buf);
    libraryText(given, rc, fallback, output);
    if (!given.empty()) secureWipe(&given[0], given.size());
    return rc;
}

// The library's text goes out in UTF-8 without the prefix; only the fallback gets "[KVNP] " in
// front. takeVerdict calls this directly, as it has the text of an earlier check and no handle to
// ask.
int CXMLInterface::libraryText(const std::string& given, int rc, const char* fallback, CBinary& output) {
    m_bErrorSet = true;
    output.zeroEmpty();
    if (!given.empty()) {
        std::string utf8 = Cp949Text::ToUtf8(given.c_str());
        output = &utf8[0];
    } else {
        output = text(kPrefix);
        output += text(fallback);
    }
    return rc;
}

// Runs before a handle exists, and the first condition that fails decides the code: a missing
// context wins over a missing selection, and that over an empty document. On failure the caller
// still goes through finishHandle with a null handle, which clears the document and keeps the text
// written here.
int CXMLInterface::checkBeforeHandle(bool needSelection, bool needC14N, CBinary& document, CBinary& output) {
    m_bErrorSet = false;
    const char* why = nullptr;
    int rc = 0;
    if (!m_pContext) {
        rc = kNotInitialised;
        why = kNoContext;
    } else if (!m_dll_handle) {
        rc = kNotInitialised;
        why = kNoLibrary;
    } else if (needSelection && !hasSigner()) {
        rc = kNoSelection;
        why = kNoSelectionText;
    } else if (document.isEmpty()) {
        rc = kBadInput;
        why = kEmptyDocument;
    } else if (needC14N && getTransform(m_binyC14NMethod.toString()) == 0) {
        // XBSP_SetXMLConf stores the method without testing it, so an unknown URI shows up only
        // here, when a signature is asked for. Past this gate getTransform gives 1 to 4.
        rc = kBadInput;
        why = kBadC14N;
    }
    if (rc == 0) return 0;
    KV_LOG("ERROR", "%s > %d", why, rc);
    return libraryError(nullptr, rc, why, output);
}

// The output is replaced only once the library has handed over a document. On failure it keeps
// what it had, and finishHandle puts the error text there. Success without any bytes gives an
// empty output.
int CXMLInterface::takeDocument(void* handle, CBinary& output) {
    char* doc = nullptr;
    int len = 0;
    int rc = QXTK_XMLAPI_GetXMLDocument(handle, &doc, &len);
    if (rc != 0) return rc;
    output.zeroEmpty();
    if (doc && len > 0) output.set(doc, len);
    return 0;
}

// When the library itself refuses, no text is written here: finishHandle asks the same handle for
// it. takeVerdict has to write its text, because this handle never saw that refusal.
int CXMLInterface::verifySignerCert(void* handle, unsigned char* cert, int certLen, const char* name,
                                    CBinary& output) {
    if (!cert || certLen <= 0) {
        // Asked with nothing, the library refuses with its own code and text.
        unsigned char none = 0;
        KV_LOG("ERROR", "signature without a signer certificate");
        int rc = QXTK_XMLAPI_VerifyCert(handle, &none, 0);
        // Even a return of 0 becomes kBadInput, so a signature without a certificate never counts
        // as verified.
        return rc != 0 ? rc : kBadInput;
    }
    if (const XmlCertCheck* held = heldCheckFor(cert, certLen)) return takeVerdict(*held, name, output);
    return QXTK_XMLAPI_VerifyCert(handle, cert, certLen);
}

// Checks a DER certificate that comes with no document, so it opens and closes a handle of its
// own. If init fails, h may still be null; libraryError copes with that and the last test skips
// Finish.
int CXMLInterface::verifyGivenCert(CBinary& cert, const char* fallback, CBinary& output) {
    unsigned char* der = reinterpret_cast<unsigned char*>(cert.m_pData);
    if (const XmlCertCheck* held = heldCheckFor(der, cert.m_nLength)) return takeVerdict(*held, fallback, output);
    void* h = nullptr;
    int rc = QXTK_XMLAPI_init(&h);
    if (rc == 0) rc = QXTK_XMLAPI_VerifyCert(h, der, cert.m_nLength);
    if (rc != 0) libraryError(h, rc, fallback, output);
    if (h) QXTK_XMLAPI_Finish(&h);
    return rc;
}

// A check made ahead counts only for the certificate it covers. Otherwise the null result sends
// the caller to the library, so one certificate's verdict is not used for another.
const XmlCertCheck* CXMLInterface::heldCheckFor(const unsigned char* cert, int certLen) const {
    return m_heldCheck && m_heldCheck->Covers(cert, certLen) ? m_heldCheck.get() : nullptr;
}

// Zero leaves the output alone; any other code is reported with the text the check kept. The log
// line tells a check that did not run from a real refusal.
int CXMLInterface::takeVerdict(const XmlCertCheck& check, const char* fallback, CBinary& output) {
    if (!check.Ran()) KV_LOG("ERROR", "certificate check not made: too many under way");
    const int rc = check.Code();
    return rc == 0 ? 0 : libraryText(check.Text(), rc, fallback, output);
}

// The common way out of the XML commands, including those stopped before a handle was opened. The
// order counts: the error text is read from the handle before Finish, and the document is cleared
// after it, since the library was given a pointer to its bytes. m_bErrorSet goes back to false so
// that it cannot suppress the next command's text.
int CXMLInterface::finishHandle(void** handle, int rc, CBinary& document, CBinary& output, const char* name) {
    if (rc != 0) {
        KV_LOG("ERROR", "%s > %d", name, rc);
        // The text that names the failing step may already be the output.
        if (!m_bErrorSet) libraryError(*handle, rc, name, output);
    }
    if (*handle) QXTK_XMLAPI_Finish(handle);
    m_bErrorSet = false;
    document.zeroEmpty();
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// der is emptied in either case and filled only on success, so a failed decode cannot leave an
// older certificate or key in it. The error text is the caller's task, since only the caller knows
// which command failed.
int CXMLInterface::pemToDer(CBinary& pem, CBinary& der) {
    ToolkitBin in, out;
    int rc = in.set(pem);
    if (rc == 0) rc = static_cast<int>(QXTK_PEM_Decode(m_pContext, &in.b, &out.b));
    der.zeroEmpty();
    if (rc == 0) der = out.b;
    return rc;
}

// ---- Commands on the toolkit alone ------------------------------------------

int CXMLInterface::XBSP_Init(CBinary& output) {
    KV_LOG("DEBUG", "<<< START");
    output.zeroEmpty();
    // The old context must be finished before QXTK_API_Init writes a new pointer over it, or a
    // second XBSP_Init would leak it.
    if (m_pContext) QXTK_API_Finish(&m_pContext);
    clearRecords();
    // Set before the toolkit is tried, so StoreSession calls wipeXml on the session even when
    // QXTK_API_Init fails below.
    m_bInitRan = true;
    m_bSelected = false;
    m_bOwnSettings = false;
    char* path = CDebugViewWin32::Instance()->GetCurrentPath();
    KV_LOG("GINFO", "DEBUG_TRACE_getCWD() > %s", path ? path : "");
    int rc = static_cast<int>(QXTK_API_Init(&m_pContext, path));
    if (rc != 0) {
        SetErrorInfo(nullptr, "m_pContext QXTK_API_Init", output);
        KV_LOG("ERROR", "m_pContext QXTK_API_Init > %d", rc);
        KV_LOG("DEBUG", ">>> END");
        return rc;
    }
    // These hold until XBSP_SetXMLConf replaces them. m_bOwnSettings stays false, so StoreSession
    // does not write them to the session and LoadSession sets them afresh.
    m_binyXPath = text(kDefaultXPath);
    m_binyC14NMethod = text(kDefaultC14NMethod);
    m_binyXMLOption.zeroEmpty();
    KV_LOG("DEBUG", ">>> END");
    return 0;
}

// Replaces the three settings together: an empty argument clears its setting and does not bring
// the default back. The arguments are consumed, being emptied whether or not the settings were
// taken.
int CXMLInterface::XBSP_SetXMLConf(CBinary& xpath, CBinary& c14nMethod, CBinary& xmlOption, CBinary& output) {
    KV_LOG("DEBUG", "<<< START");
    int rc = checkContextAndLibrary(output);
    if (rc == 0) {
        m_binyXPath.zeroEmpty();
        m_binyC14NMethod.zeroEmpty();
        m_binyXMLOption.zeroEmpty();
        m_binyXPath = xpath;
        m_binyC14NMethod = c14nMethod;
        m_binyXMLOption = xmlOption;
        m_bOwnSettings = true;
    }
    xpath.zeroEmpty();
    c14nMethod.zeroEmpty();
    xmlOption.zeroEmpty();
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

int CXMLInterface::XBSP_SetCertLoadConf(CBinary& name, CBinary& value, CBinary& output) {
    KV_LOG("DEBUG", "<<< START");
    int rc = checkContextAndLibrary(output);
    if (rc == 0) {
        // The option lands in m_LoadOpt, which the next ShowCertificateDialog passes to the window
        // and StoreSession keeps for the page's later commands.
        rc = CertLoadOption::Set(name, value, &m_LoadOpt);
    } else {
        name.zeroEmpty();
        value.zeroEmpty();
    }
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// Answers with a code only and leaves the wording to the log. m_SelCertInfo is replaced only when
// the window returns 0, so cancelling leaves an earlier certificate and key in use.
int CXMLInterface::ShowCertificateDialog(CBinary& /*ignored*/) {
    KV_LOG("DEBUG", "<<< START");
    if (!m_pContext) {
        KV_LOG("ERROR", "ERR_API_NOT_INITIALIZED");
        return kNotInitialised;
    }
    if (!m_pKestrovanInterface || !m_pfnShowCert) {
        KV_LOG("ERROR", "m_pKestrovanInterface is null");
        return kNotInitialised;
    }
    CertLoadOption::PrepareDialog(&m_InitOpt, &m_LoadOpt);
    // The window fills a separate record, so a failure part way cannot leave m_SelCertInfo half
    // written. The record can hold private keys and is therefore wiped before it is deleted.
    tagSELCERTINFO* result = new (std::nothrow) tagSELCERTINFO();
    if (!result) return kNotInitialised;
    // m_Origin.nSize is non-zero only between LoadSession and DropSession; outside that span the
    // window gets a null origin.
    int rc = m_pfnShowCert(m_pKestrovanInterface, false, &m_InitOpt, &m_LoadOpt,
                           m_Origin.nSize ? &m_Origin : nullptr, &m_ExtraOpt, result);
    if (rc == 0) {
        memcpy(&m_SelCertInfo, result, sizeof *result);
        // StoreSession saves the selection, with the current time, only when this is set.
        m_bSelected = true;
    } else {
        KV_LOG("ERROR", "ShowCert > %d", rc);
    }
    secureWipe(result, sizeof *result);
    delete result;
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// Although it reads like a query, this opens the selection window. The choice stays in
// m_SelCertInfo, where the signing commands find their signer.
int CXMLInterface::XBSP_GetUserDN(CBinary& output) {
    KV_LOG("DEBUG", "<<< START");
    int rc = checkContextAndLibrary(output);
    if (rc == 0) {
        CBinary ignored;
        rc = ShowCertificateDialog(ignored);
        if (rc == 0) {
            output.zeroEmpty();
            // The strlen below needs a NUL; a subject that filled the whole array would send it
            // past the end.
            m_SelCertInfo.szSubjectDN[sizeof m_SelCertInfo.szSubjectDN - 1] = '\0';
            // The selection window hands the subject over as UTF-8 already.
            std::string utf8 = Cp949Text::ForReply(m_SelCertInfo.szSubjectDN, strlen(m_SelCertInfo.szSubjectDN));
            output = &utf8[0];
        }
        // A selection that did not end with a certificate (cancelled, no
        // display, the page logged out, no window) answers the window's code
        // alone: the output stays as it was; ShowCertificateDialog logged it.
    }
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// The plain VID random is never handed out: it serves only encrypted for a
// certificate that the library's roots vouch for.
int CXMLInterface::checkBeforeRandom(CBinary& certPem, CBinary& cert, CBinary& output) {
    // The last test also does work: it decodes the PEM into cert for the caller. A missing
    // certificate answers kNoSelection just as a missing signer does, so only the text tells the
    // two apart. BeginCertCheck runs the same tests, which keeps its conditions equal to those of
    // the command.
    int rc = 0;
    if (!m_pContext) {
        SetErrorInfo(nullptr, "ERR_API_NOT_INITIALIZED", output);
        rc = kNotInitialised;
    } else if (!hasSigner()) {
        SetErrorInfo(nullptr, kNoSelectionText, output);
        rc = kNoSelection;
    } else if (m_SelCertInfo.nVIDRandomLen <= 0) {
        SetErrorInfo(nullptr, "XBSP_GetRandom(RANDOM is null)", output);
        rc = kNoRandom;
    } else if (certPem.isEmpty()) {
        SetErrorInfo(nullptr, "XBSP_GetRandom(Cert is null)", output);
        rc = kNoSelection;
    } else if (!m_dll_handle) {
        SetErrorInfo(m_pContext, kNoLibrary, output);
        rc = kNotInitialised;
    } else if ((rc = pemToDer(certPem, cert)) != 0) {
        SetErrorInfo(m_pContext, "XBSP_GetRandom QXTK_PEM_Decode Error", output);
    }
    return rc;
}

// The certificate must pass the library's check before the random is used, so a refused
// certificate gets no ciphertext. The VID random is then encrypted for it and encoded in Base64,
// and the result reaches the output only when both steps have worked.
int CXMLInterface::XBSP_GetRandom(CBinary& certPem, CBinary& output) {
    KV_LOG("DEBUG", "<<< START");
    CBinary cert;
    int rc = checkBeforeRandom(certPem, cert, output);
    if (rc != 0) {
        // checkBeforeRandom wrote the text.
    } else if ((rc = verifyGivenCert(cert, "XBSP_GetRandom QXTK_XMLAPI_VerifyCert Error", output)) != 0) {
        // verifyGivenCert wrote the text.
    } else {
        ToolkitBin key, random, encrypted, b64;
        rc = key.set(cert);
        if (rc == 0) rc = random.set(m_SelCertInfo.szVIDRandom, m_SelCertInfo.nVIDRandomLen);
        if (rc == 0) rc = static_cast<int>(QXTK_CRYPT_AsymEncrypt(m_pContext, 2, &key.b, &random.b, &encrypted.b));
        if (rc != 0) {
            SetErrorInfo(m_pContext, "XBSP_GetRandom QXTK_CRYPT_AsymEncrypt Error", output);
        } else if ((rc = static_cast<int>(QXTK_BASE64_Encode(m_pContext, &encrypted.b, &b64.b))) != 0) {
            SetErrorInfo(m_pContext, "XBSP_GetRandom QXTK_BASE64_Encode Error", output);
        } else {
            output.zeroEmpty();
            output = b64.b;
        }
    }
    cert.zeroEmpty();
    if (rc != 0) KV_LOG("ERROR", "XBSP_GetRandom > %d", rc);
    certPem.zeroEmpty();
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// Builds a CMS envelope for the given certificate and answers it in Base64. The work is done by
// toolkit calls on m_pContext, yet the gate asks for the XML library too. Both arguments are
// emptied on success and on failure.
int CXMLInterface::XBSP_MakeEnvelopData(CBinary& kmCertPem, CBinary& data, CBinary& output) {
    KV_LOG("DEBUG", "<<< START");
    int rc = checkContextAndLibrary(output);
    if (rc == 0 && kmCertPem.isEmpty()) {
        SetErrorInfo(nullptr, "XBSP_MakeEnvelopData(KmCert is null)", output);
        rc = kBadInput;
    }
    if (rc == 0) {
        CBinary cert;
        ToolkitBin der, in, env, b64;
        if ((rc = pemToDer(kmCertPem, cert)) != 0) {
            SetErrorInfo(m_pContext, "XBSP_MakeEnvelopData QXTK_PEM_Decode Error", output);
        } else {
            rc = der.set(cert);
            if (rc == 0) rc = in.set(data);
            if (rc == 0)
                rc = static_cast<int>(QXTK_CMS_MakeEnvelopedData(m_pContext, 0, &der.b, &in.b, kCipherSeedCbc, &env.b));
            if (rc != 0) {
                SetErrorInfo(m_pContext, "XBSP_MakeEnvelopData QXTK_CMS_MakeEnvelopedData Error", output);
            } else if ((rc = static_cast<int>(QXTK_BASE64_Encode(m_pContext, &env.b, &b64.b))) != 0) {
                SetErrorInfo(m_pContext, "XBSP_MakeEnvelopData QXTK_BASE64_Encode Error", output);
            } else {
                output.zeroEmpty();
                output = b64.b;
            }
        }
        // The content key stays with the envelope only.
        QXTK_CRYPT_ClearKeyAndIV(m_pContext);
    }
    if (rc != 0) KV_LOG("ERROR", "XBSP_MakeEnvelopData > %d", rc);
    kmCertPem.zeroEmpty();
    data.zeroEmpty();
    KV_LOG("DEBUG", ">>> END");
    return rc;
}

// ---- Commands on an XML handle ----------------------------------------------

int CXMLInterface::XBSP_MakeXMLDSIG(CBinary& document, CBinary& output) {
    KV_LOG("DEBUG", "<<< START");
    void* h = nullptr;
    int rc = checkBeforeHandle(true, true, document, output);
    if (rc != 0) return finishHandle(&h, rc, document, output, "XBSP_MakeXMLDSIG");
    // Cannot be 0 here, as checkBeforeHandle has refused unknown methods. The same number goes to
    // the signature method and to the reference, the XPath filter only to the reference.
    const int c14n = getTransform(m_binyC14NMethod.toString());
    rc = QXTK_XMLAPI_init(&h);
    if (rc == 0) rc = QXTK_XMLDSIG_SetXMLDocument(h, document.m_pData, document.m_nLength);
    if (rc == 0) rc = QXTK_XMLDSIG_SetPrefix(h, text("ds"));
    if (rc == 0) rc = QXTK_XMLDSIG_SignatureMethod(h, kSigRsaSha256, c14n);
    if (rc == 0) rc = QXTK_XMLDSIG_createReference(h, text(""), kDigestSha256, c14n, m_binyXPath.toString());
    if (rc == 0)
        rc = QXTK_XMLDSIG_SetSigner(h, m_SelCertInfo.szSignCert, m_SelCertInfo.nSignCertLen, m_SelCertInfo.szSignPriKey,
                                    m_SelCertInfo.nSignPriKeyLen);
    // The document, the method, the reference and the signer must all be set by now, since sign
    // works from them.
    if (rc == 0) rc = QXTK_XMLDSIG_sign(h);
    if (rc == 0) rc = takeDocument(h, output);
    return finishHandle(&h, rc, document, output, "XBSP_MakeXMLDSIG");
}

// The steps of the four verification commands: the document, the key name
// and the signer certificate, the signature, then the signer certificate
// against the library's roots; with giveDocument the content as the output.
int CXMLInterface::openSigned(bool soap, CBinary& document, void** handle, unsigned char** cert, int* certLen) {
    // The name is read and then dropped, but the call still counts as a step: if it returns
    // non-zero, the document is refused.
    char* keyName = nullptr;
    // Refers to the caller's pointer, so a handle opened here can be finished by the caller even
    // when a later step fails.
    void*& h = *handle;
    int rc = QXTK_XMLAPI_init(&h);
    if (soap) {
        if (rc == 0) rc = QXTK_EBXML_SetSOAPSecXMLDocument(h, document.m_pData, document.m_nLength);
        if (rc == 0) rc = QXTK_EBXML_GetKeyName(h, &keyName);
        if (rc == 0) rc = QXTK_EBXML_GetSignCert(h, cert, certLen);
        if (rc == 0) rc = QXTK_EBXML_Verify(h);
    } else {
        if (rc == 0) rc = QXTK_XMLDSIG_SetXMLDocument(h, document.m_pData, document.m_nLength);
        if (rc == 0) rc = QXTK_XMLDSIG_SetSignXMLDocument(h, document.m_pData, document.m_nLength);
        if (rc == 0) rc = QXTK_XMLDSIG_SetPrefix(h, text("ds"));
        if (rc == 0) rc = QXTK_XMLDSIG_GetKeyName(h, &keyName);
        if (rc == 0) rc = QXTK_XMLDSIG_GetSignCert(h, cert, certLen);
        if (rc == 0) rc = QXTK_XMLDSIG_Verify(h);
    }
    return rc;
}

// soap picks the family of library calls, and giveDocument decides whether the content is
// answered. The content is taken only after the signature and the signer certificate have both
// held, so a failed check never hands out the text of the document.
int CXMLInterface::verifySigned(bool soap, bool giveDocument, CBinary& document, CBinary& output, const char* name) {
    KV_LOG("DEBUG", "<<< START");
    void* h = nullptr;
    int rc = checkBeforeHandle(false, false, document, output);
    if (rc != 0) return finishHandle(&h, rc, document, output, name);
    unsigned char* cert = nullptr;
    int certLen = 0;
    rc = openSigned(soap, document, &h, &cert, &certLen);
    if (rc == 0) rc = verifySignerCert(h, cert, certLen, name, output);
    if (rc == 0 && giveDocument) rc = takeDocument(h, output);
    return finishHandle(&h, rc, document, output, name);
}

int CXMLInterface::XBSP_VerifyXMLDSIG(CBinary& document, CBinary& output) {
    return verifySigned(false, true, document, output, "XBSP_VerifyXMLDSIG");
}

// On success the output is left as it was.
int CXMLInterface::XBSP_VerifyXMLSignCert(CBinary& document, CBinary& output) {
    return verifySigned(false, false, document, output, "XBSP_VerifyXMLSignCert");
}

// Encrypts for kmCertPem when it is given, else for the selection's szKmCert; with neither the
// answer is kNoSelection. Since a selection is not needed when the PEM is there, checkBeforeHandle
// is not asked to demand one.
int CXMLInterface::XBSP_MakeXMLEncryption(CBinary& kmCertPem, CBinary& document, CBinary& output) {
    KV_LOG("DEBUG", "<<< START");
    void* h = nullptr;
    int rc = checkBeforeHandle(false, false, document, output);
    if (rc != 0) return finishHandle(&h, rc, document, output, "XBSP_MakeXMLEncryption");
    CBinary cert;
    rc = QXTK_XMLAPI_init(&h);
    if (rc == 0) rc = QXTK_XMLENC_SetXMLDocument(h, document.m_pData, document.m_nLength);
    if (rc == 0) rc = QXTK_XMLENC_SetSymmAlg(h, kSymmSeed);
    if (rc == 0) rc = QXTK_XMLENC_EncryptElement(h, text(""), kElementMode);
    if (rc == 0) {
        if (!kmCertPem.isEmpty()) {
            // The decoder works on m_pContext, not on the XML handle, so the text has to come from
            // the toolkit here; finishHandle then leaves it alone.
            if ((rc = pemToDer(kmCertPem, cert)) != 0)
                SetErrorInfo(m_pContext, "XBSP_MakeXMLEncryption QXTK_PEM_Decode Error", output);
        } else if (m_SelCertInfo.nKmCertLen > 0) {
            setBytes(cert, m_SelCertInfo.szKmCert, m_SelCertInfo.nKmCertLen);
        } else {
            rc = kNoSelection;
            libraryError(h, rc, kNoSelectionText, output);
        }
    }
    if (rc == 0)
        rc = QXTK_XMLENC_EncryptKeyWrapKey(h, reinterpret_cast<unsigned char*>(cert.m_pData), cert.m_nLength,
                                           kKeyTransportRsa15);
    if (rc == 0) rc = QXTK_XMLENC_Encrypt(h);
    if (rc == 0) rc = takeDocument(h, output);
    return finishHandle(&h, rc, document, output, "XBSP_MakeXMLEncryption");
}

// The certificate and the key are each taken from their PEM argument if given, else from the
// selection. There the certificate named in the document decides between the sign pair and the Km
// pair, with the same answer used for both halves.
int CXMLInterface::XBSP_MakeXMLDecryption(CBinary& certPem, CBinary& keyPem, CBinary& password, CBinary& document,
                                          CBinary& output) {
    KV_LOG("DEBUG", "<<< START");
    void* h = nullptr;
    int rc = checkBeforeHandle(false, false, document, output);
    CBinary cert, key;
    if (rc == 0) {
        char* keyName = nullptr;
        char* issuer = nullptr;
        char* serial = nullptr;
        unsigned char* encCert = nullptr;
        int encCertLen = 0;
        rc = QXTK_XMLAPI_init(&h);
        if (rc == 0) rc = QXTK_XMLDSIG_SetXMLDocument(h, document.m_pData, document.m_nLength);
        if (rc == 0) rc = QXTK_XMLENC_SetXMLDocument(h, document.m_pData, document.m_nLength);
        if (rc == 0) rc = QXTK_XMLENC_GetEncKeyInfo(h);
        if (rc == 0) rc = QXTK_XMLENC_GetKeyName(h, &keyName);
        if (rc == 0) rc = QXTK_XMLENC_GetIssuerSerialNum(h, &issuer, &serial);
        // If no certificate comes back, signPair below is false. The lengths are compared before
        // memcmp so that it stays within both certificates: with 900 bytes against 900 the
        // contents decide, with 900 against 901 the Km pair is chosen at once.
        if (rc == 0) rc = QXTK_XMLENC_GetEncCert(h, &encCert, &encCertLen);
        // The pair of the selection whose certificate the document names.
        const bool signPair = rc == 0 && encCert && encCertLen > 0 && encCertLen == m_SelCertInfo.nSignCertLen &&
                              memcmp(encCert, m_SelCertInfo.szSignCert, encCertLen) == 0;
        if (rc == 0) {
            if (!certPem.isEmpty()) {
                if ((rc = pemToDer(certPem, cert)) != 0)
                    SetErrorInfo(m_pContext, "XBSP_MakeXMLDecryption QXTK_PEM_Decode Error", output);
            } else if (signPair) {
                setBytes(cert, m_SelCertInfo.szSignCert, m_SelCertInfo.nSignCertLen);
            } else {
                setBytes(cert, m_SelCertInfo.szKmCert, m_SelCertInfo.nKmCertLen);
            }
            // setBytes leaves cert empty when the selection has none; this test stops that from
            // reaching the library as a certificate of length zero.
            if (rc == 0 && cert.isEmpty()) {
                rc = kNoSelection;
                libraryError(h, rc, kNoSelectionText, output);
            }
        }
        if (rc == 0) {
            if (!keyPem.isEmpty()) {
                if ((rc = pemToDer(keyPem, key)) != 0)
                    SetErrorInfo(m_pContext, "XBSP_MakeXMLDecryption QXTK_PEM_Decode Error", output);
            } else if (signPair) {
                setBytes(key, m_SelCertInfo.szSignPriKey, m_SelCertInfo.nSignPriKeyLen);
            } else {
                setBytes(key, m_SelCertInfo.szKmPriKey, m_SelCertInfo.nKmPriKeyLen);
            }
            if (rc == 0 && key.isEmpty()) {
                rc = kNoSelection;
                libraryError(h, rc, kNoSelectionText, output);
            }
        }
        // A password means that the key is still encrypted, so the toolkit decrypts it and the
        // plain key takes its place. Without a password the key goes to the library as it stands.
        if (rc == 0 && !password.isEmpty()) {
            ToolkitBin enc, plain;
            rc = enc.set(key);
            if (rc == 0) rc = static_cast<int>(QXTK_PRIKEY_Decrypt(m_pContext, password.toString(), &enc.b, &plain.b));
            if (rc != 0) {
                SetErrorInfo(m_pContext, "XBSP_MakeXMLDecryption QXTK_PRIKEY_Decrypt Error", output);
            } else {
                key.zeroEmpty();
                key = plain.b;
            }
        }
        if (rc == 0)
            rc = QXTK_XMLENC_DecryptKeyWrapKey(h, reinterpret_cast<unsigned char*>(cert.m_pData), cert.m_nLength,
                                               reinterpret_cast<unsigned char*>(key.m_pData), key.m_nLength);
        if (rc == 0) rc = QXTK_XMLENC_Decrypt(h);
        if (rc == 0) rc = takeDocument(h, output);
    }
    // Reached on success and on failure, because nothing above returns early. A return added
    // inside the block would skip this clearing of the key and password and leave the handle open.
    key.zeroEmpty();
    certPem.zeroEmpty();
    keyPem.zeroEmpty();
    password.zeroEmpty();
    return finishHandle(&h, rc, document, output, "XBSP_MakeXMLDecryption");
}

int CXMLInterface::XBSP_MakeSOAPDSIG(CBinary& document, CBinary& output) {
    KV_LOG("DEBUG", "<<< START");
    void* h = nullptr;
    int rc = checkBeforeHandle(true, true, document, output);
    // This return also covers an empty document, so the look at the first byte below stays within
    // the data.
    if (rc != 0) return finishHandle(&h, rc, document, output, "XBSP_MakeSOAPDSIG");
    // A message that came with its own MIME header keeps what the library gives.
    const bool hadHeader = document.m_pData[0] == 'c' || document.m_pData[0] == 'C';
    const int c14n = getTransform(m_binyC14NMethod.toString());
    rc = QXTK_XMLAPI_init(&h);
    if (rc == 0) rc = QXTK_EBXML_SetSOAPDocument(h, document.m_pData, document.m_nLength);
    if (rc == 0) rc = QXTK_EBXML_SignatureMethod(h, kSigRsaSha256, c14n);
    // Unlike in XBSP_MakeXMLDSIG, the reference takes the fixed value 1, so the page's
    // canonicalisation setting reaches only the signature method above.
    if (rc == 0) rc = QXTK_EBXML_createReference(h, text(""), kDigestSha256, 1, m_binyXPath.toString());
    if (rc == 0) rc = QXTK_EBXML_SetIssuerSerial(h);
    if (rc == 0) rc = QXTK_EBXML_SetSubjectName(h);
    if (rc == 0) rc = QXTK_EBXML_SetKeyValue(h);
    if (rc == 0)
        rc = QXTK_EBXML_SetSigner(h, m_SelCertInfo.szSignCert, m_SelCertInfo.nSignCertLen, m_SelCertInfo.szSignPriKey,
                                  m_SelCertInfo.nSignPriKeyLen);
    if (rc == 0) rc = QXTK_EBXML_Sign(h);
    // Kept apart from the output because a header may have to be cut off first.
    CBinary signedDoc;
    if (rc == 0) rc = takeDocument(h, signedDoc);
    if (rc == 0) {
        // Only the header the library put ahead of a header-less message
        // goes: up to and including its blank line.
        long from = 0;
        // The length test keeps the comparison of 13 bytes inside the data.
        if (!hadHeader && signedDoc.m_nLength > 13 && strncasecmp(signedDoc.m_pData, "Content-Type:", 13) == 0) {
            // For a message starting with "Content-Type: text/xml" and a blank line, the match
            // begins at 22 and from becomes 26, the first byte of the body. If there is no blank
            // line, from stays 0 and the whole text is answered.
            long blank = signedDoc.find(text("\r\n\r\n"));
            if (blank >= 0) from = blank + 4;
        }
        output.zeroEmpty();
        // If nothing follows the header, from equals the length and the output stays empty.
        if (from < signedDoc.m_nLength) output.set(signedDoc.m_pData + from, static_cast<int>(signedDoc.m_nLength - from));
    }
    signedDoc.zeroEmpty();
    return finishHandle(&h, rc, document, output, "XBSP_MakeSOAPDSIG");
}

int CXMLInterface::XBSP_VerifySOAPDSIG(CBinary& document, CBinary& output) {
    return verifySigned(true, true, document, output, "XBSP_VerifySOAPDSIG");
}

// The signer certificate counts only for a signature that holds.
int CXMLInterface::XBSP_VerifySOAPSignCert(CBinary& document, CBinary& output) {
    // Unlike XBSP_VerifyXMLSignCert, this one answers the document on success.
    return verifySigned(true, true, document, output, "XBSP_VerifySOAPSignCert");
}

// ---- Other methods ----------------------------------------------------------

int CXMLInterface::getTransform(const char* uri) {
    // The result is passed to the library as its canonicalisation argument, so the numbers cannot
    // be reordered freely. The comparison is exact: a trailing space or a missing # makes a URI
    // unknown and gives 0.
    if (!uri) return 0;
    if (strcmp(uri, "http://www.w3.org/TR/2001/REC-xml-c14n-20010315") == 0) return 1;
    if (strcmp(uri, "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments") == 0) return 2;
    if (strcmp(uri, "http://www.w3.org/2001/10/xml-exc-c14n#") == 0) return 3;
    if (strcmp(uri, "http://www.w3.org/2001/10/xml-exc-c14n#WithComments") == 0) return 4;
    return 0;
}

// Works on m_pContext whatever context is passed. The subject may already have been replaced when
// reading the serial number fails, so the caller must look at the return code before using either.
int CXMLInterface::GetCERT_Info(void* /*context*/, CBinary& cert, CBinary& subject, CBinary& serial) {
    if (!m_pContext) return kNotInitialised;
    ToolkitBin der;
    int rc = der.set(cert);
    if (rc == 0) rc = static_cast<int>(QXTK_CERT_Load(m_pContext, &der.b));
    char buf[1024] = {};
    if (rc == 0) rc = static_cast<int>(QXTK_CERT_GetSubjectName(m_pContext, sizeof buf, buf));
    if (rc == 0) {
        subject.zeroEmpty();
        subject = buf;
        // The buffer is used again; clearing it keeps the tail of a long subject from standing
        // behind a shorter serial number.
        memset(buf, 0, sizeof buf);
        rc = static_cast<int>(QXTK_CERT_GetSerialNum(m_pContext, sizeof buf, buf));
    }
    if (rc == 0) {
        serial.zeroEmpty();
        serial = buf;
    }
    // Also runs after a failed step, so that no certificate stays loaded in the shared context.
    QXTK_CERT_Unload(m_pContext);
    return rc;
}

// ---- The page's state ---------------------------------------------------------

void CXMLInterface::LoadSession(const _tKV4NPSESSION& s, const std::string& origin, time_t now, long lifetimeSeconds) {
    // Both flags record only what happens from here on. A selection that is merely loaded leaves
    // m_bSelected false, so StoreSession does not give it a new time and its lifetime keeps
    // running from the moment it was made.
    m_bSelected = false;
    m_bInitRan = false;
    if (s.xmlLoadOpt)
        memcpy(&m_LoadOpt, s.xmlLoadOpt.get(), sizeof m_LoadOpt);
    else
        memset(&m_LoadOpt, 0, sizeof m_LoadOpt);
    // With a lifetime of 600, a selection made at 1000 still serves at 1599 and is dropped at
    // 1600. A stored time of 0 counts as no selection, and a clock that now stands before the
    // stored time drops it too.
    const bool fresh =
        s.xmlSelCert && s.tXmlSelCert != 0 && now >= s.tXmlSelCert && now - s.tXmlSelCert < lifetimeSeconds;
    if (fresh)
        memcpy(&m_SelCertInfo, s.xmlSelCert.get(), sizeof m_SelCertInfo);
    else
        secureWipe(&m_SelCertInfo, sizeof m_SelCertInfo);
    m_binyXPath.zeroEmpty();
    m_binyC14NMethod.zeroEmpty();
    m_binyXMLOption.zeroEmpty();
    m_bOwnSettings = s.bXmlSettings;
    if (m_bOwnSettings) {
        CBinary& xpath = const_cast<CBinary&>(s.binyXmlXPath);
        CBinary& c14n = const_cast<CBinary&>(s.binyXmlC14NMethod);
        CBinary& option = const_cast<CBinary&>(s.binyXmlOption);
        m_binyXPath = xpath;
        m_binyC14NMethod = c14n;
        m_binyXMLOption = option;
    } else {
        m_binyXPath = text(kDefaultXPath);
        m_binyC14NMethod = text(kDefaultC14NMethod);
    }
    memset(&m_Origin, 0, sizeof m_Origin);
    m_Origin.nSize = sizeof m_Origin;
    SingletonUtil::ST_sprintf(m_Origin.szOrigin, sizeof m_Origin.szOrigin, "%s", origin.c_str());
}

void CXMLInterface::StoreSession(_tKV4NPSESSION* s, time_t now) {
    // Must come first, or it would wipe what is stored below. After an XBSP_Init the load options
    // and a selection made since are thus kept in a freshly wiped session.
    if (m_bInitRan) s->wipeXml();
    _tKV4NPSESSION::keepLoadOptions(s->xmlLoadOpt, m_LoadOpt);
    if (m_bSelected) _tKV4NPSESSION::keepSelection(s->xmlSelCert, &s->tXmlSelCert, m_SelCertInfo, now);
    if (m_bOwnSettings && !m_bInitRan) {
        s->binyXmlXPath.zeroEmpty();
        s->binyXmlC14NMethod.zeroEmpty();
        s->binyXmlOption.zeroEmpty();
        s->binyXmlXPath = m_binyXPath;
        s->binyXmlC14NMethod = m_binyC14NMethod;
        s->binyXmlOption = m_binyXMLOption;
        s->bXmlSettings = true;
    }
    // Storing also empties the object, so a further command needs LoadSession again to find its
    // selection and settings.
    DropSession();
}

// Wipes what belongs to the page; m_pContext, the library handle and the window callback stay for
// the next one. The settings end up empty, not at their defaults, which LoadSession or XBSP_Init
// puts back.
void CXMLInterface::DropSession() {
    clearRecords();
    // A call of the toolkit clears the context's last error text, which the
    // next page's error texts would otherwise carry.
    if (m_pContext) QXTK_CRYPT_ClearKeyAndIV(m_pContext);
    m_binyXPath.zeroEmpty();
    m_binyC14NMethod.zeroEmpty();
    m_binyXMLOption.zeroEmpty();
    memset(&m_Origin, 0, sizeof m_Origin);
    m_bSelected = false;
    m_bInitRan = false;
    m_bOwnSettings = false;
}

// ---- Certificate checks made ahead ------------------------------------------

XmlCertCheck::Calls CXMLInterface::certCheckCalls() {
    // The functions are found by name and cast by hand, so the compiler cannot compare these
    // signatures with the library's. If one changes there, it must be changed here as well.
    XmlCertCheck::Calls calls;
    calls.init = reinterpret_cast<int (*)(void**)>(get_function("QXTK_XMLAPI_init"));
    calls.finish = reinterpret_cast<int (*)(void**)>(get_function("QXTK_XMLAPI_Finish"));
    calls.errInfo = reinterpret_cast<int (*)(void*, int, char*)>(get_function("QXTK_XMLAPI_GetErrInfo"));
    calls.verifyCert = reinterpret_cast<int (*)(void*, unsigned char*, int)>(get_function("QXTK_XMLAPI_VerifyCert"));
    return calls;
}

// The command's own steps up to its certificate check, quietly: a command
// that fails before it gets no check made ahead.
XmlCertCheck* CXMLInterface::BeginCertCheck(CertSource source, CBinary& input) {
    // The result is a new check that the caller owns, or null when none can be made. Null is no
    // error: the command then finds no held check and asks the library itself.
    const XmlCertCheck::Calls calls = certCheckCalls();
    if (!m_pContext || !m_dll_handle || !calls.complete() || input.isEmpty()) return nullptr;
    // checkBeforeRandom may set the flag and write a text. The flag is put back at the end and the
    // text goes to scratch, so this trial run leaves no mark on a command's output.
    const bool errorSet = m_bErrorSet;
    XmlCertCheck* check = nullptr;
    CBinary scratch;
    if (source == kGivenPem) {
        CBinary cert;
        if (checkBeforeRandom(input, cert, scratch) == 0)
            check = new (std::nothrow)
                XmlCertCheck(calls, reinterpret_cast<unsigned char*>(cert.m_pData), cert.m_nLength, kErrInfoSize);
        cert.zeroEmpty();
    } else {
        void* h = nullptr;
        unsigned char* cert = nullptr;
        int certLen = 0;
        // openSigned verifies the signature too, so a document whose signature fails gets no
        // check. The check is built before Finish because cert was obtained through that handle.
        if (openSigned(source == kSoapSigner, input, &h, &cert, &certLen) == 0 && cert && certLen > 0)
            check = new (std::nothrow) XmlCertCheck(calls, cert, certLen, kErrInfoSize);
        if (h) QXTK_XMLAPI_Finish(&h);
    }
    scratch.zeroEmpty();
    m_bErrorSet = errorSet;
    return check;
}

// Takes ownership: reset deletes the check held before, and null only lets that one go. Until then
// heldCheckFor offers it to verifySignerCert and verifyGivenCert, also across DropSession, which
// does not touch it.
void CXMLInterface::HoldCertCheck(XmlCertCheck* check) { m_heldCheck.reset(check); }
