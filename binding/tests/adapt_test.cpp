// The operations that do not pass their arguments straight through: what
// the back-end entry receives, in which order, for a table of calls made on
// the recording stand-ins; and the facade members with steps of their own.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BindingTestUtil.h"
#include "QXAPIWrap.h"

namespace {

// One directory for each back end below the stub root: "tk" for type 0, "gp" for type 1.
std::string Dir(const char* sub) { return std::string(QX_BINDING_STUB_DIR) + "/" + sub; }

// Distinct values so that every argument is recognisable in the record.
struct Values {
    // All the records in b share these bytes, so their contents are equal; the table tells them
    // apart by the address of the BINSTR itself. Data and a length of 4 also make each one count
    // as filled.
    unsigned char bytes[4] = {1, 2, 3, 4};
    BINSTR b[8];
    char t[10][32];
    int p = 0;
    Values() {
        for (auto& x : b) x = BINSTR{bytes, 4};
        for (int i = 0; i < 10; ++i) snprintf(t[i], sizeof t[i], "t%d", i);
    }
};

// One row of the table: a facade call and what the last back-end entry must have received for it.
// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
struct AdaptCase {
    const char* name;
    int backEnd;
    // Makes the call; returns the expected record (entry and arguments after
    // the context, which the check puts first itself unless noCtx).
    std::function<int(void*, Values&)> call;
    const char* entry;
    std::function<std::vector<uint64_t>(Values&)> expect;
    bool noCtx;
};

// The storage rows show how one GPKI entry serves several facade members: the MediaDisk calls
// reach GPKI_STORAGE_* with 1 as the first value after the context, the MediaCard and MediaCare
// calls with 2. The remaining arguments are reordered too: MediaDiskWritePriKey(3, t0, 4, t1, b0)
// arrives as 1, t0, t1, 4, 3, b0.
std::vector<AdaptCase> Cases() {
    using V = Values;
    // In the row names a number after "drops" is the position of the facade argument that is not
    // forwarded, counted from 1 after the handle. OCSPVerifyResMsg_drops_3, for example, passes
    // b0, b1, p and b2, and p is absent from the record. MediaWinsCertDN goes the other way: the
    // caller passes 5 and &v.p, and an 8 appears between them.
    return {
        {"MediaWinsCertDN_inserts_8", 0, [](void* h, V& v) { return MediaWinsCertDN(h, 5, &v.p, v.t[0], v.t[1]); },
         "QXTK_MEDIA_WINS_GetCertDN",
         [](V& v) { return std::vector<uint64_t>{5, 8, U64(&v.p), U64(v.t[0]), U64(v.t[1])}; }, false},
        {"CertVerify_drops_4", 0,
         [](void* h, V& v) { return CertVerify(h, &v.b[0], 2, v.t[0], v.t[1], true, &v.b[1], &v.b[2]); },
         "QXTK_CERT_Verify",
         [](V& v) { return std::vector<uint64_t>{U64(&v.b[0]), 2, U64(v.t[0]), 1, U64(&v.b[1]), U64(&v.b[2])}; },
         false},
        {"CertVerify_gpki_all", 1,
         [](void* h, V& v) { return CertVerify(h, &v.b[0], 2, v.t[0], v.t[1], false, &v.b[1], &v.b[2]); },
         "GPKI_CERT_Verify",
         [](V& v) {
             // Here both texts arrive, t0 and t1, where the toolkit row above loses t1. The bool
             // is recorded as a number: false as 0 here, true as 1 there.
             return std::vector<uint64_t>{U64(&v.b[0]), 2, U64(v.t[0]), U64(v.t[1]), 0, U64(&v.b[1]), U64(&v.b[2])};
         },
         false},
        {"CertSetVerifyEnv_drops_4", 0, [](void* h, V& v) { return CertSetVerifyEnv(h, 1, 2, true, v.t[0], v.t[1]); },
         "QXTK_CERT_SetVerifyEnv1", [](V& v) { return std::vector<uint64_t>{1, 2, 1, U64(v.t[1])}; }, false},
        {"OCSPVerifyResMsg_drops_3", 0,
         [](void* h, V& v) { return OCSPVerifyResMsg(h, &v.b[0], &v.b[1], &v.p, &v.b[2]); },
         "QXTK_OCSP_VerifyResMsg", [](V& v) { return std::vector<uint64_t>{U64(&v.b[0]), U64(&v.b[1]), U64(&v.b[2])}; },
         false},
        {"MediaDiskWritePriKey_toolkit", 0,
         [](void* h, V& v) { return MediaDiskWritePriKey(h, 3, v.t[0], 4, v.t[1], &v.b[0]); },
         "QXTK_MEDIA_DISK_WritePriKey",
         [](V& v) { return std::vector<uint64_t>{3, U64(v.t[0]), U64(v.t[1]), U64(&v.b[0])}; }, false},
        {"MediaDiskWritePriKey_storage", 1,
         [](void* h, V& v) { return MediaDiskWritePriKey(h, 3, v.t[0], 4, v.t[1], &v.b[0]); },
         "GPKI_STORAGE_WritePriKey",
         [](V& v) { return std::vector<uint64_t>{1, U64(v.t[0]), U64(v.t[1]), 4, 3, U64(&v.b[0])}; }, false},
        {"MediaDiskReadCert_storage", 1, [](void* h, V& v) { return MediaDiskReadCert(h, v.t[0], 4, &v.b[0]); },
         "GPKI_STORAGE_ReadCert", [](V& v) { return std::vector<uint64_t>{1, U64(v.t[0]), 4, U64(&v.b[0])}; }, false},
        {"MediaDiskReadCert_toolkit", 0, [](void* h, V& v) { return MediaDiskReadCert(h, v.t[0], 4, &v.b[0]); },
         "QXTK_MEDIA_DISK_ReadCert", [](V& v) { return std::vector<uint64_t>{U64(v.t[0]), U64(&v.b[0])}; }, false},
        {"MediaDiskDeletePriKey_storage", 1, [](void* h, V& v) { return MediaDiskDeletePriKey(h, v.t[0], 4, v.t[1]); },
         "GPKI_STORAGE_DeletePriKey", [](V& v) { return std::vector<uint64_t>{1, U64(v.t[1]), U64(v.t[0]), 4}; },
         false},
        {"MediaCardReadPriKey_storage", 1,
         [](void* h, V& v) { return MediaCardReadPriKey(h, 3, v.t[0], v.t[1], &v.b[0]); },
         "GPKI_STORAGE_ReadPriKey",
         [](V& v) { return std::vector<uint64_t>{2, U64(v.t[0]), U64(v.t[1]), 3, U64(&v.b[0])}; }, false},
        {"MediaCardWritePriKey_storage", 1,
         [](void* h, V& v) { return MediaCardWritePriKey(h, 3, 4, v.t[0], v.t[1], &v.b[0]); },
         "GPKI_STORAGE_WritePriKey",
         [](V& v) { return std::vector<uint64_t>{2, U64(v.t[0]), U64(v.t[1]), 3, 4, U64(&v.b[0])}; }, false},
        {"MediaCareDeletePriKey_storage", 1, [](void* h, V& v) { return MediaCareDeletePriKey(h, 3, v.t[0], v.t[1]); },
         "GPKI_STORAGE_DeletePriKey", [](V& v) { return std::vector<uint64_t>{2, U64(v.t[0]), U64(v.t[1]), 3}; },
         false},
        {"TSPGetTokenInfo_toolkit", 0,
         [](void* h, V& v) {
             // The eight texts differ in address, so the record shows which of them each back end
             // takes. This row and the GPKI row below make the same call.
             return TSPGetTokenInfo(h, &v.b[0], 2, v.t[0], v.t[1], v.t[2], v.t[3], v.t[4], v.t[5], v.t[6], v.t[7],
                                    &v.b[1]);
         },
         "QXTK_TSP_GetTokenInfo",
         [](V& v) {
             // t0 and t1 are not forwarded to the toolkit; the record holds the six texts from t2
             // on and ends with b1.
             return std::vector<uint64_t>{U64(&v.b[0]), 2,           U64(v.t[2]), U64(v.t[3]), U64(v.t[4]),
                                          U64(v.t[5]),  U64(v.t[6]), U64(v.t[7]), U64(&v.b[1])};
         },
         false},
        {"TSPGetTokenInfo_gpki", 1,
         [](void* h, V& v) {
             return TSPGetTokenInfo(h, &v.b[0], 2, v.t[0], v.t[1], v.t[2], v.t[3], v.t[4], v.t[5], v.t[6], v.t[7],
                                    &v.b[1]);
         },
         "GPKI_TSP_GetTokenInfo",
         [](V& v) {
             // The opposite choice to the toolkit: all eight texts are forwarded, and b1 is left
             // out.
             return std::vector<uint64_t>{U64(&v.b[0]), 2,           U64(v.t[0]), U64(v.t[1]), U64(v.t[2]),
                                          U64(v.t[3]),  U64(v.t[4]), U64(v.t[5]), U64(v.t[6]), U64(v.t[7])};
         },
         false},
        {"TSPVerifyToken2_toolkit", 0, [](void* h, V& v) { return TSPVerifyToken2(h, v.t[0], &v.b[0], &v.b[1], &v.b[2]); },
         "QXTK_TSP_VerifyToken2", [](V& v) { return std::vector<uint64_t>{U64(v.t[0]), U64(&v.b[1])}; }, false},
        {"TSPVerifyToken2_gpki", 1, [](void* h, V& v) { return TSPVerifyToken2(h, v.t[0], &v.b[0], &v.b[1], &v.b[2]); },
         "GPKI_TSP_VerifyToken2",
         [](V& v) { return std::vector<uint64_t>{U64(&v.b[0]), U64(&v.b[1]), U64(&v.b[2])}; }, false},
        {"TSPSendAndRecv1_toolkit", 0, [](void* h, V& v) { return TSPSendAndRecv1(h, v.t[0], 318, &v.b[0], &v.b[1]); },
         "QXTK_TSP_SendAndRecv", [](V& v) { return std::vector<uint64_t>{U64(v.t[0]), 318, U64(&v.b[0]), U64(&v.b[1])}; },
         false},
        {"TSPSendAndRecv2_is_verify", 0, [](void* h, V& v) { return TSPSendAndRecv2(h, &v.b[0], &v.b[1], &v.b[2]); },
         "QXTK_TSP_VerifyResMsg",
         [](V& v) { return std::vector<uint64_t>{U64(&v.b[0]), U64(&v.b[1]), U64(&v.b[2])}; }, false},
        {"PFXExport_toolkit", 0,
         [](void* h, V& v) { return PFXExport(h, 1, v.t[0], &v.b[0], &v.b[1], nullptr, nullptr, &v.b[4]); },
         "QXTK_PFX_Export",
         [](V& v) { return std::vector<uint64_t>{1, U64(v.t[0]), U64(&v.b[0]), U64(&v.b[1]), U64(&v.b[4])}; }, false},
        {"PFXExport_gpki", 1,
         [](void* h, V& v) { return PFXExport(h, 1, v.t[0], &v.b[0], &v.b[1], &v.b[2], &v.b[3], &v.b[4]); },
         "GPKI_PFX_Export",
         [](V& v) {
             // The leading 1 is dropped, but b2 and b3 go through. The toolkit row does the
             // reverse: it keeps the 1 and forwards neither of the two, which is why null is
             // accepted for them there.
             return std::vector<uint64_t>{U64(v.t[0]), U64(&v.b[0]), U64(&v.b[1]), U64(&v.b[2]), U64(&v.b[3]),
                                          U64(&v.b[4])};
         },
         false},
        {"PFXExport2_drops_1", 0,
         [](void* h, V& v) { return PFXExport2(h, 1, v.t[0], &v.b[0], &v.b[1], &v.b[2], &v.b[3]); },
         "QXTK_PFX_Export2",
         [](V& v) {
             // Only the leading 1 is lost; the other five keep their order.
             return std::vector<uint64_t>{U64(v.t[0]), U64(&v.b[0]), U64(&v.b[1]), U64(&v.b[2]), U64(&v.b[3])};
         },
         false},
        {"PFXImport_toolkit", 0,
         [](void* h, V& v) { return PFXImport(h, v.t[0], &v.b[0], &v.b[1], &v.b[2], &v.b[3], &v.b[4], &v.b[5]); },
         "QXTK_PFX_Import",
         [](V& v) {
             // b3 and b4 are skipped, so b5, the seventh facade argument, directly follows b2.
             return std::vector<uint64_t>{U64(v.t[0]), U64(&v.b[0]), U64(&v.b[1]), U64(&v.b[2]), U64(&v.b[5])};
         },
         false},
        {"PFXImport_gpki", 1,
         [](void* h, V& v) { return PFXImport(h, v.t[0], &v.b[0], &v.b[1], &v.b[2], &v.b[3], &v.b[4], &v.b[5]); },
         "GPKI_PFX_Import",
         [](V& v) {
             // b3 and b4 are forwarded here and b5 is not, so each back end fills a different set
             // of the caller's output records.
             return std::vector<uint64_t>{U64(v.t[0]), U64(&v.b[0]), U64(&v.b[1]), U64(&v.b[2]), U64(&v.b[3]),
                                          U64(&v.b[4])};
         },
         false},
        {"PFXImportMultiPair_password_first", 0,
         [](void* h, V& v) { return PFXImportMultiPair(h, &v.b[0], v.t[0], &v.b[1], &v.b[2], &v.b[3]); },
         "QXTK_PFX_ImportMultiPair",
         [](V& v) {
             // The facade takes the record before the text, the toolkit entry the text before the
             // record. Both are pointers, so only this order check would notice a missing swap in
             // the record.
             return std::vector<uint64_t>{U64(v.t[0]), U64(&v.b[0]), U64(&v.b[1]), U64(&v.b[2]), U64(&v.b[3])};
         },
         false},
        {"PFXImportMultiPair2_password_first", 0,
         [](void* h, V& v) { return PFXImportMultiPair2(h, 2, &v.b[0], v.t[0], &v.b[1], &v.b[2], &v.b[3]); },
         "QXTK_PFX_ImportMultiPair2",
         [](V& v) {
             // The leading 2 keeps its place; the swap of b0 and t0 happens behind it.
             return std::vector<uint64_t>{2, U64(v.t[0]), U64(&v.b[0]), U64(&v.b[1]), U64(&v.b[2]), U64(&v.b[3])};
         },
         false},
        {"PFXExportMultiPair2_drops_1", 0,
         [](void* h, V& v) { return PFXExportMultiPair2(h, 9, v.t[0], &v.b[0], &v.b[1], &v.b[2], &v.b[3]); },
         "QXTK_PFX_ExportMultiPair2",
         [](V& v) {
             // The 9 is not forwarded, unlike the leading 2 of PFXImportMultiPair2 above.
             return std::vector<uint64_t>{U64(v.t[0]), U64(&v.b[0]), U64(&v.b[1]), U64(&v.b[2]), U64(&v.b[3])};
         },
         false},
        {"CMSMakeSignedData_gpki_drops_1", 1,
         [](void* h, V& v) { return CMSMakeSignedData(h, 77, &v.b[0], &v.b[1], &v.b[2], v.t[0], &v.b[3]); },
         "GPKI_CMS_MakeSignedData",
         [](V& v) {
             // The 77 goes nowhere on this back end; the record starts with b0.
             return std::vector<uint64_t>{U64(&v.b[0]), U64(&v.b[1]), U64(&v.b[2]), U64(v.t[0]), U64(&v.b[3])};
         },
         false},
        {"CMSMakeEncryptedData_older_name", 0,
         [](void* h, V& v) { return CMSMakeEncryptedData(h, 1, &v.b[0], &v.b[1], 3, &v.b[2]); },
         "QXTK_CMS_EncryptData",
         [](V& v) { return std::vector<uint64_t>{1, U64(&v.b[0]), U64(&v.b[1]), 3, U64(&v.b[2])}; }, false},
        {"CMSMakeEncryptedData_gpki", 1,
         [](void* h, V& v) { return CMSMakeEncryptedData(h, 1, &v.b[0], &v.b[1], 3, &v.b[2]); },
         "GPKI_CMS_MakeEncryptedData", [](V& v) { return std::vector<uint64_t>{U64(&v.b[1]), U64(&v.b[2])}; }, false},
        {"CMSProcessSignedData_gpki", 1,
         [](void* h, V& v) { return CMSProcessSignedData(h, 5, &v.b[0], &v.b[1], &v.p); },
         "GPKI_CMS_ProcessSignedData2", [](V& v) { return std::vector<uint64_t>{U64(&v.b[0]), U64(&v.b[1]), U64(&v.p)}; },
         false},
        {"CMSMakeEnvelopedDataFile_gpki_drops_5", 1,
         [](void* h, V& v) { return CMSMakeEnvelopedDataFile(h, &v.b[0], v.t[0], 3, v.t[1], v.t[2]); },
         "GPKI_CMS_MakeEnvelopedData_File",
         [](V& v) { return std::vector<uint64_t>{U64(&v.b[0]), U64(v.t[0]), 3, U64(v.t[1])}; }, false},
        {"CMSProcessEnvDataFileWithContent_toolkit", 0,
         [](void* h, V& v) { return CMSProcessEnvDataFileWithContent(h, &v.b[0], &v.b[1], v.t[0], v.t[1], v.t[2]); },
         "QXTK_CMS_ProcessEnvelopedData_WithContent_File",
         [](V& v) { return std::vector<uint64_t>{U64(&v.b[0]), U64(&v.b[1]), U64(v.t[0]), U64(v.t[2])}; }, false},
        {"CMSProcessEnvDataFileWithContent_gpki", 1,
         [](void* h, V& v) { return CMSProcessEnvDataFileWithContent(h, &v.b[0], &v.b[1], v.t[0], v.t[1], v.t[2]); },
         "GPKI_CMS_ProcessEnvelopedData_File",
         [](V& v) { return std::vector<uint64_t>{U64(&v.b[0]), U64(&v.b[1]), U64(v.t[0]), U64(v.t[2])}; }, false},
        {"CRYPTDecryptFile_swapped", 1, [](void* h, V& v) { return CRYPTDecryptFile(h, v.t[0], v.t[1]); },
         "GPKI_CRYPT_Decrypt_File", [](V& v) { return std::vector<uint64_t>{U64(v.t[1]), U64(v.t[0])}; }, false},
        {"CRYPTEncryptFile_in_order", 1, [](void* h, V& v) { return CRYPTEncryptFile(h, v.t[0], v.t[1]); },
         "GPKI_CRYPT_Encrypt_File", [](V& v) { return std::vector<uint64_t>{U64(v.t[0]), U64(v.t[1])}; }, false},
        {"QXAPGetDataByURL_ldap", 1, [](void* h, V& v) { return QXAPGetDataByURL(h, 4, v.t[0], &v.b[0]); },
         "GPKI_LDAP_GetDataByURL", [](V& v) { return std::vector<uint64_t>{4, U64(v.t[0]), U64(&v.b[0])}; }, false},
        {"QXAPGetCRLByCert_ldap", 1, [](void* h, V& v) { return QXAPGetCRLByCert(h, &v.b[0], &v.b[1]); },
         "GPKI_LDAP_GetCRLByCert", [](V& v) { return std::vector<uint64_t>{U64(&v.b[0]), U64(&v.b[1])}; }, false},
        {"UNIViewCert_passes_the_size", 0, [](void* h, V& v) { return UNIViewCert(h, &v.b[0], 300, v.t[0]); },
         "QXTK_UNI_ViewCert", [](V& v) { return std::vector<uint64_t>{U64(&v.b[0]), 300, U64(v.t[0])}; }, false},
        {"BINSTR_SetData_no_context", 0, [](void* h, V& v) { return QX_BINSTR_SetData(h, v.bytes, 4, &v.b[0]); },
         "QXTK_BINSTR_SetData", [](V& v) { return std::vector<uint64_t>{U64(v.bytes), 4, U64(&v.b[0])}; }, true},
        {"PKCS11OpenSession_then_login", 1,
         [](void* h, V& v) { return PKCS11OpenSessionWithSlotID(h, 7, v.t[0], 3); }, "GPKI_HSM_Login",
         [](V& v) { return std::vector<uint64_t>{U64(v.t[0])}; }, false},
        {"PKCS11Login_hsm", 1, [](void* h, V& v) { return PKCS11Login(h, v.t[0]); }, "GPKI_HSM_Login",
         [](V& v) { return std::vector<uint64_t>{U64(v.t[0])}; }, false},
        {"SetHashAlg_api", 0, [](void* h, V&) { return QX_SetHashAlg(h, 6); }, "QXTK_API_SetHashAlgo",
         [](V&) { return std::vector<uint64_t>{6}; }, false},
        {"SetCaPubs_cert_family", 0, [](void* h, V& v) { return QX_SetCaPubs(h, &v.b[0]); }, "QXTK_CERT_SetCaPubs",
         [](V& v) { return std::vector<uint64_t>{U64(&v.b[0])}; }, false},
        {"CertGetCertPolicy_entry", 0, [](void* h, V& v) { return CertGetCertPolicy(h, 32, v.t[0]); },
         "QXTK_CERT_GetCertPolicy", [](V& v) { return std::vector<uint64_t>{32, U64(v.t[0])}; }, false},
        {"CertGetPolicyID_entry", 0, [](void* h, V& v) { return CertGetPolicyID(h, 32, v.t[0]); },
         "QXTK_CERT_GetCertPolicy_PolicyID", [](V& v) { return std::vector<uint64_t>{32, U64(v.t[0])}; }, false},
        {"CertGetPolicyID_gpki_entry", 1, [](void* h, V& v) { return CertGetPolicyID(h, 32, v.t[0]); },
         "GPKI_CERT_GetCertPolicyID", [](V& v) { return std::vector<uint64_t>{32, U64(v.t[0])}; }, false},
        {"PriKeyChangePasswd_entry", 0,
         [](void* h, V& v) { return PriKeyChangePasswd(h, v.t[0], v.t[1], &v.b[0], &v.b[1]); },
         "QXTK_PRIKEY_ChangePasswd",
         [](V& v) { return std::vector<uint64_t>{U64(v.t[0]), U64(v.t[1]), U64(&v.b[0]), U64(&v.b[1])}; }, false},
    };
}

class BindingAdapt : public ::testing::TestWithParam<AdaptCase> {
protected:
    static void SetUpTestSuite() {
        tk = new StandIn(Dir("tk"), "libQXCToolkitV30.so");
        gp = new StandIn(Dir("gp"), "libgpkiapi_v15.so");
        // The string behind c_str() is a temporary that lives until the end of this full
        // expression, so the pointer is good during the call and not after it.
        ASSERT_EQ(QX_Initalize(&hTk, 0, const_cast<char*>(Dir("tk").c_str())), 0);
        ASSERT_EQ(QX_Initalize(&hGp, 1, const_cast<char*>(Dir("gp").c_str())), 0);
    }
    static void TearDownTestSuite() {
        QX_Finish(hTk);
        QX_Finish(hGp);
        // The statics are used again by the next suite that runs on this fixture, so no finished
        // handle may remain in them.
        hTk = hGp = nullptr;
        delete tk;
        delete gp;
    }
    // Several tests end with a failing answer still set, for example 1501 or 12, while others
    // expect 0 without setting it. They depend on this reset, as do the checks on the number of
    // recorded calls.
    void SetUp() override {
        tk->Reset();
        gp->Reset();
    }
    static StandIn* tk;
    static StandIn* gp;
    static void* hTk;
    static void* hGp;
};
StandIn* BindingAdapt::tk = nullptr;
StandIn* BindingAdapt::gp = nullptr;
void* BindingAdapt::hTk = nullptr;
void* BindingAdapt::hGp = nullptr;

// Makes the row's call and compares the newest entry of the record with the row's expectation, by
// name and by arguments.
TEST_P(BindingAdapt, EntryReceives) {
    const AdaptCase& c = GetParam();
    // The record holds addresses, not contents, so the call and the expectation have to work on
    // this same object.
    Values v;
    StandIn& stub = c.backEnd == 0 ? *tk : *gp;
    ASSERT_EQ(c.call(c.backEnd == 0 ? hTk : hGp, v), 0);
    std::vector<StandIn::Call> calls = stub.Calls();
    // back() on an empty vector is undefined, so a call that reached no entry has to stop the test
    // here.
    ASSERT_FALSE(calls.empty());
    // Only the last call counts, because a member may make several: the
    // PKCS11OpenSession_then_login row opens the session first and expects the login.
    const StandIn::Call& last = calls.back();
    EXPECT_EQ(last.name, c.entry);
    std::vector<uint64_t> want = c.expect(v);
    // MediaWinsCertDN_inserts_8 becomes {context, 5, 8, &p, t0, t1}. BINSTR_SetData_no_context is
    // the row with noCtx set, and its list is compared as written.
    if (!c.noCtx) want.insert(want.begin(), U64(stub.Context()));
    // Whole vectors are compared, so an extra or a missing argument fails as well as a wrong one.
    EXPECT_EQ(last.args, want);
}

// Names the instances after their rows, as in Table/BindingAdapt.EntryReceives/CertVerify_drops_4,
// instead of by index.
INSTANTIATE_TEST_SUITE_P(Table, BindingAdapt, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<AdaptCase>& i) { return std::string(i.param.name); });

