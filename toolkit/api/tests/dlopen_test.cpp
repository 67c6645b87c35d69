// The exports resolved by name from the shared library, as the binding layer
// does at run time, and a short session through the resolved pointers.
#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "QXToolkit.h"

namespace {

const char* const kExports[] = {
    "QXTK_API_Init",      "QXTK_API_Finish",     "QXTK_API_Exit",       "QXTK_API_GetInfo",
    "QXTK_API_SetConfFile", "QXTK_API_SetAPIMode", "QXTK_API_SetHashAlgo", "QXTK_API_GetErrInfo",
    "QXTK_BINSTR_Create", "QXTK_BINSTR_SetData", "QXTK_BINSTR_Delete",  "QXTK_PEM_Decode",
    "QXTK_PEM_Encode",    "QXTK_BASE64_Decode",  "QXTK_BASE64_Encode",
    "QXTK_CRYPT_SetKeyAndIV", "QXTK_CRYPT_GenKeyAndIV", "QXTK_CRYPT_GetKeyAndIV", "QXTK_CRYPT_ClearKeyAndIV",
    "QXTK_CRYPT_SetEnvChangeIV", "QXTK_CRYPT_SetPaddingType", "QXTK_CRYPT_SetChangedKeyAndIV",
    "QXTK_CRYPT_GetChangedKeyAndIV", "QXTK_CRYPT_Encrypt", "QXTK_CRYPT_Decrypt",
    "QXTK_CRYPT_Hash", "QXTK_CRYPT_GenMAC", "QXTK_CRYPT_GenMAC2", "QXTK_CRYPT_VerifyMAC", "QXTK_CRYPT_VerifyMAC2",
    "QXTK_CRYPT_GenRandom",
    "QXTK_PRIKEY_Decrypt", "QXTK_PRIKEY_Encrypt", "QXTK_PRIKEY_ChangePasswd", "QXTK_PRIKEY_CheckKeyPair",
    "QXTK_PRIKEY_GetPriKeyInfo", "QXTK_MEDIA_DISK_ReadFile", "QXTK_MEDIA_DISK_ReadCert", "QXTK_MEDIA_DISK_ReadPriKey",
    "QXTK_MEDIA_DISK_WriteFile", "QXTK_MEDIA_DISK_WriteCert", "QXTK_MEDIA_DISK_WritePriKey",
    "QXTK_MEDIA_DISK_DeleteCert", "QXTK_MEDIA_DISK_DeletePriKey", "QXTK_MEDIA_Load", "QXTK_MEDIA_Unload",
    "QXTK_MEDIA_CARD_WriteCert", "QXTK_MEDIA_CARD_ReadCert", "QXTK_MEDIA_CARD_DeleteCert",
    "QXTK_MEDIA_CARD_WritePriKey", "QXTK_MEDIA_CARD_ReadPriKey", "QXTK_MEDIA_CARD_DeletePriKey",
    "QXTK_MEDIA_WINS_WriteCertAndPriKey", "QXTK_MEDIA_WINS_WriteCert", "QXTK_MEDIA_WINS_GetCertCnt",
    "QXTK_MEDIA_WINS_GetCertDN", "QXTK_MEDIA_WINS_ReadCert", "QXTK_MEDIA_WINS_ReadPriKey",
    "QXTK_MEDIA_WINS_ReadCaPubs",
    "QXTK_CRYPT_Sign", "QXTK_CRYPT_Verify", "QXTK_CRYPT_AsymEncrypt", "QXTK_CRYPT_AsymDecrypt",
    "QXTK_CRYPT_GenKeyPair", "QXTK_CRYPT_SetRSAVersion", "QXTK_CRYPT_GenSharedKey", "QXTK_CRYPT_EncryptFile",
    "QXTK_CRYPT_DecryptFile", "QXTK_CRYPT_HashFile", "QXTK_CRYPT_GenMACFile", "QXTK_CRYPT_VerifyMACFile",
    "QXTK_CRYPT_SignFile", "QXTK_CRYPT_SignFile2", "QXTK_CRYPT_VerifyFile", "QXTK_CRYPT_VerifyFile2",
    "QXTK_QXAP_GetDataByURL", "QXTK_QXAP_GetCRLByCert",
    "QXTK_TSP_MakeReqMsg", "QXTK_TSP_SendAndRecv", "QXTK_TSP_VerifyResMsg", "QXTK_TSP_TimeStampData",
    "QXTK_TSP_VerifyToken", "QXTK_TSP_VerifyToken2", "QXTK_TSP_TimeStampFile", "QXTK_TSP_GetTokenInfo",
    "QXTK_TSP_GetTokenInfo2",
    "QXTK_VID_Verify", "QXTK_VID_HashOfIDN_R", "QXTK_VID_GetRandomFromPriKey",
    "QXTK_VID_VerifyByIVS",
    // Verification settings, utilities, UNI and WPKI.
    "QXTK_CERT_AddTrustedCert", "QXTK_CERT_SetVerifyEnv1", "QXTK_CERT_SetVerifyEnv2", "QXTK_CERT_SetCaPubs",
    "QXTK_CERT_FreeCaPubs", "QXTK_CERT_VerifyByIVS", "QXTK_CERT_Verify2", "QXTK_CERT_SimpleVerify", "QXTK_UTIL_IsTrustCert",
    "QXTK_UTIL_GetRootCert", "QXTK_UTIL_GetCertPath", "QXTK_UTIL_CompareDN", "QXTK_UTIL_GetObjectCount",
    "QXTK_UTIL_GetObject", "QXTK_UTIL_AddObject", "QXTK_UNI_VerifySignData", "QXTK_UNI_DecryptEnvData",
    "QXTK_WPKI_VerifyCert", "QXTK_WPKI_SignData", "QXTK_WPKI_VerifyData", "QXTK_WPKI_EncryptData",
    "QXTK_WPKI_DecryptData",
    "QXTK_CERT_Load", "QXTK_CERT_Unload", "QXTK_CERT_GetVersion", "QXTK_CERT_GetSerialNum", "QXTK_CERT_GetSerialNum2",
    "QXTK_CERT_GetSignatureAlgorithm", "QXTK_CERT_GetIssuerName", "QXTK_CERT_GetSubjectName",
    "QXTK_CERT_GetSubjectName_DERFormat", "QXTK_CERT_GetUID", "QXTK_CERT_GetValidity", "QXTK_CERT_GetValidity2",
    "QXTK_CERT_GetRemainDays", "QXTK_CERT_GetSignature", "QXTK_CERT_GetSignature2", "QXTK_CERT_GetPubKey",
    "QXTK_CERT_GetPubKey2", "QXTK_CERT_GetAIA", "QXTK_CERT_GetCRLDP", "QXTK_CERT_GetCRLDP_URL", "QXTK_CERT_GetSubKeyID",
    "QXTK_CERT_GetAuthKeyID", "QXTK_CERT_GetSubjectAltName", "QXTK_CERT_GetIssuerAltName", "QXTK_CERT_GetExtKeyUsage",
    "QXTK_CERT_GetCertPolicy_PolicyID", "QXTK_CERT_GetCertPolicy", "QXTK_CERT_GetPolicyConstraints",
    "QXTK_CERT_GetBasicConstraints", "QXTK_CERT_GetKeyUsage", "QXTK_PFX_Import", "QXTK_PFX_ImportMultiPair",
    "QXTK_PFX_ImportMultiPair2", "QXTK_PFX_Export", "QXTK_PFX_Export2", "QXTK_PFX_ExportMultiPair",
    "QXTK_PFX_ExportMultiPair2", "QXTK_UNI_ViewCert",
    "QXTK_CMS_MakeSignedData", "QXTK_CMS_SignData", "QXTK_CMS_MakeSignedDataWithAddSigner", "QXTK_CMS_AddSigner",
    "QXTK_CMS_SetOption", "QXTK_CMS_MakeEnvelopedData", "QXTK_CMS_EncryptData",
    "QXTK_CMS_MakeEnvelopedDataWithMultiRecipients", "QXTK_CMS_EncryptDataWithMultiReps",
    "QXTK_CMS_MakeSignedAndEnvData", "QXTK_CMS_SignAndEncData", "QXTK_CMS_MakeEncryptedData",
    "QXTK_CMS_ProcessEncryptedData", "QXTK_CMS_ProcessSignedData", "QXTK_CMS_VerifyData", "QXTK_CMS_GetSignerCert",
    "QXTK_CMS_GetSignerCert1", "QXTK_CMS_ProcessEnvelopedData", "QXTK_CMS_DecryptData",
    "QXTK_CMS_ProcessSignedAndEnvData", "QXTK_CMS_VerifyAndDecData", "QXTK_CMS_GetEnvDataRecipCnt",
    "QXTK_CMS_GetEnvDataRecipInfo", "QXTK_CMS_MakeTBSData", "QXTK_CMS_ComposeSignedData", "QXTK_CMS_AddUnsignedAttr",
    "QXTK_CMS_MakeSignedData_File", "QXTK_CMS_SignFile", "QXTK_CMS_MakeSignedData_WithContent_File",
    "QXTK_CMS_SignFile_WithContent", "QXTK_CMS_ProcessSignedData_File", "QXTK_CMS_VerifyFile",
    "QXTK_CMS_ProcessSignedData_File2", "QXTK_CMS_ProcessSignedData_WithContent_File",
    "QXTK_CMS_VerifyFile_WithContent", "QXTK_CMS_VerifyFile_WithContent2", "QXTK_CMS_MakeEnvelopedData_File",
    "QXTK_CMS_EncryptFile", "QXTK_CMS_MakeEnvelopedData_WithContent_File", "QXTK_CMS_EncryptFile_WithContent",
    "QXTK_CMS_ProcessEnvelopedData_File", "QXTK_CMS_DecryptFile", "QXTK_CMS_ProcessEnvelopedData_WithContent_File",
    "QXTK_CMS_DecryptFile_WithContent",
    // Certificate verification and the OCSP family.
    "QXTK_CERT_Verify", "QXTK_CERT_CheckStatByCRL", "QXTK_OCSP_VerifyResMsg", "QXTK_OCSP_SendAndRecv",
    "QXTK_OCSP_MakeOCSPReq", "QXTK_OCSP_CheckCertStatus",
    // The CMP family.
    "QXTK_CMP_SetProtocol", "QXTK_CMP_SetCA", "QXTK_CMP_CertRequest", "QXTK_CMP_CertRequest2", "QXTK_CMP_CertUpdate",
    "QXTK_CMP_CertUpdate2", "QXTK_CMP_CertRevoke", "QXTK_CMP_CertRevoke2", "QXTK_CMP_CertRecovery",
};

class Library : public ::testing::Test {
protected:
    void SetUp() override {
        handle = dlopen(QX_TOOLKIT_SO, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle) dlclose(handle);
    }
    template <class F>
    F fn(const char* name) {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    void* handle = nullptr;
};

TEST_F(Library, EveryExportResolvesByName) {
    for (const char* name : kExports) EXPECT_NE(dlsym(handle, name), nullptr) << name;
}

TEST_F(Library, SessionThroughResolvedPointers) {
    auto init = fn<unsigned int (*)(void**, char*)>("QXTK_API_Init");
    auto finish = fn<unsigned int (*)(void**)>("QXTK_API_Finish");
    auto encode = fn<unsigned int (*)(void*, BINSTR*, BINSTR*)>("QXTK_BASE64_Encode");
    auto decode = fn<unsigned int (*)(void*, BINSTR*, BINSTR*)>("QXTK_BASE64_Decode");
    auto errInfo = fn<unsigned int (*)(void*, int, char*)>("QXTK_API_GetErrInfo");
    auto del = fn<unsigned int (*)(BINSTR*)>("QXTK_BINSTR_Delete");
    ASSERT_TRUE(init && finish && encode && decode && errInfo && del);
    void* h = nullptr;
    ASSERT_EQ(init(&h, const_cast<char*>("/tmp")), 0u);
    unsigned char text[] = "foobar";
    BINSTR in{text, 6}, out{nullptr, 0};
    ASSERT_EQ(encode(h, &in, &out), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), static_cast<size_t>(out.length)), "Zm9vYmFy");
    BINSTR bad{text, 5};
    EXPECT_EQ(decode(h, &bad, &out), 5501u);
    char msg[256];
    EXPECT_EQ(errInfo(h, sizeof msg, msg), 0u);
    EXPECT_EQ(std::string(msg).rfind("[QXTK_BASE64_Decode] BASE64 ", 0), 0u) << msg;
    EXPECT_EQ(del(&out), 0u);
    EXPECT_EQ(finish(&h), 0u);
    EXPECT_EQ(h, nullptr);
}

}  // namespace
