// Every byte-string input of the exported functions: a record whose length
// is 0 or less is empty, its pointer is never read, and the answer is the
// one a null pointer with that length gets. The pointer is the first byte of
// an inaccessible page, so a read faults in the plain build as well as under
// the address checker; each call runs in a child of its own, on a fresh
// context. The other inputs of a call hold real bytes (a certificate and its
// key), so that the check under test is reached. Records that are read and
// then replaced (a message a signer is added to) are the toolkit's own
// allocations and are left out.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "GuardPage.h"
#include "QXToolkit.h"
#include "TestUtil.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes& file(const char* name) {
    static std::vector<std::pair<std::string, Bytes>> cache;
    for (auto& c : cache)
        if (c.first == name) return c.second;
    cache.emplace_back(name, qxtest::readFile(std::string(QX_TEST_DATA_DIR) + "/" + name));
    return cache.back().second;
}
BINSTR view(const Bytes& b) { return BINSTR{const_cast<unsigned char*>(b.data()), static_cast<int>(b.size())}; }
BINSTR cert() { return view(file("cert/ee.der")); }
BINSTR key() { return view(file("cert/ee.key.der")); }
BINSTR aes() {
    static const Bytes k(16, 0x11);
    return view(k);
}

char kPw[] = "password";
char kIdn[] = "8001011234567";

// Outputs of one call, released when it ends.
struct Out {
    BINSTR a{}, b{}, c{}, d{};
    ~Out() {
        for (BINSTR* r : {&a, &b, &c, &d}) QXTK_BINSTR_Delete(r);
    }
};

// One input of one export: the call with that input (in) on the context h.
struct Input {
    const char* name;
    std::function<unsigned int(void* h, BINSTR* in, const std::string& dir)> call;
};

#define ROW(name, body) {name, [](void* h, BINSTR* in, const std::string& dir) -> unsigned int { Out o; (void)h; (void)in; (void)dir; body }}