class BindingMembers : public BindingAdapt {};

// With a null PIN the member stops after the open, which gets the slot 7 and the flags 3 behind
// the context.
TEST_F(BindingMembers, OpenSessionWithoutPinDoesNotLogIn) {
    ASSERT_EQ(PKCS11OpenSessionWithSlotID(hGp, 7, nullptr, 3), 0);
    std::vector<StandIn::Call> calls = gp->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "GPKI_HSM_OpenSession");
    EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{U64(gp->Context()), 7, 3}));
    // A failed open is answered without a login.
    gp->Reset();
    // The open itself now answers 31. That code must come back unchanged although a PIN is given,
    // and the count of 1 shows that the login was not tried.
    gp->SetAnswer(31);
    char pin[] = "1234";
    EXPECT_EQ(PKCS11OpenSessionWithSlotID(hGp, 7, pin, 3), 31);
    EXPECT_EQ(gp->Calls().size(), 1u);
}

TEST_F(BindingMembers, CertGetVersionWritesDecimalAlsoAfterFailure) {
    // The row with answer 1501 and version 7 shows the rule: the code is returned and "7" is
    // written all the same. In the last row 123 has to fit into 3 bytes, so "12" and the
    // terminator remain.
    struct {
        int backEnd;
        unsigned int answer;
        int version;
        int size;
        const char* text;
    } rows[] = {
        {0, 0, 3, 8, "3"}, {0, 1501, 0, 8, "0"}, {0, 1501, 7, 8, "7"}, {1, 0, 12, 8, "12"}, {1, 9, 0, 8, "0"},
        {0, 0, 123, 3, "12"},
    };
    for (const auto& r : rows) {
        StandIn& stub = r.backEnd == 0 ? *tk : *gp;
        stub.Reset();
        stub.SetAnswer(r.answer);
        stub.SetVersion(r.version);
        char buf[16];
        memset(buf, 'z', sizeof buf);
        EXPECT_EQ(CertGetVersion(r.backEnd == 0 ? hTk : hGp, r.size, buf), static_cast<int>(r.answer));
        EXPECT_STREQ(buf, r.text);
        // The fill from memset must survive right behind the given size. The largest size is 8, so
        // this index stays inside the 16 bytes.
        EXPECT_EQ(buf[r.size], 'z') << "written past the size";
    }
}

