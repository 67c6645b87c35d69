// The state of one CMP transaction with a certificate authority: what the
// caller gave (reference number and authorization code, DN texts, old
// certificates and keys), what the CA told in its general response and
// returned in its answers, the nonces of the exchange, and the user's key
// pairs: sign, key management (KM), the pairs being replaced ("old") and any
// number of "other" slots.
//
// Every message class of the transaction holds a pointer to one session and
// reads and writes its public fields. Private keys are held only as SEED-CBC
// ciphertext under a key and IV drawn when the session is made; the
// decrypting getters write the plain PrivateKeyInfo into the caller's buffer,
// which the caller wipes. Every byte string wipes itself when destroyed.
//
// Every fallible operation returns 0 or its step's code with an entry in the
// error-info chain.
#pragma once
#include <cstdint>
#include <memory>

#include "ByteString.h"
#include "ProcessBase.h"

class PCMPCodeBase : public ProcessBase {
public:
    // The most "other" slots a CA environment may ask for.
    static const int kMaxOtherCertCnt = 32;

    PCMPCodeBase();
    ~PCMPCodeBase() override;
    PCMPCodeBase(const PCMPCodeBase&) = delete;
    PCMPCodeBase& operator=(const PCMPCodeBase&) = delete;

    // Flags, options and plain values.
    void setKeyUpdateOption(bool withNewKey) { m_bKeyUpdateWithNewKey = withNewKey; }
    bool isKeyUpdateWithNewKey() const { return m_bKeyUpdateWithNewKey; }
    void setReqCertTemplate(int option) { m_nReqCertTemplate = option; }
    void setGeneratedKeyPairByHSM() { m_bKeyPairByHSM = true; }
    bool isKmKeyGenUser() const { return m_bKmKeyGenUser; }
    bool isCaBackup() const { return m_bCaBackup; }
    void setHashAlg(int hashAlg) { m_nHashAlg = hashAlg; }
    int getHashAlg() const { return m_nHashAlg; }
    int getOtherCertCnt() const { return m_nOtherCertCnt; }

    void setSenderRecipientDN(B514Q::ByteString& sender, B514Q::ByteString& recipient);
    void setSenderRecipientDN(const char* sender, const char* recipient);
    void setReferenceAuthCode(B514Q::ByteString& refNum, B514Q::ByteString& authCode);
    void setReferenceAuthCode(const char* refNum, const char* authCode);
    void setEncryptedVID(B514Q::ByteString& idn, B514Q::ByteString& random);
    void setCaKMCert(B514Q::ByteString& cert) { m_bsCaKmCert = cert; }

    B514Q::ByteString& getSignCert() { return m_bsSignCert; }
    B514Q::ByteString& getKmCert() { return m_bsKmCert; }
    B514Q::ByteString& getCaCert() { return m_bsCaCert; }
    B514Q::ByteString& getCaKMCert() { return m_bsCaKmCert; }
    B514Q::ByteString& getCaPubs() { return m_bsCaPubs; }
    B514Q::ByteString& getSignPublicKeyInfo() { return m_bsSignPubKeyInfo; }
    B514Q::ByteString& getKmPublicKeyInfo() { return m_bsKmPubKeyInfo; }
    B514Q::ByteString& getSubject() { return m_bsSubject; }
    B514Q::ByteString& getIssuer() { return m_bsIssuer; }
    B514Q::ByteString& getIDN() { return m_bsIDN; }
    B514Q::ByteString& getRandomNum() { return m_bsRandomNum; }

    // Keys (DER PrivateKeyInfo) with certificates or public keys (DER
    // SubjectPublicKeyInfo). The key is stored before the certificate is
    // read: a certificate failure (2) leaves it stored.
    int setSignKeyCert(B514Q::ByteString& key, B514Q::ByteString& cert);
    int setKmKeyCert(B514Q::ByteString& key, B514Q::ByteString& cert);
    int setOldSignKeyCert(B514Q::ByteString& key, B514Q::ByteString& cert);
    int setOldKmKeyCert(B514Q::ByteString& key, B514Q::ByteString& cert);
    int setOldOtherKeyCert(int index, B514Q::ByteString& key, B514Q::ByteString& cert);
    int setSignKeyPair(B514Q::ByteString& key, B514Q::ByteString& pub);
    int setKmKeyPair(B514Q::ByteString& key, B514Q::ByteString& pub);
    int setKmKey(B514Q::ByteString& key);
    int setOtherKeyPair(int index, B514Q::ByteString& key, B514Q::ByteString& pub);

