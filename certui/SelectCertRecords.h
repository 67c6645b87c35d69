// The option and result records of the certificate selection window. The
// calling process library fills the three option records and owns the result
// record, which the window fills; both sides build against this one layout,
// so the fields stay in this order and size (pinned below).
#pragma once
#include <cstddef>

// Set up of the window: where its language files and the toolkit live.
struct tagINITOPT {
    char szInstallPath[260];
    int nLanguage;  // 1 Korean, any other value English
};

// What the window lists and how.
struct tagLOADSELECTCERTOPTION {
    int nLoadCAType;   // bits: 1 GPKI, 2 NPKI, 4 MPKI, 8 private
    int nLoadType;     // 2: only certificates with a key-management pair
    int nLoadOption;   // bit 0 hide expired, bit 1 no password while expired
    char szSubjectDN[256];
    char szSerialNumber[1024];
    char szPolicyOIDs[2048];  // '|'-separated
    char szLogoName[1024];    // resource picture, "LOAD_DATA" or empty
    int nToolTip;             // bit 2: tell the expiry date of a clicked expired row
    unsigned char bMemoryCert;
    unsigned char szMemCert[4096];
    unsigned char szMemPriKey[4096];
    int nMemCertLen;
    int nMemPriKeyLen;
};

// Base64 of a BMP logo, used when szLogoName is "LOAD_DATA".
struct tagEXTRAOPTION {
    char szLogoData[200000];
};

// The confirmed certificate with its decrypted keys.
struct tagSELCERTINFO {
    int nMediaType;  // 1 hard disk, 2 removable drive, 6 memory
    unsigned char szSignCert[4096];
    int nSignCertLen;
    unsigned char szSignPriKey[2048];
    int nSignPriKeyLen;
    unsigned char szKmCert[4096];
    int nKmCertLen;
    unsigned char szKmPriKey[2048];
    int nKmPriKeyLen;
    char szSubjectDN[260];
    char szSubjectCN[260];
    char szIssuerDN[1024];
    char szIssuerCN[1024];
    unsigned char szVIDRandom[1024];
    int nVIDRandomLen;
    char szSignCertPath[260];
    char szSignPriKeyPath[260];
    char szKmCertPath[260];
    char szKmPriKeyPath[260];
    char szPolicyOID[256];
    char szSerialNumber[256];
    char szValidFrom[1024];
    char szValidTo[1024];
};

// The origin that asks for a selection (the web page's scheme, host and
// port), handed over in the reserved argument of the entry points. It is
// read only when nSize equals the record's size; the text is UTF-8.
struct tagREQUESTORIGIN {
    int nSize;
    char szOrigin[256];
};

static_assert(sizeof(tagREQUESTORIGIN) == 260, "tagREQUESTORIGIN layout");
static_assert(sizeof(tagINITOPT) == 264, "tagINITOPT layout");
static_assert(offsetof(tagINITOPT, nLanguage) == 260, "tagINITOPT layout");

static_assert(offsetof(tagLOADSELECTCERTOPTION, nLoadOption) == 8, "tagLOADSELECTCERTOPTION layout");
static_assert(offsetof(tagLOADSELECTCERTOPTION, szSubjectDN) == 12, "tagLOADSELECTCERTOPTION layout");
static_assert(offsetof(tagLOADSELECTCERTOPTION, szSerialNumber) == 268, "tagLOADSELECTCERTOPTION layout");
static_assert(offsetof(tagLOADSELECTCERTOPTION, szPolicyOIDs) == 1292, "tagLOADSELECTCERTOPTION layout");
static_assert(offsetof(tagLOADSELECTCERTOPTION, szLogoName) == 3340, "tagLOADSELECTCERTOPTION layout");
static_assert(offsetof(tagLOADSELECTCERTOPTION, nToolTip) == 4364, "tagLOADSELECTCERTOPTION layout");
static_assert(offsetof(tagLOADSELECTCERTOPTION, bMemoryCert) == 4368, "tagLOADSELECTCERTOPTION layout");
static_assert(offsetof(tagLOADSELECTCERTOPTION, szMemCert) == 4369, "tagLOADSELECTCERTOPTION layout");
static_assert(offsetof(tagLOADSELECTCERTOPTION, szMemPriKey) == 8465, "tagLOADSELECTCERTOPTION layout");
static_assert(offsetof(tagLOADSELECTCERTOPTION, nMemCertLen) == 12564, "tagLOADSELECTCERTOPTION layout");
static_assert(offsetof(tagLOADSELECTCERTOPTION, nMemPriKeyLen) == 12568, "tagLOADSELECTCERTOPTION layout");
static_assert(sizeof(tagLOADSELECTCERTOPTION) == 12572, "tagLOADSELECTCERTOPTION layout");

static_assert(sizeof(tagEXTRAOPTION) == 200000, "tagEXTRAOPTION layout");

static_assert(offsetof(tagSELCERTINFO, szSignCert) == 4, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, nSignCertLen) == 4100, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, szSignPriKey) == 4104, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, nSignPriKeyLen) == 6152, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, szKmCert) == 6156, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, nKmCertLen) == 10252, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, szKmPriKey) == 10256, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, nKmPriKeyLen) == 12304, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, szSubjectDN) == 12308, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, szSubjectCN) == 12568, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, szIssuerDN) == 12828, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, szIssuerCN) == 13852, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, szVIDRandom) == 14876, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, nVIDRandomLen) == 15900, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, szSignCertPath) == 15904, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, szKmPriKeyPath) == 16684, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, szPolicyOID) == 16944, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, szSerialNumber) == 17200, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, szValidFrom) == 17456, "tagSELCERTINFO layout");
static_assert(offsetof(tagSELCERTINFO, szValidTo) == 18480, "tagSELCERTINFO layout");
static_assert(sizeof(tagSELCERTINFO) == 19504, "tagSELCERTINFO layout");