// The toolkit entry receives the two buffers but no sizes, so the size check has to come before
// the call: 25 bytes is the least accepted for each, and 24 in either place gives 1001.
TEST_F(BindingMembers, CertGetValidityToolkitSizes) {
    char from[32], to[32];
    memset(from, 'z', sizeof from);
    EXPECT_EQ(CertGetValidity(hTk, 24, from, 25, to), 1001);
    EXPECT_EQ(CertGetValidity(hTk, 25, from, 24, to), 1001);
    EXPECT_EQ(from[0], 'z');
    EXPECT_TRUE(tk->Calls().empty());
    EXPECT_EQ(CertGetValidity(hTk, 25, nullptr, 25, to), 1000);
    EXPECT_EQ(CertGetValidity(hTk, 25, from, 25, nullptr), 1000);
    ASSERT_EQ(CertGetValidity(hTk, 25, from, 25, to), 0);
    std::vector<StandIn::Call> calls = tk->Calls();
    // The record was not reset since the start, so a count of 1 also proves that the two calls
    // with a null buffer, answered with 1000, were not forwarded.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "QXTK_CERT_GetValidity");
    EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{U64(tk->Context()), U64(from), U64(to)}));
}

TEST_F(BindingMembers, CertGetValidityGpkiSplit) {
    // The GPKI entry gives one text, which is cut to the from-size first and split at " ~ "
    // afterwards. With a from-size of 32, 31 characters remain: 19 for the first date, 3 for the
    // separator and 9 of the second date, "2025-01-0". With 5 only "2024" is left, no separator is
    // found, and the second text is empty. The to-size then cuts the second part by itself: "B123"
    // into 3 bytes gives "B1".
    struct {
        const char* text;
        int fromSize, toSize;
        const char* from;
        const char* to;
    } rows[] = {
        {"2024-01-01 00:00:00 ~ 2025-01-01 00:00:00", 64, 32, "2024-01-01 00:00:00", "2025-01-01 00:00:00"},
        // The library writes the combined text into at most the from-size.
        {"2024-01-01 00:00:00 ~ 2025-01-01 00:00:00", 32, 32, "2024-01-01 00:00:00", "2025-01-0"},
        {"A ~ B", 32, 32, "A", "B"},
        {"2024-01-01 ~ 2025-12-31", 5, 3, "2024", ""},
        {"A1 ~ B123", 64, 3, "A1", "B1"},
        {"no separator", 32, 32, "no separator", ""},
        {" ~ ", 32, 32, "", ""},
    };
    for (const auto& r : rows) {
        gp->Reset();
        gp->SetText(r.text);
        char from[64], to[64];
        memset(from, 'z', sizeof from);
        memset(to, 'z', sizeof to);
        ASSERT_EQ(CertGetValidity(hGp, r.fromSize, from, r.toSize, to), 0) << r.text;
        EXPECT_STREQ(from, r.from) << r.text;
        EXPECT_STREQ(to, r.to) << r.text;
        std::vector<StandIn::Call> calls = gp->Calls();
        ASSERT_EQ(calls.size(), 1u);
        // Index 0 is the context, so index 1 is the size given to the library: the caller's
        // from-size, not the sum of both sizes.
        EXPECT_EQ(calls[0].args[1], static_cast<uint64_t>(r.fromSize));
    }
    // A failing call writes nothing.
    gp->Reset();
    gp->SetText("A ~ B");
    gp->SetAnswer(12);
    char from[8] = "zz", to[8] = "zz";
    EXPECT_EQ(CertGetValidity(hGp, 8, from, 8, to), 12);
    EXPECT_STREQ(from, "zz");
    EXPECT_STREQ(to, "zz");
}

