// A set of CA certificates (a DER SEQUENCE OF Certificate): parsed, built
// certificate by certificate, encoded again, read by index, and ordered root
// first by following issuer names and signatures (sortingCaPubs).
#pragma once
#include <vector>

#include "ByteString.h"
#include "ProcessBase.h"

class RPCaPubs;

// One certificate of a sorted set with what the sort compares.
struct CAPUBS_INFO {
    B514Q::ByteString bsCert;
    B514Q::ByteString bsIssuerDN;
    B514Q::ByteString bsSubjectDN;
    B514Q::ByteString bsSubjectPublicKeyInfo;
};

class PPCaPubs : public ProcessBase {
public:
    PPCaPubs();
    ~PPCaPubs() override;
    PPCaPubs(const PPCaPubs&) = delete;
    PPCaPubs& operator=(const PPCaPubs&) = delete;

    int parseCaPubs(B514Q::ByteString& bsCaPubs);
    int addCaCert(B514Q::ByteString& bsCert);
    // The held set as DER; the error code is set on failure (2: no set held).
    B514Q::ByteString& getCaPubs();
    // The held set's count, or after a sort the length of the sorted chain.
    int getCertCount();
    // Certificate nIndex of the held set, or after a sort of the sorted
    // chain; an index outside getCertCount() sets error code 3.
    B514Q::ByteString& getCert(int nIndex);
    int sortingCaPubs(B514Q::ByteString& bsCaPubs);
    // Whether the certificate's signature (over its TBSCertificate as
    // received) verifies under the DER SubjectPublicKeyInfo.
    bool isValidSignature(B514Q::ByteString& bsCert, B514Q::ByteString& bsPubKeyInfo);
    int getIssuerAndSubjectDN(int nCount);
    void changePosition(int a, int b);

private:
    int m_nCertCnt;
    bool m_bSorted;
    std::vector<CAPUBS_INFO>* m_pCaPubsInfo;
    RPCaPubs* m_pCaPubs;
};
