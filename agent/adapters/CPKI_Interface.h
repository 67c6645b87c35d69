// CPKI_Interface: the PKI_ commands on the toolkit's exports: CMS SignedData,
// EnvelopedData and SignedAndEnvelopedData (the payment firm's variant too),
// SEED encryption with a given or the page's own key, checks of a virtual ID
// and the selected certificate's fields. The signer is a PEM certificate and
// key from the request, or the certificate the user picks in the selection
// window. Every operation leaves its output or error text in m_binyResult.
#pragma once
#include <string>

#include "Binary.h"
#include "SelectCertRecords.h"

struct _tKV4NPSESSION;

class CPKI_Interface {
public:
    // The selection window, reached through the shared bridge: (owner, memory
    // mode, option records, reserved block, extra options, result record).
    typedef int (*ShowCertCall)(void* owner, bool memoryCert, tagINITOPT* init, tagLOADSELECTCERTOPTION* load,
                                void* reserved, tagEXTRAOPTION* extra, tagSELCERTINFO* result);

    CPKI_Interface();
    ~CPKI_Interface();
    CPKI_Interface(const CPKI_Interface&) = delete;
    CPKI_Interface& operator=(const CPKI_Interface&) = delete;

    int Init();
    int SignedData(CBinary& signerCert, CBinary& signerKey, const char* password, CBinary& data);
    int EnvelopedData(CBinary& recipientCert, CBinary& data, CBinary& scheme, CBinary& option);
    int SignedDataAndEnvelopedData(CBinary& signerCert, CBinary& signerKey, const char* password,
                                   CBinary& recipientCert, CBinary& data);
    int Parvex_SignedDataAndEnvelopedData(CBinary& signerCert, CBinary& signerKey, const char* password,
                                          CBinary& recipientCert, CBinary& paymentData);
    int GetEncryptKey();
    int Encrypt(CBinary& keyIvHex, CBinary& data);
    int Decrypt(CBinary& keyIvHex, CBinary& data);
    int EncryptKeyIv(CBinary& key, CBinary& iv, CBinary& data);
    int DecryptKeyIv(CBinary& key, CBinary& iv, CBinary& data);
    int VerifyVID(CBinary& idn);
    int GetCertInfo(CBinary& name, CBinary& value);
    int SetCertLoadConf(CBinary& name, CBinary& value);
    int ShowCertificateDialog();
    CBinary& GetResultData() { return m_binyResult; }
    void SetKestrovanInterface(void* owner, ShowCertCall call);

    // The payment data "EK=...&ED=..." decoded on the sub context into *out.
    int GetParvex_SignAndEnvelopValue(CBinary& paymentData, CBinary& out);
    // The payment firm's key and IV, 16 bytes each (a setting of the install);
    // without them the payment variant answers 1001.
    void SetPaymentFirmKey(const std::string& key, const std::string& iv);

    // The key-and-IV text of Encrypt and Decrypt: at least 64 characters, an
    // even number of them, the first 64 hexadecimal digits of either case.
    // 0 with the 16-byte key and IV, else kBadInput.
    static int ReadKeyIvHex(CBinary& text, unsigned char key[16], unsigned char iv[16]);

    // A page's state goes into the adapter before one of its commands and
    // back into its record after it: its selection, load options, content
    // key, RSA scheme and hash, and its last result. The selection serves only while it is
    // younger than lifetimeSeconds at `now`. After StoreSession the adapter
    // and its contexts hold nothing of the page (the result buffer is empty).
    void LoadSession(const _tKV4NPSESSION& session, const std::string& origin, time_t now, long lifetimeSeconds);
    void StoreSession(_tKV4NPSESSION* session, time_t now);
    // Init also clears the calling page's state.
    bool InitRan() const { return m_bInitRan; }

    static const int kNotInitialised = 1001;
    static const int kBadInput = 1004;
    static const int kNoCert = 1501;
    static const int kNoRandom = 2519;
    static const int kCipherSeed = 48;

    void* m_pContext;
    void* m_pSubContext;
    CBinary m_binyResult;
    void* m_pKestrovanInterface;
    tagINITOPT m_InitOpt;
    tagLOADSELECTCERTOPTION m_LoadOpt;
    tagEXTRAOPTION m_ExtraOpt;
    tagSELCERTINFO m_SelCertInfo;

private:
    void SetErrorInfo(void* context, const char* message);
    void SetPlainError(void* context, const char* message);
    int notInitialised();
    // Signer certificate and key (DER) from the arguments or the dialog;
    // with withRandom, the VID random as well.
    int selectSigner(CBinary& certPem, CBinary& keyPem, const char* password, CBinary& cert, CBinary& key,
                     CBinary* random);
    int base64Result(CBinary& der);
    int encryptWith(CBinary& data);
    int useKeyIvHex(CBinary& keyIvHex);
    int useKeyAndIv(CBinary& key, CBinary& iv);
    int decryptWith(CBinary& b64);
    int setSeedKey(void* ctx, const unsigned char* key, int keyLen, const unsigned char* iv, int ivLen);
    // 16 random ASCII digits.
    int parvexIv(char out[17]);
    // The RSA scheme and the hash of the main context, noted as the page's
    // choice (they serve its later commands); the toolkit's code.
    int setRsaVersion(int version);
    int setHashAlgo(int hash);
    // Puts a page's choice (0: none) or the toolkit's defaults in place.
    void useAlgorithms(int rsaVersion, int hash);

    ShowCertCall m_pfnShowCert;
    tagREQUESTORIGIN m_Origin;
    bool m_bSelected;   // a dialog ended with a choice during this command
    bool m_bInitRan;
    int m_nRsaVersion;  // the page's RSA scheme bits (0: none chosen)
    int m_nHashAlgo;    // the page's hash (0: none chosen)
    std::string m_strFirmKey;
    std::string m_strFirmIv;
};
