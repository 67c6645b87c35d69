// tagSELCERTDETAIL: what a process context keeps of the certificate the user
// chose last: medium, both certificates (DER and Base64), the VID random in
// protected form and the text fields the page reads back. Text fields are
// zero-terminated within their width.
#pragma once

struct tagSELCERTDETAIL {
    int nMediaType;
    unsigned char szSignCert[4096];
    unsigned char szKmCert[4096];
    int nSignCertLen;
    int nKmCertLen;
    char szSignCertB64[4096];
    char szEncCertB64[4096];
    char szProtVIDRandom[1024];
    int nProtVIDRandomLen;
    char szSubjectDN[1024];
    char szSubjectCN[1024];
    char szSerialNo[2048];
    char szIssuerDN[1024];
    char szIssuerCN[1024];
    char szPolicyOID[1024];
    char szNotBefore[1024];
    char szNotAfter[1024];
    char szSignCertPath[260];
    char szSignPriKeyPath[260];
    char szKmCertPath[260];
    char szKmPriKeyPath[260];
};
