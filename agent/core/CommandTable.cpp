#include "CommandTable.h"

#include <string_view>
#include <unordered_map>

namespace {

using T = CommandTable;
constexpr T::Adapter kXML = T::kXML, kCAPI = T::kCAPI, kPKI = T::kPKI, kBridge = T::kBridge, kNone = T::kNone;
constexpr T::ParamKind kText = T::kText, kInt = T::kInt, kFlag = T::kFlag;
constexpr T::CodeRule kCodeRc = T::kCodeRc, kCodeRcZeroAsOne = T::kCodeRcZeroAsOne, kCodeZero = T::kCodeZero;
constexpr T::MessageRule kMsgOutput = T::kMsgOutput, kMsgOutputIfSet = T::kMsgOutputIfSet,
                         kMsgAdapterResult = T::kMsgAdapterResult, kMsgBridgeResult = T::kMsgBridgeResult,
                         kMsgNone = T::kMsgNone;

// MessageID, adapter, operation, parameter count, parameters (member, kind, +SID),
// ResultCode rule, ResultMessage rule, "always".
const T::Row kRows[] = {
    {"XBSP_Init", kXML, "XBSP_Init", 0, {}, kCodeRc, kMsgOutput, true},
    {"XBSP_SetXMLConf", kXML, "XBSP_SetXMLConf", 3, {{"0", kText, false}, {"1", kText, false}, {"2", kText, false}}, kCodeRc, kMsgOutput, false},
    {"XBSP_SetCertLoadConf", kXML, "XBSP_SetCertLoadConf", 2, {{"0", kText, false}, {"1", kText, false}}, kCodeRc, kMsgOutput, false},
    {"XBSP_GetUserDN", kXML, "XBSP_GetUserDN", 0, {}, kCodeRc, kMsgOutputIfSet, false},
    {"XBSP_GetRandom", kXML, "XBSP_GetRandom", 1, {{"0", kText, false}}, kCodeRc, kMsgOutput, false},
    {"XBSP_MakeXMLDSIG", kXML, "XBSP_MakeXMLDSIG", 1, {{"0", kText, false}}, kCodeRc, kMsgOutput, false},
    {"XBSP_VerifyXMLDSIG", kXML, "XBSP_VerifyXMLDSIG", 1, {{"0", kText, false}}, kCodeRc, kMsgOutput, false},
    {"XBSP_VerifyXMLSignCert", kXML, "XBSP_VerifyXMLSignCert", 1, {{"0", kText, false}}, kCodeRc, kMsgOutput, false},
    {"XBSP_MakeXMLEncryption", kXML, "XBSP_MakeXMLEncryption", 2, {{"0", kText, false}, {"1", kText, false}}, kCodeRc, kMsgOutput, false},
    {"XBSP_MakeXMLDecryption", kXML, "XBSP_MakeXMLDecryption", 4, {{"0", kText, false}, {"1", kText, false}, {"2", kText, false}, {"3", kText, false}}, kCodeRc, kMsgOutput, false},
    {"XBSP_MakeSOAPDSIG", kXML, "XBSP_MakeSOAPDSIG", 1, {{"0", kText, false}}, kCodeRc, kMsgOutput, false},
    {"XBSP_VerifySOAPDSIG", kXML, "XBSP_VerifySOAPDSIG", 1, {{"0", kText, false}}, kCodeRc, kMsgOutput, false},
    {"XBSP_VerifySOAPSignCert", kXML, "XBSP_VerifySOAPSignCert", 1, {{"0", kText, false}}, kCodeRc, kMsgOutput, false},
    {"XBSP_MakeEnvelopData", kXML, "XBSP_MakeEnvelopData", 2, {{"0", kText, false}, {"1", kText, false}}, kCodeRc, kMsgOutput, false},
    {"CAPI_Init", kCAPI, "Init", 4, {{"0", kText, false}, {"1", kText, false}, {"2", kText, false}, {"3", kInt, false}}, kCodeRc, kMsgAdapterResult, false},
    {"CAPI_GetGUID", kCAPI, "GetGUID", 1, {{"0", kText, false}}, kCodeRc, kMsgAdapterResult, false},
    {"CAPI_SealForE2E", kCAPI, "SealForE2E", 3, {{"0", kText, false}, {"1", kText, false}, {"2", kText, false}}, kCodeRc, kMsgAdapterResult, false},
    {"CAPI_EncryptForE2E", kCAPI, "EncryptForE2E", 1, {{"0", kText, false}}, kCodeRc, kMsgAdapterResult, false},
    {"PKI_Init", kPKI, "Init", 0, {}, kCodeRc, kMsgAdapterResult, false},
    {"PKI_SetCertLoadConf", kPKI, "SetCertLoadConf", 2, {{"0", kText, false}, {"1", kText, false}}, kCodeRc, kMsgAdapterResult, false},
    {"PKI_SignedData", kPKI, "SignedData", 4, {{"0", kText, false}, {"1", kText, false}, {"2", kText, false}, {"3", kText, false}}, kCodeRc, kMsgAdapterResult, false},
    {"PKI_EnvelopedData", kPKI, "EnvelopedData", 4, {{"0", kText, false}, {"1", kText, false}, {"2", kText, false}, {"3", kText, false}}, kCodeRc, kMsgAdapterResult, false},
    {"PKI_SignedDataAndEnvelopedData", kPKI, "SignedDataAndEnvelopedData", 5, {{"0", kText, false}, {"1", kText, false}, {"2", kText, false}, {"3", kText, false}, {"4", kText, false}}, kCodeRc, kMsgAdapterResult, false},
    {"CParvex_SignedDataAndEnvelopedData", kPKI, "Parvex_SignedDataAndEnvelopedData", 5, {{"0", kText, false}, {"1", kText, false}, {"2", kText, false}, {"3", kText, false}, {"4", kText, false}}, kCodeRc, kMsgAdapterResult, false},
    {"PKI_GetEncryptKey", kPKI, "GetEncryptKey", 0, {}, kCodeRc, kMsgAdapterResult, false},
    {"PKI_Encrypt", kPKI, "Encrypt", 2, {{"0", kText, false}, {"1", kText, false}}, kCodeRc, kMsgAdapterResult, false},
    {"PKI_Decrypt", kPKI, "Decrypt", 2, {{"0", kText, false}, {"1", kText, false}}, kCodeRc, kMsgAdapterResult, true},
    {"PKI_EncryptKeyIv", kPKI, "EncryptKeyIv", 3, {{"0", kText, false}, {"1", kText, false}, {"2", kText, false}}, kCodeRc, kMsgAdapterResult, false},
    {"PKI_DecryptKeyIv", kPKI, "DecryptKeyIv", 3, {{"0", kText, false}, {"1", kText, false}, {"2", kText, false}}, kCodeRc, kMsgAdapterResult, true},
    {"PKI_VerifyVID", kPKI, "VerifyVID", 1, {{"0", kText, false}}, kCodeRc, kMsgAdapterResult, false},
    {"PKI_GetCertInfo", kPKI, "GetCertInfo", 1, {{"0", kText, false}}, kCodeRc, kMsgOutput, false},
    {"Init", kBridge, "Init", 8, {{"0", kText, false}, {"1", kText, false}, {"2", kInt, false}, {"3", kInt, false}, {"4", kText, false}, {"5", kInt, false}, {"6", kInt, false}, {"7", kText, false}}, kCodeRcZeroAsOne, kMsgNone, false},
    {"InitAdd", kBridge, "InitAdd", 8, {{"0", kText, false}, {"1", kText, false}, {"2", kInt, false}, {"3", kInt, false}, {"4", kText, false}, {"5", kInt, false}, {"6", kInt, false}, {"7", kInt, false}}, kCodeRcZeroAsOne, kMsgNone, false},
    {"InitSessionURL", kBridge, "InitSessionURL", 1, {{"0", kText, false}}, kCodeZero, kMsgNone, false},
    {"SetInitOption", kBridge, "SetInitOption", 2, {{"0", kInt, false}, {"1", kInt, false}}, kCodeZero, kMsgNone, false},
    {"SetPhoneCertOpt", kBridge, "SetPhoneCertOpt", 1, {{"0", kInt, false}}, kCodeZero, kMsgNone, false},
    {"SetMobileKeyURL", kBridge, "SetMobileKeyURL", 1, {{"0", kText, false}}, kCodeZero, kMsgNone, false},
    {"UbiKeyInit", kBridge, "UbiKeyInit", 4, {{"0", kText, false}, {"1", kText, false}, {"2", kText, false}, {"3", kText, false}}, kCodeZero, kMsgNone, false},
    {"SetLanguageOption", kBridge, "SetLanguageOption", 1, {{"0", kInt, false}}, kCodeZero, kMsgNone, false},
    {"SetCertManageOption", kBridge, "SetCertManageOption", 2, {{"0", kInt, false}, {"1", kInt, false}}, kCodeZero, kMsgNone, false},
    {"SetEnableMediaType", kBridge, "SetEnableMediaType", 1, {{"0", kInt, false}}, kCodeZero, kMsgNone, false},
    {"SetVirtualKeyPad", kBridge, "SetVirtualKeyPad", 2, {{"0", kFlag, false}, {"1", kText, false}}, kCodeZero, kMsgNone, false},
    {"setCharset", kBridge, "SetCharset", 1, {{"0", kInt, false}}, kCodeZero, kMsgNone, false},
    {"SetProperty", kBridge, "SetProperty", 2, {{"0", kText, false}, {"1", kText, false}}, kCodeZero, kMsgNone, false},
    {"SetPropertyJS", kNone, "none", 1, {{"0", kText, false}}, kCodeZero, kMsgNone, false},
    {"SetVerifyRootCert", kBridge, "SetVerifyRootCert", 1, {{"0", kText, false}}, kCodeRcZeroAsOne, kMsgNone, false},
    {"SetProperty2", kBridge, "SetProperty2", 3, {{"0", kText, false}, {"1", kText, false}, {"2", kText, false}}, kCodeZero, kMsgNone, false},
    {"SetTokenOption", kBridge, "SetTokenOption", 1, {{"0", kInt, false}}, kCodeZero, kMsgNone, false},
    {"SetGlobalSessionID", kBridge, "SetGlobalSessionID", 1, {{"0", kText, false}}, kCodeZero, kMsgNone, false},
    {"setSessionID", kBridge, "SetSessionID", 1, {{"0", kText, false}}, kCodeRcZeroAsOne, kMsgNone, false},
    {"SetCertCN", kBridge, "SetCertCN", 1, {{"0", kText, false}}, kCodeZero, kMsgNone, false},
    {"CheckCreateSession", kBridge, "CheckCreateSession", 1, {{"0", kText, true}}, kCodeRc, kMsgNone, false},
    {"Login_FindCert", kBridge, "Login_FindCert", 5, {{"0", kText, true}, {"1", kText, false}, {"2", kText, false}, {"3", kText, false}, {"4", kText, false}}, kCodeRc, kMsgNone, false},
    {"Logout", kBridge, "Logout", 1, {{"0", kText, true}}, kCodeZero, kMsgNone, false},
    {"Encrypt", kBridge, "Encrypt", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgNone, false},
    {"Decrypt", kBridge, "Decrypt", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgNone, false},
    {"SetSessionKeyExchange", kBridge, "SetSessionKeyExchange", 3, {{"0", kText, true}, {"1", kText, false}, {"2", kText, false}}, kCodeRc, kMsgBridgeResult, false},
    {"SetSessionKeyExchangeVRB", kBridge, "SetSessionKeyExchangeVRB", 3, {{"0", kText, true}, {"1", kText, false}, {"2", kText, false}}, kCodeRc, kMsgNone, false},
    {"isValidCertVID", kBridge, "isValidCertVID", 1, {{"binyIDN", kText, false}}, kCodeRc, kMsgNone, false},
    {"Encrypt2", kBridge, "Encrypt2", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"Decrypt2", kBridge, "Decrypt2", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"SymmEncrypt", kBridge, "SymmEncrypt", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"NS_EnvelopData", kBridge, "NS_EnvelopData", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRc, kMsgBridgeResult, false},
    {"NS_Encrypt", kBridge, "NS_Encrypt", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"NS_Decrypt", kBridge, "NS_Decrypt", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"CMS_EncryptData", kBridge, "CMS_EncryptData", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"CRYPT_Encrypt", kBridge, "CRYPT_Encrypt", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"CRYPT_Decrypt", kBridge, "CRYPT_Decrypt", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"EnvelopDatabyEncCert", kBridge, "EnvelopDatabyEncCert", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"EnvelopDataFilebyEncCert", kBridge, "EnvelopDataFilebyEncCert", 3, {{"0", kText, true}, {"1", kText, false}, {"2", kText, false}}, kCodeRcZeroAsOne, kMsgNone, false},
    {"GetCertInfo", kBridge, "GetCertInfo", 1, {{"0", kText, false}}, kCodeZero, kMsgOutput, false},
    {"GetCertRandom", kBridge, "GetCertRandom", 1, {{"0", kText, false}}, kCodeRc, kMsgOutput, false},
    {"Login", kBridge, "Login", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRc, kMsgBridgeResult, false},
    {"SignedData", kBridge, "SignedData", 3, {{"0", kText, true}, {"1", kInt, false}, {"2", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"EnvelopedSignData", kBridge, "EnvelopedSignData", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"EnvelopData", kBridge, "EnvelopData", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"EncryptedSignData", kBridge, "EncryptedSignData", 3, {{"0", kText, true}, {"1", kInt, false}, {"2", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"SignedDataWithVIDCheck", kBridge, "SignedDataWithVIDCheck", 4, {{"0", kText, true}, {"1", kInt, false}, {"2", kText, false}, {"3", kText, false}}, kCodeRc, kMsgBridgeResult, false},
    {"NS_SignedDataWithVIDCheck", kBridge, "NS_SignedDataWithVIDCheck", 4, {{"0", kText, true}, {"1", kText, false}, {"2", kText, false}, {"3", kFlag, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"SetCertAndPriekey", kBridge, "SetCertAndPriekey", 2, {{"0", kText, false}, {"1", kText, false}}, kCodeRc, kMsgNone, false},
    {"SignedData_CertAndKeyOption", kBridge, "SignedData_CertAndKeyOption", 3, {{"0", kText, true}, {"1", kInt, false}, {"2", kText, false}}, kCodeRc, kMsgBridgeResult, false},
    {"SignedData_PKCS7", kBridge, "SignedData_PKCS7", 3, {{"0", kFlag, false}, {"1", kFlag, false}, {"2", kText, false}}, kCodeRc, kMsgBridgeResult, false},
    {"SignedData2", kBridge, "SignedData2", 3, {{"0", kText, true}, {"1", kText, false}, {"2", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"LoginMG", kBridge, "LoginMG", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"ShowCertManage", kBridge, "ShowCertManage", 0, {}, kCodeRc, kMsgNone, false},
    {"GetSelectCertInfo", kBridge, "GetSelectCertInfo", 0, {}, kCodeRcZeroAsOne, kMsgNone, false},
    {"NS_SignedData", kBridge, "NS_SignedData", 3, {{"0", kText, true}, {"1", kText, false}, {"2", kFlag, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"LoginWithEncCert", kBridge, "LoginWithEncCert", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRcZeroAsOne, kMsgBridgeResult, false},
    {"DevelopDatabyEncCert", kBridge, "DevelopDatabyEncCert", 2, {{"0", kText, true}, {"1", kText, false}}, kCodeRc, kMsgBridgeResult, false},
    {"DevelopDataFilebyEncCert", kBridge, "DevelopDataFilebyEncCert", 3, {{"0", kText, true}, {"1", kText, false}, {"2", kText, false}}, kCodeRc, kMsgNone, false},
    {"GetReturnData", kNone, "none", 0, {}, kCodeZero, kMsgBridgeResult, false},
};

}  // namespace

const CommandTable::Row* CommandTable::Rows() { return kRows; }

size_t CommandTable::Count() { return sizeof kRows / sizeof kRows[0]; }

const CommandTable::Row* CommandTable::Find(const char* id, size_t len) {
    // The names are distinct, so the first equal row in table order is the
    // only one; a hash index finds it without walking the table.
    static const std::unordered_map<std::string_view, const Row*> index = [] {
        std::unordered_map<std::string_view, const Row*> m;
        for (size_t i = 0; i < Count(); ++i) m.emplace(kRows[i].messageID, &kRows[i]);
        return m;
    }();
    if (!id) return nullptr;
    auto it = index.find(std::string_view(id, len));
    return it == index.end() ? nullptr : it->second;
}