// The GPKI back end has no single entry for this, so the member collects algorithm, key length and
// key with one call each, after creating a record. Only the key buffer comes with a size, here 64;
// the name and key-size buffers are passed without one.
TEST_F(BindingMembers, CertGetPubKeyInfoGpkiSteps) {
    char alg[49], keySize[20], key[64];
    memset(alg, 'z', sizeof alg);
    ASSERT_EQ(CertGetPubKeyInfo(hGp, alg, keySize, 64, key, nullptr), 0);
    EXPECT_STREQ(alg, "RSA");
    EXPECT_STREQ(keySize, "2048");
    EXPECT_STREQ(key, "00ff");
    std::vector<std::string> names;
    for (const auto& c : gp->Calls()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"GPKI_BINSTR_Create", "GPKI_CERT_GetPubKeyAlg",
                                               "GPKI_CERT_GetPubKeyLen", "GPKI_CERT_GetPubKey"}));
    // Null name and size buffers are not written.
    EXPECT_EQ(CertGetPubKeyInfo(hGp, nullptr, nullptr, 64, key, nullptr), 0);
    // The key buffer, unlike the other two, is required: null gives 1000.
    EXPECT_EQ(CertGetPubKeyInfo(hGp, alg, keySize, 64, nullptr, nullptr), 1000);
}