    // The plain PrivateKeyInfo into *out (emptied on failure).
    int getSignPrivateKeyInfo(B514Q::ByteString* out);
    int getKmPrivateKeyInfo(B514Q::ByteString* out);
    int getOldSignPrivateKeyInfo(B514Q::ByteString* out);
    int getOldKmPrivateKeyInfo(B514Q::ByteString* out);
    int getOtherPrivateKeyInfo(int index, B514Q::ByteString* out);
    int getOldOtherPriKeyInfo(int index, B514Q::ByteString* out);

    // Makes count empty slots, dropping (and wiping) every earlier one. The
    // count comes from the CA: one below 0 or above kMaxOtherCertCnt is
    // refused (4) and the slots stay as they were.
    int setOtherCertCnt(int count);

    // alg: a PGenKeyPair_Algorithm value; 15 uses the domain parameters of
    // setKCDSA_PQG (not for the KM key).
    int generateSignKeyPair(int alg);
    int generateKmKeyPair(int alg);
    int generateOtherKeyPair(int index, int alg);
    int setKCDSA_PQG(B514Q::ByteString& p, B514Q::ByteString& q, B514Q::ByteString& g);

    int parseSignCert();
    int parseKmCert();
    int parseOldSignCert();
    int parseOldKmCert();
    int parseCaCert();

    B514Q::ByteString m_bsSignPubKeyInfo;
    B514Q::ByteString m_bsKmPubKeyInfo;
    B514Q::ByteString m_bsRefNum;
    B514Q::ByteString m_bsAuthCode;
    B514Q::ByteString m_bsSenderNonce;
    B514Q::ByteString m_bsRecipNonce;
    B514Q::ByteString m_bsSenderDN;
    B514Q::ByteString m_bsRecipientDN;
    B514Q::ByteString m_bsSubject;
    B514Q::ByteString m_bsIssuer;
    B514Q::ByteString m_bsCaCert;
    B514Q::ByteString m_bsCaPubKeyInfo;
    B514Q::ByteString m_bsCaPubs;
    B514Q::ByteString m_bsSignCert;
    B514Q::ByteString m_bsSignSerial;
    B514Q::ByteString m_bsKmCert;
    B514Q::ByteString m_bsKmSerial;
    B514Q::ByteString m_bsKCDSA_PQG;
    B514Q::ByteString m_bsOldSignCert;
    B514Q::ByteString m_bsOldSignSerial;
    B514Q::ByteString m_bsOldKmCert;
    B514Q::ByteString m_bsOldKmSerial;
    B514Q::ByteString m_bsCertType;
    B514Q::ByteString m_bsGenCert;
    B514Q::ByteString m_bsAlgName;
    int32_t m_nAlgInfo;
    B514Q::ByteString m_bsKmAlgName;
    int32_t m_nKmAlgInfo;
    int32_t m_nReqCertTemplate;
    bool m_bKmKeyGenUser;
    bool m_bKeyUpdateWithNewKey;
    bool m_bCaBackup;
    B514Q::ByteString m_bsSymmetricKey;
    int32_t m_nCAType;
    bool m_bKeyPairByHSM;
    std::unique_ptr<B514Q::ByteString[]> m_pOtherGenCert;
    std::unique_ptr<B514Q::ByteString[]> m_pOtherAlgName;
    std::unique_ptr<int32_t[]> m_pOtherAlgInfo;
    std::unique_ptr<B514Q::ByteString[]> m_pOtherPubKeyInfo;
    std::unique_ptr<B514Q::ByteString[]> m_pOtherCert;
    std::unique_ptr<B514Q::ByteString[]> m_pOtherOldCert;
    B514Q::ByteString m_bsIDN;
    B514Q::ByteString m_bsMemKey;
    B514Q::ByteString m_bsMemIV;
    B514Q::ByteString m_bsSignPriKeyInfo;
    B514Q::ByteString m_bsKmPriKeyInfo;
    B514Q::ByteString m_bsOldSignPriKeyInfo;
    B514Q::ByteString m_bsOldKmPriKeyInfo;
    int32_t m_nOtherCertCnt;
    std::unique_ptr<B514Q::ByteString[]> m_pOtherPriKeyInfo;
    std::unique_ptr<B514Q::ByteString[]> m_pOtherOldPriKeyInfo;
    B514Q::ByteString m_bsCaKmCert;
    B514Q::ByteString m_bsRandomNum;
    int32_t m_nHashAlg;

private:
    bool validIndex(int index) const { return index >= 0 && index < m_nOtherCertCnt; }
    // SEED-CBC under the session key: 0 or code, entry under member.
    int storeKey(B514Q::ByteString& plain, B514Q::ByteString* field, const char* member, int code);
    int loadKey(B514Q::ByteString& cipher, B514Q::ByteString* out, int code);
    // Records the failure of a parse step as code under "this".
    int parseFailed(int code);
    int generate(int alg, bool allowPQG, B514Q::ByteString* pub, B514Q::ByteString* field, int genCode, int encCode);
};
