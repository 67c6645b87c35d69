// Feeds arbitrary bytes to the certificate exports: loaded as a certificate
// and read through every field and extension getter (with a roomy and a
// one-byte buffer), taken as a SubjectPublicKeyInfo by QXTK_CERT_GetPubKey2,
// as a certificate by QXTK_CERT_GetRemainDays and rendered by
// QXTK_UNI_ViewCert.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QXToolkit.h"

namespace {

void* context() {
    static void* h = [] {
        void* c = nullptr;
        QXTK_API_Init(&c, const_cast<char*>("/nonexistent-qx-fuzz"));
        return c;
    }();
    return h;
}

typedef unsigned int (*TextGetter)(void*, int, char*);
const TextGetter kGetters[] = {
    QXTK_CERT_GetSerialNum,       QXTK_CERT_GetSignatureAlgorithm, QXTK_CERT_GetIssuerName,
    QXTK_CERT_GetSubjectName,     QXTK_CERT_GetUID,                QXTK_CERT_GetSignature,
    QXTK_CERT_GetAIA,             QXTK_CERT_GetCRLDP,              QXTK_CERT_GetCRLDP_URL,
    QXTK_CERT_GetSubKeyID,        QXTK_CERT_GetAuthKeyID,          QXTK_CERT_GetSubjectAltName,
    QXTK_CERT_GetIssuerAltName,   QXTK_CERT_GetExtKeyUsage,        QXTK_CERT_GetCertPolicy_PolicyID,
    QXTK_CERT_GetCertPolicy,      QXTK_CERT_GetPolicyConstraints,  QXTK_CERT_GetBasicConstraints,
    QXTK_CERT_GetKeyUsage,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    void* h = context();
    std::vector<unsigned char> bytes(data, data + size);
    BINSTR in{bytes.empty() ? nullptr : bytes.data(), static_cast<int>(size)};
    std::vector<char> big(1 << 17);
    char small[1];

    if (QXTK_CERT_Load(h, &in) == 0) {
        for (TextGetter f : kGetters) {
            f(h, static_cast<int>(big.size()), big.data());
            f(h, 1, small);
        }
        big[0] = '_';
        big[1] = '\0';
        QXTK_CERT_GetCertPolicy(h, static_cast<int>(big.size()), big.data());
        int version = 0;
        QXTK_CERT_GetVersion(h, &version);
        BINSTR out{nullptr, 0};
        QXTK_CERT_GetSerialNum2(h, &out);
        QXTK_CERT_GetSignature2(h, &out);
        QXTK_CERT_GetSubjectName_DERFormat(h, &out);
        char alg[50] = "", bits[20];
        QXTK_CERT_GetPubKey2(h, alg, bits, &out);
        QXTK_CERT_GetPubKey(h, static_cast<int>(big.size()), alg, big.data());
        QXTK_BINSTR_Delete(&out);
        char before[40], after[40];
        QXTK_CERT_GetValidity(h, before, after);
        time_t t1, t2;
        QXTK_CERT_GetValidity2(h, &t1, &t2);
        QXTK_CERT_Unload(h);
    }
    char mode[50] = "GET_PUBKEY_INFO", bits[20];
    QXTK_CERT_GetPubKey2(h, mode, bits, &in);
    int days = 0;
    QXTK_CERT_GetRemainDays(h, &in, &days);
    QXTK_UNI_ViewCert(h, &in, static_cast<int>(big.size()), big.data());
    return 0;
}