// The toolkit path makes three calls, of which the last two are checked: GetPubKey receives the
// size 64 before the buffers, with the key at index 3, and GetPubKey2 receives the key-size buffer
// at index 2.
TEST_F(BindingMembers, CertGetPubKeyInfoToolkitSizeFirst) {
    char alg[49], keySize[20], key[64];
    ASSERT_EQ(CertGetPubKeyInfo(hTk, alg, keySize, 64, key, nullptr), 0);
    std::vector<StandIn::Call> calls = tk->Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].name, "QXTK_CERT_GetPubKey");
    EXPECT_EQ(calls[1].args[0], U64(tk->Context()));
    EXPECT_EQ(calls[1].args[1], 64u);
    EXPECT_EQ(calls[1].args[3], U64(key));
    EXPECT_EQ(calls[2].name, "QXTK_CERT_GetPubKey2");
    EXPECT_EQ(calls[2].args[2], U64(keySize));
    // A null key-size buffer: the toolkit writes into a scratch instead.
    tk->Reset();
    ASSERT_EQ(CertGetPubKeyInfo(hTk, nullptr, nullptr, 64, key, nullptr), 0);
    calls = tk->Calls();
    ASSERT_EQ(calls.size(), 3u);
    // The caller passed null for the key size, so any address other than 0 here must come from the
    // member itself.
    EXPECT_NE(calls[2].args[2], 0u);
    // The first call failing stops before the second.
    tk->Reset();
    tk->SetAnswer(1501);
    EXPECT_EQ(CertGetPubKeyInfo(hTk, alg, keySize, 64, key, nullptr), 1501);
    calls = tk->Calls();
    // GetPubKey2 would be the last entry if the member had gone on after the 1501.
    EXPECT_EQ(calls.back().name, "QXTK_CERT_GetPubKey");
}

