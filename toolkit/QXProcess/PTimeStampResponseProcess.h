// Reads a time-stamp response and the token inside it: the status, its text
// (code page 949) and failure bits of a refused request; for a granted one
// the token, a SignedData over a TSTInfo signed by exactly one time-stamping
// authority, verified against its own embedded signer certificate. Whether
// that certificate is trusted is the caller's question (getTSACert).
//
// One object per response or token.
#pragma once
#include "ByteString.h"
#include "PSignedDataProcess.h"
#include "ProcessBase.h"

class RTSTInfo;

class PTimeStampResponseProcess : public ProcessBase {
public:
    PTimeStampResponseProcess();
    ~PTimeStampResponseProcess() override;
    PTimeStampResponseProcess(const PTimeStampResponseProcess&) = delete;
    PTimeStampResponseProcess& operator=(const PTimeStampResponseProcess&) = delete;

    // 0 also for a refused request (read getStatus); 1 undecodable, 2/3 an
    // unreadable status text, 4 a text that does not convert, 5 a granted
    // response whose token fails (the token's chain is kept). The token DER
    // goes to pToken (may be null) before it is checked.
    int parseTimeStampResponse(B514Q::ByteString& bsResponse, B514Q::ByteString* pToken);
    // 0 or the number of the failing check, 1 to 17.
    int parseTimeStampToken(B514Q::ByteString& bsToken);

    int getStatus() const { return m_nStatus; }
    B514Q::ByteString& getStatusString();
    // The failure bits, the first BIT STRING octet in the top byte; the name
    // of the first known bit into *pName (left unchanged without one).
    unsigned long getFailInfo(B514Q::ByteString* pName);

    // Token getters: code 1 before a token was parsed; a byte string getter
    // that fails returns it empty.
    B514Q::ByteString& getPolicy();
    B514Q::ByteString& getHashAlg();
    B514Q::ByteString& getHashedMsg();
    B514Q::ByteString& getMessageImprint();
    B514Q::ByteString& getSerialNum();
    B514Q::ByteString& getNonce();
    int getGenTime(long* pTime, long* pMicroSeconds);
    int getAccuracy(long* pSeconds, long* pMillis, long* pMicros);
    bool getOrdering();
    int getExtensionCnt(int* pCount);
    int getExtension(int nIndex, B514Q::ByteString* pOid, B514Q::ByteString* pValue, bool* pCritical);
    B514Q::ByteString& getTSACert();
    // The token's certificates other than the signer's, as a DER SEQUENCE OF
    // Certificate (the intermediates of the TSA's path); 0, or the code of
    // the CMS processor (5 when there are none).
    int getCaPubs(B514Q::ByteString* pCaPubs);

private:
    bool tokenParsed(const char* func);
    int checkTsaName(B514Q::ByteString& bsSignerCert);
    int readImprint(B514Q::ByteString* pAlgOid, B514Q::ByteString* pHash, B514Q::ByteString* pDer);

    int m_nStatus;
    B514Q::ByteString m_bsStatusString;
    unsigned long long m_ulFailInfo;
    PSignedDataProcess m_signedDataProcess;
    RTSTInfo* m_pTSTInfo;
    bool m_bTokenParsed;
};
