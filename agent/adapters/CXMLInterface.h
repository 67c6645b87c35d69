// CXMLInterface: the XBSP_ commands. XML Signature, XML Encryption and the
// signing and checking of SOAP messages run on the XML security library,
// which the adapter loads from the install directory and calls by name; the
// subject DN of the selected certificate, its VID random and CMS
// EnvelopedData run on the adapter's own toolkit context.
//
// The binding half (CXMLInterfaceBinding.cpp): the table of the library's
// export names, loading and closing the library, and one forwarder per
// export that bears its name and calls it with its arguments unchanged. The
// names and the forwarders' types come from the library's export table.
#pragma once
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "Binary.h"
#include "QXXMLExportTable.h"
#include "SelectCertRecords.h"
#include "XmlCertCheck.h"

struct _tKV4NPSESSION;

class CXMLInterface {
public:
    // The selection window, reached through the shared bridge: (owner, memory
    // mode, option records, reserved block, extra options, result record).
    typedef int (*ShowCertCall)(void* owner, bool memoryCert, tagINITOPT* init, tagLOADSELECTCERTOPTION* load,
                                void* reserved, tagEXTRAOPTION* extra, tagSELCERTINFO* result);

    CXMLInterface();
    ~CXMLInterface();
    CXMLInterface(const CXMLInterface&) = delete;
    CXMLInterface& operator=(const CXMLInterface&) = delete;

    // ---- Binding ----------------------------------------------------------
    // Empties the map and enters the export names with null entries.
    void init_function();
    // Loads "<directory>/libqxtkxml.so" and resolves the names: 0, 1 (no
    // library, or a path too long to be whole), 2 (a name did not resolve),
    // 1000 (already loaded), 1004 (no directory).
    int load_dll(const char* directory);
    // dlopen of path (the handle is stored even when null), then dlsym of each
    // name in map order up to the first that does not resolve.
    static int _load_dll(void** handle, const char* path, std::map<std::string, void*>& map);
    int close_dll();
    void* get_function(const char* name);

    // One forwarder per export, with the export's name and arguments: 1001
    // when the name did not resolve, otherwise the export's result (0 for
    // QXTK_XMLAPI_Free, which returns nothing).
#define QXXML_DECLARE_FORWARDER(ret, name, params, args) int name params;
    QXXML_EXPORT_TABLE(QXXML_DECLARE_FORWARDER)
#undef QXXML_DECLARE_FORWARDER

    // Text helpers nothing calls.
    static size_t util_strlcpy(char* dst, const char* src, size_t size);
    static void util_change_slashes_to_backslashes(char* text);

    // ---- Commands ---------------------------------------------------------
    // Each returns its code and leaves its output, or its error text, in
    // output. Input texts are wiped as the command says.
    int XBSP_Init(CBinary& output);
    int XBSP_SetXMLConf(CBinary& xpath, CBinary& c14nMethod, CBinary& xmlOption, CBinary& output);
    int XBSP_SetCertLoadConf(CBinary& name, CBinary& value, CBinary& output);
    int XBSP_GetUserDN(CBinary& output);
    int XBSP_GetRandom(CBinary& certPem, CBinary& output);
    int XBSP_MakeXMLDSIG(CBinary& document, CBinary& output);
    int XBSP_VerifyXMLDSIG(CBinary& document, CBinary& output);
    int XBSP_VerifyXMLSignCert(CBinary& document, CBinary& output);
    int XBSP_MakeXMLEncryption(CBinary& kmCertPem, CBinary& document, CBinary& output);
    int XBSP_MakeXMLDecryption(CBinary& certPem, CBinary& keyPem, CBinary& password, CBinary& document,
                               CBinary& output);
    int XBSP_MakeSOAPDSIG(CBinary& document, CBinary& output);
    int XBSP_VerifySOAPDSIG(CBinary& document, CBinary& output);
    int XBSP_VerifySOAPSignCert(CBinary& document, CBinary& output);
    int XBSP_MakeEnvelopData(CBinary& kmCertPem, CBinary& data, CBinary& output);

    // The library's canonicalisation number of a method URI: 1 to 4, else 0.
    static int getTransform(const char* uri);
    // Runs the selection window into m_SelCertInfo: 0 chosen, -1 cancelled,
    // 1001 without context or bridge, else the window's code.
    int ShowCertificateDialog(CBinary& ignored);
    void setKestrovanInterface(void* owner, ShowCertCall call);

    // Never called: kept with the adapter's interface.
    int GetCERT_Info(void* context, CBinary& cert, CBinary& subject, CBinary& serial);
    int GetPKCS11_CMS_PROCESS() { return 0; }
    int GetPKCS11_RORUVIZID_PROCESS() { return 0; }
    void MOBILETOKEN_INITIALIZE_ARGS_PARAMS() {}

    // A page's state (its settings, load options and selection) goes into the
    // adapter before one of its commands and back into its record after it.
    // The selection serves only while younger than lifetimeSeconds at `now`.
    // After StoreSession the adapter holds nothing of the page.
    void LoadSession(const _tKV4NPSESSION& session, const std::string& origin, time_t now, long lifetimeSeconds);
    void StoreSession(_tKV4NPSESSION* session, time_t now);
    // Lets go of a page's state loaded for a look (the page keeps it as it was).
    void DropSession();

