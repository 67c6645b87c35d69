// The plain records of the certificate list: one certificate with its keys
// and display texts (tagCERTINFO), the load options, the removable drives and
// the small name records of the policy and folder look-ups. They hold no
// pointers and are copied byte for byte; the dialogs and the process library
// build against the same layout, so fields stay in this order and size.
#pragma once

// PKI domains: the nPKIType of a record and the bits of nPKITypeMask.
enum {
    CERTLIST_PKI_GPKI = 1,
    CERTLIST_PKI_NPKI = 2,
    CERTLIST_PKI_MPKI = 4,
    CERTLIST_PKI_PRIVATE = 8
};

// Media of the list.
enum {
    CERTLIST_MEDIA_HOME = 1,
    CERTLIST_MEDIA_REMOVABLE = 2,
    CERTLIST_MEDIA_MEMORY = 6
};

// One certificate pair with its keys, texts, paths and validity. Byte fields
// hold raw data whose length stands in the int named beside them; text fields
// hold a 0-terminated text of at most the field size less one byte.
struct tagCERTINFO {
    int nPKIType;
    unsigned char bySignCert[4096];
    unsigned char bySignPriKey[4096];  // decrypted (PKCS#8); wiped before release
    unsigned char byKmCert[4096];
    unsigned char byKmPriKey[4096];    // decrypted; wiped before release
    int nSignCertLen;
    int nSignPriKeyLen;
    int nKmCertLen;
    int nKmPriKeyLen;
    unsigned char byEncSignPriKey[4096];
    unsigned char byEncKmPriKey[4096];
    int nEncSignPriKeyLen;
    int nEncKmPriKeyLen;
    char szVersion[1024];
    char szSerialNumber[2048];
    char szSignatureAlgorithm[1024];
    char szSubjectDN[1024];
    char szUID[1024];
    char szPublicKey[2048];
    char szPublicKeyAlgorithm[1024];
    char szPublicKeyLength[1024];
    char szKeyUsage[1024];
    char szCRLDP[1024];
    char szCertPolicy[1024];
    char szPolicyID[1024];
    char szIssuerDN[1024];
    char szIssuerName[1024];
    char szIssuerCN[1024];
    char szPolicyName[1024];
    char szSignCertPath[260];
    char szSignPriKeyPath[260];
    char szKmCertPath[260];
    char szKmPriKeyPath[260];
    char szValidFrom[1024];
    char szValidTo[1024];
    char szValidFromDate[1024];
    char szValidToDate[1024];
    unsigned char byRandom[1024];      // virtual-ID random; wiped before release
    int nRandomLen;
    char szSubjectAltName[1024];
    char szAuthKeyID[1024];
    char szSubjectKeyID[1024];
    char szAIA[1024];
    int nCertStatus;
    int nValidityState;  // 0/3 valid, 1/4 renewal due, 2/5 expired (mode true/false)
    int nRemainDays;
    int nExpired;
    int nMediaType;
    char szMediumText1[260];
    char szMediumText2[260];
    char szMediumText3[2048];
    char szPassword[2048];             // wiped before release
};

// Load options, copied in by the list.
struct tagLOADCERTOPT {
    int nPKITypeMask;
    int nLoadType;            // 2: only pairs that come with a key-management pair
    char szPolicyOIDs[2048];  // "1 2 410 ...|" entries
    char szSerialFilter[1024];
    char szExtraFilter[1024];
    char szSubjectDNFilter[1024];
    char szLoadOType[260];
    unsigned char bHideExpired;
    unsigned char bDriveFlag;
};

// One mounted removable drive.
struct tagDRIVEINFO {
    int nIndex;
    char szMountPath[260];
    char szDriveName[260];    // "/" and the last element of the mount path
    char szDisplayName[260];  // "name (mount path)"
};

// A policy OID (arcs separated by blanks) with its display name.
struct tagPOLICYID {
    char szOID[30];
    char szName[60];
};

// One policy OID of the policy filter, as the toolkit writes it.
struct tagSETOID {
    char szOID[40];
};

// One directory or file name of a folder listing.
struct tagEXPFILELIST {
    char szFileName[260];
};

// The target date that CUtil::CalcDay hands to CUtil::yun.
struct Calc {
    int nYear;
    int nMonth;
    int nDay;
};