// For the toolkit 31 bytes are refused with 1001 before any entry is called, and 32 are enough.
// The limit does not apply to the GPKI back end.
TEST_F(BindingMembers, GetVersionNeeds32Bytes) {
    char buf[40];
    memset(buf, 'z', sizeof buf);
    EXPECT_EQ(QX_GetVersion(hTk, 31, buf), 1001);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_TRUE(tk->Calls().empty());
    ASSERT_EQ(QX_GetVersion(hTk, 32, buf), 0);
    EXPECT_STREQ(buf, "stand-in 3.0");
    // The GPKI library gets the size and the buffer as they are.
    ASSERT_EQ(QX_GetVersion(hGp, 5, buf), 0);
    EXPECT_STREQ(buf, "gpki");
}

// The back ends differ on an empty URL: GPKI refuses it with 1001, the toolkit takes it. For
// SetData a length of 0, null data and a null target are each refused on their own.
TEST_F(BindingMembers, RequiredArgumentsOfTheBindings) {
    // Checked by the binding, not the facade: null texts, empty URL text.
    EXPECT_EQ(QX_SetConfFile(hTk, nullptr), 1001);
    char empty[] = "";
    EXPECT_EQ(QX_SetConfFile(hTk, empty), 0);
    BINSTR out{nullptr, 0};
    EXPECT_EQ(QXAPGetDataByURL(hGp, 1, empty, &out), 1001);
    EXPECT_EQ(QXAPGetDataByURL(hTk, 1, empty, &out), 0);
    unsigned char b[2] = {1, 2};
    EXPECT_EQ(QX_BINSTR_SetData(hTk, b, 0, &out), 1001);
    EXPECT_EQ(QX_BINSTR_SetData(hTk, nullptr, 2, &out), 1001);
    EXPECT_EQ(QX_BINSTR_SetData(hTk, b, 2, nullptr), 1001);
    char pin[] = "0000";
    EXPECT_EQ(PKCS11Login(hTk, nullptr), 1001);
    EXPECT_EQ(PKCS11Login(hTk, pin), 0);
}