const std::vector<Input>& inputs() {
    static const std::vector<Input> rows = {
        ROW("PEM_Decode", return QXTK_PEM_Decode(h, in, &o.a);),
        ROW("PEM_Encode", return QXTK_PEM_Encode(h, 1, in, &o.a);),
        ROW("BASE64_Decode", return QXTK_BASE64_Decode(h, in, &o.a);),
        ROW("BASE64_Encode", return QXTK_BASE64_Encode(h, in, &o.a);),
        ROW("CRYPT_SetKeyAndIV.key", BINSTR iv = aes(); return QXTK_CRYPT_SetKeyAndIV(h, 80, in, &iv);),
        ROW("CRYPT_SetKeyAndIV.iv", BINSTR k = aes(); return QXTK_CRYPT_SetKeyAndIV(h, 80, &k, in);),
        ROW("CRYPT_SetChangedKeyAndIV.key", BINSTR iv = aes(); return QXTK_CRYPT_SetChangedKeyAndIV(h, 80, in, &iv);),
        ROW("CRYPT_SetChangedKeyAndIV.iv", BINSTR k = aes(); return QXTK_CRYPT_SetChangedKeyAndIV(h, 80, &k, in);),
        ROW("CRYPT_Encrypt", BINSTR k = aes(); BINSTR iv = aes(); QXTK_CRYPT_SetKeyAndIV(h, 80, &k, &iv);
            return QXTK_CRYPT_Encrypt(h, in, &o.a);),
        ROW("CRYPT_Decrypt", BINSTR k = aes(); BINSTR iv = aes(); QXTK_CRYPT_SetKeyAndIV(h, 80, &k, &iv);
            return QXTK_CRYPT_Decrypt(h, in, &o.a);),
        ROW("CRYPT_Hash", return QXTK_CRYPT_Hash(h, 4, in, &o.a);),
        ROW("CRYPT_GenMAC", return QXTK_CRYPT_GenMAC(h, 4, kPw, in, &o.a);),
        ROW("CRYPT_GenMAC2.key", BINSTR d = aes(); return QXTK_CRYPT_GenMAC2(h, 4, in, &d, &o.a);),
        ROW("CRYPT_GenMAC2.data", BINSTR k = aes(); return QXTK_CRYPT_GenMAC2(h, 4, &k, in, &o.a);),
        ROW("CRYPT_VerifyMAC.data", BINSTR m = aes(); return QXTK_CRYPT_VerifyMAC(h, 4, kPw, in, &m);),
        ROW("CRYPT_VerifyMAC.mac", BINSTR d = aes(); return QXTK_CRYPT_VerifyMAC(h, 4, kPw, &d, in);),
        ROW("CRYPT_VerifyMAC2.key", BINSTR d = aes(); return QXTK_CRYPT_VerifyMAC2(h, 4, in, &d, &d);),
        ROW("CRYPT_VerifyMAC2.data", BINSTR k = aes(); return QXTK_CRYPT_VerifyMAC2(h, 4, &k, in, &k);),
        ROW("CRYPT_VerifyMAC2.mac", BINSTR k = aes(); return QXTK_CRYPT_VerifyMAC2(h, 4, &k, &k, in);),
        ROW("PRIKEY_Decrypt", return QXTK_PRIKEY_Decrypt(h, kPw, in, &o.a);),
        ROW("PRIKEY_Encrypt", return QXTK_PRIKEY_Encrypt(h, 80, kPw, in, &o.a);),
        ROW("PRIKEY_ChangePasswd", return QXTK_PRIKEY_ChangePasswd(h, kPw, kPw, in, &o.a);),
        ROW("PRIKEY_CheckKeyPair.cert", BINSTR k = key(); return QXTK_PRIKEY_CheckKeyPair(h, in, &k);),
        ROW("PRIKEY_CheckKeyPair.key", BINSTR c = cert(); return QXTK_PRIKEY_CheckKeyPair(h, &c, in);),
        ROW("PRIKEY_GetPriKeyInfo", char alg[128] = {}; char bits[20] = {};
            return QXTK_PRIKEY_GetPriKeyInfo(h, in, alg, bits);),
        ROW("MEDIA_DISK_WriteFile", std::string p = dir + "/f"; return QXTK_MEDIA_DISK_WriteFile(h, &p[0], in);),
        ROW("MEDIA_DISK_WriteCert", std::string p = dir + "/c"; return QXTK_MEDIA_DISK_WriteCert(h, &p[0], in);),
        ROW("MEDIA_DISK_WritePriKey", std::string p = dir + "/k";
            return QXTK_MEDIA_DISK_WritePriKey(h, 80, &p[0], kPw, in);),
        ROW("CRYPT_Sign.cert", BINSTR k = key(); BINSTR d = aes(); return QXTK_CRYPT_Sign(h, in, &k, 4, &d, &o.a);),
        ROW("CRYPT_Sign.key", BINSTR c = cert(); BINSTR d = aes(); return QXTK_CRYPT_Sign(h, &c, in, 4, &d, &o.a);),
        ROW("CRYPT_Sign.content", BINSTR c = cert(); BINSTR k = key();
            return QXTK_CRYPT_Sign(h, &c, &k, 4, in, &o.a);),
        ROW("CRYPT_Verify.cert", BINSTR d = aes(); return QXTK_CRYPT_Verify(h, in, 4, &d, &d);),
        ROW("CRYPT_Verify.content", BINSTR c = cert(); BINSTR d = aes(); return QXTK_CRYPT_Verify(h, &c, 4, in, &d);),
        ROW("CRYPT_Verify.signature", BINSTR c = cert(); BINSTR d = aes();
            return QXTK_CRYPT_Verify(h, &c, 4, &d, in);),
        ROW("CRYPT_AsymEncrypt.key", BINSTR d = aes(); return QXTK_CRYPT_AsymEncrypt(h, 2, in, &d, &o.a);),
        ROW("CRYPT_AsymEncrypt.data", BINSTR c = cert(); return QXTK_CRYPT_AsymEncrypt(h, 2, &c, in, &o.a);),
        ROW("CRYPT_AsymDecrypt.key", BINSTR d = aes(); return QXTK_CRYPT_AsymDecrypt(h, 1, in, &d, &o.a);),
        ROW("CRYPT_AsymDecrypt.data", BINSTR k = key(); return QXTK_CRYPT_AsymDecrypt(h, 1, &k, in, &o.a);),
        ROW("CRYPT_GenSharedKey.pri", BINSTR k = key(); return QXTK_CRYPT_GenSharedKey(h, 1, in, &k, &o.a);),
        ROW("CRYPT_GenSharedKey.pub", BINSTR k = key(); return QXTK_CRYPT_GenSharedKey(h, 1, &k, in, &o.a);),
        ROW("QXAP_GetCRLByCert", return QXTK_QXAP_GetCRLByCert(h, in, &o.a);),
        ROW("TSP_MakeReqMsg", return QXTK_TSP_MakeReqMsg(h, in, 4, nullptr, false, nullptr, nullptr, &o.a);),
        ROW("TSP_SendAndRecv", char ip[] = "127.0.0.1"; return QXTK_TSP_SendAndRecv(h, ip, 1, in, &o.a);),
        ROW("TSP_VerifyResMsg", return QXTK_TSP_VerifyResMsg(h, in, nullptr, &o.a);),
        ROW("TSP_VerifyToken.data", BINSTR t = cert(); return QXTK_TSP_VerifyToken(h, in, &t);),
        ROW("TSP_VerifyToken.token", BINSTR d = aes(); return QXTK_TSP_VerifyToken(h, &d, in);),
        ROW("TSP_GetTokenInfo", char b[6][64] = {};
            return QXTK_TSP_GetTokenInfo(h, in, 64, b[0], b[1], b[2], b[3], b[4], b[5], &o.a);),
        ROW("VID_Verify.cert", BINSTR r = aes(); return QXTK_VID_Verify(h, in, &r, kIdn);),
        ROW("VID_Verify.random", BINSTR c = cert(); return QXTK_VID_Verify(h, &c, in, kIdn);),
        ROW("VID_HashOfIDN_R.cert", BINSTR r = aes(); return QXTK_VID_HashOfIDN_R(h, in, &r, kIdn, &o.a);),
        ROW("VID_HashOfIDN_R.random", BINSTR c = cert(); return QXTK_VID_HashOfIDN_R(h, &c, in, kIdn, &o.a);),
        ROW("VID_GetRandomFromPriKey", return QXTK_VID_GetRandomFromPriKey(h, in, &o.a);),
        ROW("CERT_AddTrustedCert", return QXTK_CERT_AddTrustedCert(h, in);),
        ROW("CERT_SetVerifyEnv2.arl", return QXTK_CERT_SetVerifyEnv2(h, nullptr, in, nullptr);),
        ROW("CERT_SetVerifyEnv2.crl", return QXTK_CERT_SetVerifyEnv2(h, nullptr, nullptr, in);),
        ROW("CERT_SetCaPubs", return QXTK_CERT_SetCaPubs(h, in);),
        ROW("CERT_SimpleVerify", return QXTK_CERT_SimpleVerify(h, 1, in);),
        ROW("UTIL_IsTrustCert.trust", BINSTR c = cert(); bool t = false; return QXTK_UTIL_IsTrustCert(h, in, &c, &t);),
        ROW("UTIL_IsTrustCert.root", BINSTR c = cert(); bool t = false; return QXTK_UTIL_IsTrustCert(h, &c, in, &t);),
        ROW("UTIL_GetRootCert", return QXTK_UTIL_GetRootCert(h, in, &o.a);),
        ROW("UTIL_GetCertPath", return QXTK_UTIL_GetCertPath(h, in, &o.a);),
        ROW("UTIL_GetObjectCount", int n = 0; return QXTK_UTIL_GetObjectCount(h, in, &n);),
        ROW("UTIL_GetObject", return QXTK_UTIL_GetObject(h, in, 0, &o.a);),
        ROW("UTIL_AddObject", return QXTK_UTIL_AddObject(h, in, &o.a);),
        ROW("CERT_Load", return QXTK_CERT_Load(h, in);),
        ROW("CERT_GetRemainDays", int days = 0; return QXTK_CERT_GetRemainDays(h, in, &days);),
        ROW("CERT_GetPubKey2", char alg[50] = "GET_PUBKEY_INFO"; char bits[20] = {};
            return QXTK_CERT_GetPubKey2(h, alg, bits, in);),
        ROW("PFX_Import", return QXTK_PFX_Import(h, kPw, in, &o.a, &o.b, &o.c);),
        ROW("PFX_ImportMultiPair", return QXTK_PFX_ImportMultiPair(h, kPw, in, &o.a, &o.b, &o.c);),
        ROW("PFX_ImportMultiPair2", return QXTK_PFX_ImportMultiPair2(h, 0, kPw, in, &o.a, &o.b, &o.c);),
        ROW("PFX_Export.cert", BINSTR k = key(); return QXTK_PFX_Export(h, 0, kPw, in, &k, &o.a);),
        ROW("PFX_Export.key", BINSTR c = cert(); return QXTK_PFX_Export(h, 0, kPw, &c, in, &o.a);),
        ROW("PFX_Export2.capubs", BINSTR c = cert(); BINSTR k = key();
            return QXTK_PFX_Export2(h, kPw, &c, &k, in, &o.a);),
        ROW("UNI_ViewCert", char text[4096] = {}; return QXTK_UNI_ViewCert(h, in, sizeof text, text);),
        ROW("CMS_MakeSignedData.cert", BINSTR k = key(); BINSTR d = aes();
            return QXTK_CMS_MakeSignedData(h, 0, in, &k, &d, nullptr, &o.a);),
        ROW("CMS_MakeSignedData.key", BINSTR c = cert(); BINSTR d = aes();
            return QXTK_CMS_MakeSignedData(h, 0, &c, in, &d, nullptr, &o.a);),
        ROW("CMS_MakeSignedData.content", BINSTR c = cert(); BINSTR k = key();
            return QXTK_CMS_MakeSignedData(h, 0, &c, &k, in, nullptr, &o.a);),
        ROW("CMS_MakeEnvelopedData.cert", BINSTR d = aes();
            return QXTK_CMS_MakeEnvelopedData(h, 0, in, &d, 80, &o.a);),
        ROW("CMS_MakeEnvelopedData.content", BINSTR c = cert();
            return QXTK_CMS_MakeEnvelopedData(h, 0, &c, in, 80, &o.a);),
        ROW("CMS_MakeEnvelopedDataWithMultiRecipients", BINSTR d = aes();
            return QXTK_CMS_MakeEnvelopedDataWithMultiRecipients(h, 0, in, &d, 80, &o.a);),
        ROW("CMS_MakeSignedAndEnvData.recipient", BINSTR c = cert(); BINSTR k = key(); BINSTR d = aes();
            return QXTK_CMS_MakeSignedAndEnvData(h, 0, &c, &k, in, &d, 80, &o.a);),
        ROW("CMS_MakeEncryptedData", return QXTK_CMS_MakeEncryptedData(h, 0, in, &o.a);),
        ROW("CMS_ProcessEncryptedData.key", BINSTR d = cert(); return QXTK_CMS_ProcessEncryptedData(h, in, &d, &o.a);),
        ROW("CMS_ProcessEncryptedData.data", BINSTR k = aes();
            return QXTK_CMS_ProcessEncryptedData(h, &k, in, &o.a);),
        ROW("CMS_ProcessSignedData", int n = 0; return QXTK_CMS_ProcessSignedData(h, 0, in, &o.a, &n);),
        ROW("CMS_ProcessEnvelopedData.cert", BINSTR k = key(); BINSTR d = cert();
            return QXTK_CMS_ProcessEnvelopedData(h, in, &k, &d, &o.a);),
        ROW("CMS_ProcessEnvelopedData.key", BINSTR c = cert();
            return QXTK_CMS_ProcessEnvelopedData(h, &c, in, &c, &o.a);),
        ROW("CMS_ProcessEnvelopedData.data", BINSTR c = cert(); BINSTR k = key();
            return QXTK_CMS_ProcessEnvelopedData(h, &c, &k, in, &o.a);),
        ROW("CMS_ProcessSignedAndEnvData", BINSTR c = cert(); BINSTR k = key();
            return QXTK_CMS_ProcessSignedAndEnvData(h, 0, &c, &k, in, &o.a, &o.b);),
        ROW("CMS_GetEnvDataRecipCnt", int n = 0; return QXTK_CMS_GetEnvDataRecipCnt(h, in, &n);),
        ROW("CMS_MakeTBSData.cert", BINSTR d = aes(); return QXTK_CMS_MakeTBSData(h, 0, in, &d, nullptr, &o.a);),
        ROW("CMS_MakeTBSData.content", BINSTR c = cert();
            return QXTK_CMS_MakeTBSData(h, 0, &c, in, nullptr, &o.a);),
        ROW("CMS_ComposeSignedData", return QXTK_CMS_ComposeSignedData(h, in, &o.a);),
        ROW("CMS_AddUnsignedAttr", char oid[] = "1 2 3"; return QXTK_CMS_AddUnsignedAttr(h, oid, in, &o.a);),
        ROW("CERT_Verify.cert", return QXTK_CERT_Verify(h, in, 1, nullptr, 0, nullptr, nullptr);),
        ROW("CERT_CheckStatByCRL", char date[20] = {}; int reason = 0;
            return QXTK_CERT_CheckStatByCRL(h, in, date, &reason);),
        ROW("MEDIA_WINS_WriteCert", return QXTK_MEDIA_WINS_WriteCert(h, in);),
        ROW("BINSTR_SetData", return QXTK_BINSTR_SetData(in->data, in->length, &o.a);),
        // An output buffer with its size: nothing is written into a size of 0 or less.
        ROW("API_GetErrInfo", return QXTK_API_GetErrInfo(h, in->length, reinterpret_cast<char*>(in->data));),
    };
    return rows;
}

