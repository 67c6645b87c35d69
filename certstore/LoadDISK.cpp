#include "LoadDISK.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "SecureWipe.h"

namespace {

void copyBytes(unsigned char* dst, int& dstLen, const unsigned char* src, int srcLen, int room) {
    if (srcLen > 0 && srcLen <= room) {
        std::memcpy(dst, src, static_cast<size_t>(srcLen));
        dstLen = srcLen;
    }
}

template <size_t N>
void copyField(char (&dst)[N], const char (&src)[N]) {
    size_t n = strnlen(src, N - 1);
    if (n) std::memcpy(dst, src, n);
}

}  // namespace

CLoadDISK::CLoadDISK()
    : m_nBackendType(0),
      m_nMediaType(CERTLIST_MEDIA_HOME),
      m_hBinding(nullptr),
      m_nPolicyIDCount(0),
      m_nIssuerCount(0),
      m_nPolicyNameCount(0),
      m_nGPKIDirCount(0),
      m_nNPKIDirCount(0),
      m_nMPKIDirCount(0),
      m_nPrivateDirCount(0),
      m_nCertCount(0),
      m_pPolicyIDs(nullptr),
      m_pIssuerNames(nullptr),
      m_pPolicyNames(nullptr),
      m_pGPKIDirs(nullptr),
      m_pNPKIDirs(nullptr),
      m_pMPKIDirs(nullptr),
      m_pPrivateDirs(nullptr),
      m_pCertList(nullptr) {
    std::memset(m_szPolicyFile, 0, sizeof m_szPolicyFile);
    std::memset(m_szIssuerFile, 0, sizeof m_szIssuerFile);
    std::memset(m_szLanguageFile, 0, sizeof m_szLanguageFile);
    std::memset(m_szLogPath, 0, sizeof m_szLogPath);
    std::memset(m_szRemovablePath, 0, sizeof m_szRemovablePath);
    std::memset(&m_LoadOpt, 0, sizeof m_LoadOpt);
}

CLoadDISK::~CLoadDISK() {
    ClearCertList();
    delete[] m_pPolicyIDs;
    delete[] m_pIssuerNames;
    delete[] m_pPolicyNames;
    delete[] m_pGPKIDirs;
    delete[] m_pNPKIDirs;
    delete[] m_pMPKIDirs;
    delete[] m_pPrivateDirs;
}

void CLoadDISK::ClearCertInfo(tagCERTINFO* info) {
    if (info) secureWipe(info, sizeof *info);
}

void CLoadDISK::ClearCertList() {
    if (m_pCertList) {
        secureWipe(m_pCertList, sizeof(tagCERTINFO) * static_cast<size_t>(m_nCertCount > 0 ? m_nCertCount : 0));
        delete[] m_pCertList;
    }
    m_pCertList = nullptr;
    m_nCertCount = 0;
}

bool CLoadDISK::AllocCertList(int count) {
    ClearCertList();
    if (count < 1 || static_cast<size_t>(count) > SIZE_MAX / sizeof(tagCERTINFO)) return false;
    m_pCertList = new (std::nothrow) tagCERTINFO[static_cast<size_t>(count)]();
    if (!m_pCertList) return false;
    m_nCertCount = count;
    return true;
}

void CLoadDISK::CopyCertInfo(int index, tagCERTINFO* info) {
    if (!info || !m_pCertList || index < 0 || index >= m_nCertCount) return;
    tagCERTINFO& t = m_pCertList[index];
    if (&t == info) return;
    // Every field below is copied, so the whole entry is cleared first.
    ClearCertInfo(&t);

    copyBytes(t.bySignCert, t.nSignCertLen, info->bySignCert, info->nSignCertLen, sizeof t.bySignCert);
    copyBytes(t.bySignPriKey, t.nSignPriKeyLen, info->bySignPriKey, info->nSignPriKeyLen, sizeof t.bySignPriKey);
    copyBytes(t.byKmCert, t.nKmCertLen, info->byKmCert, info->nKmCertLen, sizeof t.byKmCert);
    copyBytes(t.byKmPriKey, t.nKmPriKeyLen, info->byKmPriKey, info->nKmPriKeyLen, sizeof t.byKmPriKey);
    copyBytes(t.byEncSignPriKey, t.nEncSignPriKeyLen, info->byEncSignPriKey, info->nEncSignPriKeyLen,
              sizeof t.byEncSignPriKey);
    copyBytes(t.byEncKmPriKey, t.nEncKmPriKeyLen, info->byEncKmPriKey, info->nEncKmPriKeyLen,
              sizeof t.byEncKmPriKey);

    copyField(t.szVersion, info->szVersion);
    copyField(t.szSerialNumber, info->szSerialNumber);
    copyField(t.szSignatureAlgorithm, info->szSignatureAlgorithm);
    copyField(t.szSubjectDN, info->szSubjectDN);
    copyField(t.szUID, info->szUID);
    copyField(t.szPublicKey, info->szPublicKey);
    copyField(t.szPublicKeyAlgorithm, info->szPublicKeyAlgorithm);
    copyField(t.szPublicKeyLength, info->szPublicKeyLength);
    copyField(t.szKeyUsage, info->szKeyUsage);
    copyField(t.szCRLDP, info->szCRLDP);
    copyField(t.szCertPolicy, info->szCertPolicy);
    copyField(t.szPolicyID, info->szPolicyID);
    copyField(t.szIssuerDN, info->szIssuerDN);
    copyField(t.szIssuerName, info->szIssuerName);
    copyField(t.szIssuerCN, info->szIssuerCN);
    copyField(t.szPolicyName, info->szPolicyName);
    copyField(t.szSignCertPath, info->szSignCertPath);
    copyField(t.szSignPriKeyPath, info->szSignPriKeyPath);
    copyField(t.szKmCertPath, info->szKmCertPath);
    copyField(t.szKmPriKeyPath, info->szKmPriKeyPath);
    copyField(t.szValidFrom, info->szValidFrom);
    copyField(t.szValidTo, info->szValidTo);
    copyField(t.szValidFromDate, info->szValidFromDate);
    copyField(t.szValidToDate, info->szValidToDate);
    copyField(t.szSubjectAltName, info->szSubjectAltName);
    copyField(t.szAuthKeyID, info->szAuthKeyID);
    copyField(t.szSubjectKeyID, info->szSubjectKeyID);
    copyField(t.szAIA, info->szAIA);
    copyField(t.szMediumText1, info->szMediumText1);
    copyField(t.szMediumText2, info->szMediumText2);
    copyField(t.szMediumText3, info->szMediumText3);
    copyField(t.szPassword, info->szPassword);

    copyBytes(t.byRandom, t.nRandomLen, info->byRandom, info->nRandomLen, sizeof t.byRandom);

    t.nRemainDays = info->nRemainDays;
    t.nCertStatus = info->nCertStatus;
    t.nValidityState = info->nValidityState;
    t.nExpired = info->nExpired;
    t.nMediaType = info->nMediaType;
    t.nPKIType = info->nPKIType;
}