// An empty or null record counts as already deleted: the answer is 0 and neither library is
// called.
TEST_F(BindingMembers, BinstrDeleteOfAnEmptyRecordIsNotForwarded) {
    BINSTR empty{nullptr, 0};
    EXPECT_EQ(QX_BINSTR_Delete(hTk, &empty), 0);
    EXPECT_EQ(QX_BINSTR_Delete(hTk, nullptr), 0);
    EXPECT_EQ(QX_BINSTR_Delete(hGp, &empty), 0);
    EXPECT_TRUE(tk->Calls().empty());
    EXPECT_TRUE(gp->Calls().empty());
    // The handle is checked before the record, so a null handle gives 1008 even where there is
    // nothing to delete.
    EXPECT_EQ(QX_BINSTR_Delete(nullptr, &empty), 1008);
}

// The text of the failed CertLoad stays with the handle, and the successful CertUnLoad after it
// does not clear it. A caller may therefore read the text late, but its presence does not mean
// that the last call failed.
TEST_F(BindingMembers, KeptTextOutlivesLaterSuccess) {
    BINSTR in{nullptr, 0};
    unsigned char b[3] = {1, 2, 3};
    in = BINSTR{b, 3};
    tk->SetAnswer(1500);
    EXPECT_EQ(CertLoad(hTk, &in), 1500);
    tk->SetAnswer(0);
    EXPECT_EQ(CertUnLoad(hTk), 0);
    char kept[64] = "";
    EXPECT_EQ(QX_GetErrInfo2(hTk, sizeof kept, kept), 0);
    EXPECT_STREQ(kept, "stand-in failure in QXTK_CERT_Load");
    // Six bytes take five characters and the terminator, so the text is cut to "stand" and the
    // call still answers 0.
    char small[6];
    EXPECT_EQ(QX_GetErrInfo2(hTk, sizeof small, small), 0);
    EXPECT_STREQ(small, "stand");
    char untouched[4] = "abc";
    // A size of 0 leaves no room even for a terminator: nothing is written, and the answer is 0.
    EXPECT_EQ(QX_GetErrInfo2(hTk, 0, untouched), 0);
    EXPECT_STREQ(untouched, "abc");
    EXPECT_EQ(QX_GetErrInfo2(hTk, 4, nullptr), 1001);
}

}  // namespace