#undef ROW

bool answer(const Input& row, unsigned char* p, int n, unsigned int* rc) {
    int got = 0;
    const bool ok = qxtest::callInChild(
        [&] {
            apitest::Context c;
            BINSTR in{p, n};
            return static_cast<int>(row.call(c.h, &in, c.dir.path()));
        },
        &got);
    *rc = static_cast<unsigned int>(got);
    return ok;
}

TEST(EmptyRange, NeverReadAndAnswerAsNull) {
    qxtest::GuardPage guard;
    ASSERT_NE(guard.end(), nullptr);
    ASSERT_FALSE(file("cert/ee.der").empty());
    ASSERT_FALSE(file("cert/ee.key.der").empty());
    for (const Input& row : inputs()) {
        SCOPED_TRACE(row.name);
        for (int n : {0, -1}) {
            SCOPED_TRACE(n);
            unsigned int nullCode = 0, rc = 0;
            ASSERT_TRUE(answer(row, nullptr, n, &nullCode));
            EXPECT_TRUE(answer(row, guard.end(), n, &rc)) << "the call faulted";
            if (std::string(row.name) != "API_GetErrInfo") {
                EXPECT_EQ(rc, nullCode);
            }
            std::printf("%-42s %2d -> %u\n", row.name, n, rc);
        }
    }
}

}  // namespace