    // The certificate a command checks against the library's roots, which
    // may fetch from the servers the certificate names, is checked ahead of
    // the command and outside the command lock (XmlCertCheck). Begin, with
    // the page's state loaded: the check of the command's certificate, or
    // null when the command would not reach that check (it then checks as it
    // runs). Hold takes a check over for the command that follows: the
    // command answers the check's verdict for that certificate; null lets go.
    enum CertSource {
        kGivenPem,    // the PEM text of the first parameter (XBSP_GetRandom)
        kXmlSigner,   // the signer certificate of the XML Signature given
        kSoapSigner,  // the signer certificate of the signed SOAP message given
    };
    XmlCertCheck* BeginCertCheck(CertSource source, CBinary& input);
    void HoldCertCheck(XmlCertCheck* check);

    static const int kAlreadyInitialised = 1000;
    static const int kNotInitialised = 1001;
    static const int kBadInput = 1002;
    static const int kNoSelection = 1004;
    static const int kNoDirectory = 1004;
    static const int kNoRandom = 2519;
    // The XML library's error-text buffer.
    static const int kErrInfoSize = 2096;

    void* m_dll_handle;
    std::map<std::string, void*> m_mapFunction;
    void* m_pContext;
    CBinary m_binyXPath;
    CBinary m_binyC14NMethod;
    CBinary m_binyXMLOption;
    void* m_pKestrovanInterface;
    tagINITOPT m_InitOpt;
    tagLOADSELECTCERTOPTION m_LoadOpt;
    tagEXTRAOPTION m_ExtraOpt;
    tagSELCERTINFO m_SelCertInfo;

    // The settings a page without its own gets (what XBSP_Init sets).
    static const char kDefaultXPath[];
    static const char kDefaultC14NMethod[];

private:
    // "[KVNP] " and the message, then the toolkit context's error text.
    void SetErrorInfo(void* context, const char* message, CBinary& output);
    // The checks of the toolkit-only commands: 0, or 1001 with its text.
    int checkContextAndLibrary(CBinary& output);
    bool hasSigner() const;
    // The checks before an XML handle exists, in the command's order: 0, or
    // the code with the library's text for a missing handle in output.
    int checkBeforeHandle(bool needSelection, bool needC14N, CBinary& document, CBinary& output);
    // The library's error text of the handle (or of a missing handle) as the
    // output; `fallback` when the library cannot be asked. Returns rc.
    int libraryError(void* handle, int rc, const char* fallback, CBinary& output);
    // The same from a text the library gave (empty: it had none to give).
    int libraryText(const std::string& given, int rc, const char* fallback, CBinary& output);
    // The handle's result document as the output.
    int takeDocument(void* handle, CBinary& output);
    // The signer certificate of a checked signature must chain to the
    // library's roots; a signature without one fails. The text of a verdict
    // held for it goes to the output, under the command's name.
    int verifySignerCert(void* handle, unsigned char* cert, int certLen, const char* name, CBinary& output);
    // A certificate given as DER against the library's roots, on a handle of
    // its own; its failure's text (or fallback) in the output.
    int verifyGivenCert(CBinary& cert, const char* fallback, CBinary& output);
    // The verdict held for the certificate as the command's: its code, and
    // on failure its text (or fallback) in the output. Null: none held for it.
    const XmlCertCheck* heldCheckFor(const unsigned char* cert, int certLen) const;
    int takeVerdict(const XmlCertCheck& check, const char* fallback, CBinary& output);
    // The steps of a verification up to the signer certificate: a new handle
    // with the document and the signer certificate read, the signature
    // checked. The handle is the caller's to finish, also on failure.
    int openSigned(bool soap, CBinary& document, void** handle, unsigned char** cert, int* certLen);
    // XBSP_GetRandom's checks before its certificate is checked: 0, or its
    // code with its text in output; the certificate as DER.
    int checkBeforeRandom(CBinary& certPem, CBinary& cert, CBinary& output);
    XmlCertCheck::Calls certCheckCalls();
    // The command's end: releases the handle, wipes the document, sets the
    // error text on failure.
    int finishHandle(void** handle, int rc, CBinary& document, CBinary& output, const char* name);
    // The verification commands' steps, on the XML Signature or the ebXML
    // family; with giveDocument the content becomes the output.
    int verifySigned(bool soap, bool giveDocument, CBinary& document, CBinary& output, const char* name);
    // PEM text to DER on the adapter's context.
    int pemToDer(CBinary& pem, CBinary& der);
    void clearRecords();

    ShowCertCall m_pfnShowCert;
    tagREQUESTORIGIN m_Origin;
    bool m_bSelected;      // a dialog ended with a choice during this command
    bool m_bInitRan;       // XBSP_Init ran during this command
    bool m_bOwnSettings;   // the page set its XML settings during or before this command
    bool m_bErrorSet;      // the running command already wrote its error text
    std::unique_ptr<XmlCertCheck> m_heldCheck;  // the verdict for the command that runs
};
