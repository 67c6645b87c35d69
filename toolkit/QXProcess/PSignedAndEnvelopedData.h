// Builds a PKCS #7 signedAndEnvelopedData: the content is signed by each
// signer (over the content itself, no attributes), encrypted under one
// content-encryption key (SEED-CBC unless told otherwise) that travels to each
// recipient by RSA key transport (PKCS #1 v1.5 or RSAES-OAEP, recipient named
// by issuerAndSerialNumber), and each signer's signature value is encrypted
// under that same key. The result is the bare value or, with option 0x01, a
// ContentInfo around it.
//
// Order of use: setContent, the options and cipher, addRecipient once or
// more, addSigner once or more (or getTBSData for a signer whose key is held
// elsewhere), addCaPubs and addCRLs as wanted, then makeSignedAndEnveloped-
// Data once (or composeSignedAndEnvelopedData with the outside signature);
// check getErrorCode and take getSessionKey. One object makes one message: a
// second make is refused. Keys, contents and signatures are wiped with the
// object.
#pragma once
#include <vector>

#include "ByteString.h"
#include "ProcessBase.h"

class RCertificateRevocationLists;
class RDigestAlgorithmIdentifiers;
class REncryptedContentInfo;
class RExtendedCertificatesAndCertificates;
class RRecipientInfos;
class RSignerInfos;

class PSignedAndEnvelopedData : public ProcessBase {
public:
    enum : unsigned char {
        OPT_CONTENT_INFO = 0x01,  // the result is wrapped in a ContentInfo
        OPT_RSA_PSS = 0x02,       // RSA signers sign with RSASSA-PSS
        OPT_RSA_OAEP = 0x04,      // the key travels by RSAES-OAEP
        OPT_SESSION_KEY = 0x10,   // key and IV were supplied
        OPT_CRLS = 0x20,          // CRLs were added
    };

    PSignedAndEnvelopedData();
    ~PSignedAndEnvelopedData() override;
    PSignedAndEnvelopedData(const PSignedAndEnvelopedData&) = delete;
    PSignedAndEnvelopedData& operator=(const PSignedAndEnvelopedData&) = delete;

    void addOption(unsigned char ucOption) { m_ucOption |= ucOption; }
    // The hash of RSAES-OAEP key transport (1011 SHA-1 by default); the other
    // two arguments are not used.
    void setOAEPParam(int nHashAlg, int nUnused, B514Q::ByteString* pUnused);
    void setSymmetricKeyAlg(int nAlgorithm, int nMode);
    // Key and IV used as given, nothing generated.
    void setSessionKey(B514Q::ByteString& bsKey, B514Q::ByteString& bsIV);
    void getSessionKey(B514Q::ByteString* pKey, B514Q::ByteString* pIV);
    void setContent(B514Q::ByteString& bsContent);
    void setContentType(const char* pszOid);

    int addRecipient(B514Q::ByteString& bsCert);
    // An empty private key makes a signer whose signature comes from outside.
    int addSigner(B514Q::ByteString& bsPrivateKey, B514Q::ByteString& bsCert, int nHashAlg);
    // Adds a signer without key and gives the bytes it must sign: the content.
    int getTBSData(B514Q::ByteString& bsCert, B514Q::ByteString* pTBSData, int nHashAlg);
    // Checks the outside signature against the signer's certificate, then
    // makes the message; 0, or 1 when either failed.
    int composeSignedAndEnvelopedData(B514Q::ByteString& bsSignature, B514Q::ByteString* pOut);
    int addCaPubs(B514Q::ByteString& bsCaPubs);
    int addCRLs(B514Q::ByteString& bsCRL);

    // The result; its outcome is getErrorCode().
    B514Q::ByteString& makeSignedAndEnvelopedData();

private:
    struct SignerEntry {
        B514Q::ByteString cert;
        B514Q::ByteString privateKey;  // empty: the signature comes from outside
        int hashAlg;
    };

    int make();
    int makeSessionKey();
    int makeRecipientInfos();
    int makeSignerInfos();
    int makeDigestAlgorithms();
    // The EncryptedContentInfo without its content, and the ciphertext.
    int makeEncryptedContentInfo(B514Q::ByteString* pCipher);
    int appendCertificate(B514Q::ByteString& bsCert, int nCodeDecode, int nCodeWrap, int nCodeAppend);
    int verifyOutsideSignature(SignerEntry& entry);

    unsigned char m_ucOption;
    int m_nOAEPHashAlg;
    int m_nSymmetricAlg;
    int m_nMode;
    bool m_bMade;
    B514Q::ByteString m_bsKey;
    B514Q::ByteString m_bsIV;
    B514Q::ByteString m_bsContent;
    B514Q::ByteString m_bsSignature;
    B514Q::ByteString m_bsContentType;
    std::vector<B514Q::ByteString> m_recipients;
    std::vector<SignerEntry> m_signers;
    RRecipientInfos* m_pRecipientInfos;
    RSignerInfos* m_pSignerInfos;
    RDigestAlgorithmIdentifiers* m_pDigestAlgorithms;
    REncryptedContentInfo* m_pEncryptedContentInfo;
    RExtendedCertificatesAndCertificates* m_pCertificates;
    RCertificateRevocationLists* m_pCrls;
};
