// The agent's commands, one row each: this list is the one place a command
// is named. A row gives the request's MessageID, the operation's name (for
// logs and tests), how the reply's "ResultCode" and "ResultMessage" are formed
// (CommandTable's rules), "always" (the reply carries "ResultMessage" even
// when wrapped), the request parameters in the order they are passed, and
// the call that runs the command on its adapter.
//
// Parameters: QX_TEXT(n) an "s" parameter, QX_TEXT_SID(n) one with the
// request's SessionID appended, QX_INT(n) an "i" and QX_FLAG(n) a "b"
// parameter; n is the member of the inner envelope ("0".."7" or a name).
//
// The call runs on `t`, the adapter (CXMLInterface, CCAPI_Interface,
// CPKI_Interface or the bridge CKestrovanInterface), with `a` the
// CommandArgs and `o` the CommandOutcome*; a CAPI call also has `s`, the
// page's session record, and a PKI call `password`, the third text as a
// zero-terminated text (null when empty). The bridge's calls of one shape
// hand the library's return data to the page (TakeResult).
//
// Use: define one macro per adapter, each taking
//   (messageID, operation, code rule, message rule, always, (parameters), call)
// and write QX_COMMAND_ROWS(XML, CAPI, PKI, BRIDGE, NONE). The command table
// (agent/core) reads every row but the call; an adapter's runner reads the
// calls of its own rows and puts QX_COMMAND_ELSEWHERE for the others, so that
// its list of operations stands in the table's order.
#pragma once
#include <cstddef>
#include <functional>

#include "CommandTable.h"

#define QX_COMMAND_ELSEWHERE(...) nullptr,

// The operation of a table row in a runner's list made from the rows (null
// for a row that is not the table's).
template <class Op, size_t N>
static inline Op RowOperation(const Op (&ops)[N], const CommandTable::Row& row) {
    const CommandTable::Row* first = CommandTable::Rows();
    std::less<const CommandTable::Row*> before;
    if (N != CommandTable::Count() || before(&row, first) || !before(&row, first + N)) return nullptr;
    return ops[&row - first];
}

// clang-format off
#define QX_COMMAND_ROWS(XML, CAPI, PKI, BRIDGE, NONE) \
    XML("XBSP_Init", "XBSP_Init", kCodeRc, kMsgOutput, true, (), o->rc = t.XBSP_Init(o->output)) \
    XML("XBSP_SetXMLConf", "XBSP_SetXMLConf", kCodeRc, kMsgOutput, false, (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.XBSP_SetXMLConf(a.text[0], a.text[1], a.text[2], o->output)) \
    XML("XBSP_SetCertLoadConf", "XBSP_SetCertLoadConf", kCodeRc, kMsgOutput, false, (QX_TEXT(0), QX_TEXT(1)), \
        o->rc = t.XBSP_SetCertLoadConf(a.text[0], a.text[1], o->output)) \
    XML("XBSP_GetUserDN", "XBSP_GetUserDN", kCodeRc, kMsgOutputIfSet, false, (), \
        o->rc = t.XBSP_GetUserDN(o->output); o->outputSet = !o->output.isEmpty()) \
    XML("XBSP_GetRandom", "XBSP_GetRandom", kCodeRc, kMsgOutput, false, (QX_TEXT(0)), \
        o->rc = t.XBSP_GetRandom(a.text[0], o->output)) \
    XML("XBSP_MakeXMLDSIG", "XBSP_MakeXMLDSIG", kCodeRc, kMsgOutput, false, (QX_TEXT(0)), \
        o->rc = t.XBSP_MakeXMLDSIG(a.text[0], o->output)) \
    XML("XBSP_VerifyXMLDSIG", "XBSP_VerifyXMLDSIG", kCodeRc, kMsgOutput, false, (QX_TEXT(0)), \
        o->rc = t.XBSP_VerifyXMLDSIG(a.text[0], o->output)) \
    XML("XBSP_VerifyXMLSignCert", "XBSP_VerifyXMLSignCert", kCodeRc, kMsgOutput, false, (QX_TEXT(0)), \
        o->rc = t.XBSP_VerifyXMLSignCert(a.text[0], o->output)) \
    XML("XBSP_MakeXMLEncryption", "XBSP_MakeXMLEncryption", kCodeRc, kMsgOutput, false, (QX_TEXT(0), QX_TEXT(1)), \
        o->rc = t.XBSP_MakeXMLEncryption(a.text[0], a.text[1], o->output)) \
    XML("XBSP_MakeXMLDecryption", "XBSP_MakeXMLDecryption", kCodeRc, kMsgOutput, false, \
        (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2), QX_TEXT(3)), \
        o->rc = t.XBSP_MakeXMLDecryption(a.text[0], a.text[1], a.text[2], a.text[3], o->output)) \
    XML("XBSP_MakeSOAPDSIG", "XBSP_MakeSOAPDSIG", kCodeRc, kMsgOutput, false, (QX_TEXT(0)), \
        o->rc = t.XBSP_MakeSOAPDSIG(a.text[0], o->output)) \
    XML("XBSP_VerifySOAPDSIG", "XBSP_VerifySOAPDSIG", kCodeRc, kMsgOutput, false, (QX_TEXT(0)), \
        o->rc = t.XBSP_VerifySOAPDSIG(a.text[0], o->output)) \
    XML("XBSP_VerifySOAPSignCert", "XBSP_VerifySOAPSignCert", kCodeRc, kMsgOutput, false, (QX_TEXT(0)), \
        o->rc = t.XBSP_VerifySOAPSignCert(a.text[0], o->output)) \
    XML("XBSP_MakeEnvelopData", "XBSP_MakeEnvelopData", kCodeRc, kMsgOutput, false, (QX_TEXT(0), QX_TEXT(1)), \
        o->rc = t.XBSP_MakeEnvelopData(a.text[0], a.text[1], o->output)) \
    CAPI("CAPI_Init", "Init", kCodeRc, kMsgAdapterResult, false, (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2), QX_INT(3)), \
        o->rc = t.Init(a.text[0], a.text[1], a.text[2], a.number[3]); s.wipeCapi()) \
    CAPI("CAPI_GetGUID", "GetGUID", kCodeRc, kMsgAdapterResult, false, (QX_TEXT(0)), \
        t.LoadSession(s); o->rc = t.GetGUID(a.text[0])) \
    CAPI("CAPI_SealForE2E", "SealForE2E", kCodeRc, kMsgAdapterResult, false, (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2)), \
        t.LoadSession(s); o->rc = t.SealForE2E(a.text[0], a.text[1], a.text[2])) \
    CAPI("CAPI_EncryptForE2E", "EncryptForE2E", kCodeRc, kMsgAdapterResult, false, (QX_TEXT(0)), \
        t.LoadSession(s); o->rc = t.EncryptForE2E(a.text[0])) \
    PKI("PKI_Init", "Init", kCodeRc, kMsgAdapterResult, false, (), o->rc = t.Init()) \
    PKI("PKI_SetCertLoadConf", "SetCertLoadConf", kCodeRc, kMsgAdapterResult, false, (QX_TEXT(0), QX_TEXT(1)), \
        o->rc = t.SetCertLoadConf(a.text[0], a.text[1])) \
    PKI("PKI_SignedData", "SignedData", kCodeRc, kMsgAdapterResult, false, \
        (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2), QX_TEXT(3)), \
        o->rc = t.SignedData(a.text[0], a.text[1], password, a.text[3])) \
    PKI("PKI_EnvelopedData", "EnvelopedData", kCodeRc, kMsgAdapterResult, false, \
        (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2), QX_TEXT(3)), \
        o->rc = t.EnvelopedData(a.text[0], a.text[1], a.text[2], a.text[3])) \
    PKI("PKI_SignedDataAndEnvelopedData", "SignedDataAndEnvelopedData", kCodeRc, kMsgAdapterResult, false, \
        (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2), QX_TEXT(3), QX_TEXT(4)), \
        o->rc = t.SignedDataAndEnvelopedData(a.text[0], a.text[1], password, a.text[3], a.text[4])) \
    PKI("CParvex_SignedDataAndEnvelopedData", "Parvex_SignedDataAndEnvelopedData", kCodeRc, kMsgAdapterResult, false, \
        (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2), QX_TEXT(3), QX_TEXT(4)), \
        o->rc = t.Parvex_SignedDataAndEnvelopedData(a.text[0], a.text[1], password, a.text[3], a.text[4])) \
    PKI("PKI_GetEncryptKey", "GetEncryptKey", kCodeRc, kMsgAdapterResult, false, (), o->rc = t.GetEncryptKey()) \
    PKI("PKI_Encrypt", "Encrypt", kCodeRc, kMsgAdapterResult, false, (QX_TEXT(0), QX_TEXT(1)), \
        o->rc = t.Encrypt(a.text[0], a.text[1])) \
    PKI("PKI_Decrypt", "Decrypt", kCodeRc, kMsgAdapterResult, true, (QX_TEXT(0), QX_TEXT(1)), \
        o->rc = t.Decrypt(a.text[0], a.text[1])) \
    PKI("PKI_EncryptKeyIv", "EncryptKeyIv", kCodeRc, kMsgAdapterResult, false, (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.EncryptKeyIv(a.text[0], a.text[1], a.text[2])) \
    PKI("PKI_DecryptKeyIv", "DecryptKeyIv", kCodeRc, kMsgAdapterResult, true, (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.DecryptKeyIv(a.text[0], a.text[1], a.text[2])) \
    PKI("PKI_VerifyVID", "VerifyVID", kCodeRc, kMsgAdapterResult, false, (QX_TEXT(0)), \
        o->rc = t.VerifyVID(a.text[0])) \
    PKI("PKI_GetCertInfo", "GetCertInfo", kCodeRc, kMsgOutput, false, (QX_TEXT(0)), \
        o->rc = t.GetCertInfo(a.text[0], o->output); o->outputSet = true) \
    BRIDGE("Init", "Init", kCodeRcZeroAsOne, kMsgNone, false, \
        (QX_TEXT(0), QX_TEXT(1), QX_INT(2), QX_INT(3), QX_TEXT(4), QX_INT(5), QX_INT(6), QX_TEXT(7)), \
        o->rc = t.Init(a.text[0], a.text[1], a.number[2], a.number[3], a.text[4], a.number[5], a.number[6], a.text[7])) \
    BRIDGE("InitAdd", "InitAdd", kCodeRcZeroAsOne, kMsgNone, false, \
        (QX_TEXT(0), QX_TEXT(1), QX_INT(2), QX_INT(3), QX_TEXT(4), QX_INT(5), QX_INT(6), QX_INT(7)), \
        o->rc = t.InitAdd(a.text[0], a.text[1], a.number[2], a.number[3], a.text[4], a.number[5], a.number[6], a.number[7])) \
    BRIDGE("InitSessionURL", "InitSessionURL", kCodeZero, kMsgNone, false, (QX_TEXT(0)), \
        t.InitSessionURL(a.text[0])) \
    BRIDGE("SetInitOption", "SetInitOption", kCodeZero, kMsgNone, false, (QX_INT(0), QX_INT(1)), \
        t.SetInitOption(a.number[0], a.number[1])) \
    BRIDGE("SetPhoneCertOpt", "SetPhoneCertOpt", kCodeZero, kMsgNone, false, (QX_INT(0)), \
        t.SetPhoneCertOpt(a.number[0])) \
    BRIDGE("SetMobileKeyURL", "SetMobileKeyURL", kCodeZero, kMsgNone, false, (QX_TEXT(0)), \
        t.SetMobileKeyURL(a.text[0])) \
    BRIDGE("UbiKeyInit", "UbiKeyInit", kCodeZero, kMsgNone, false, (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2), QX_TEXT(3)), \
        t.UbiKeyInit(a.text[0], a.text[1], a.text[2], a.text[3])) \
    BRIDGE("SetLanguageOption", "SetLanguageOption", kCodeZero, kMsgNone, false, (QX_INT(0)), \
        t.SetLanguageOption(a.number[0])) \
    BRIDGE("SetCertManageOption", "SetCertManageOption", kCodeZero, kMsgNone, false, (QX_INT(0), QX_INT(1)), \
        t.SetCertManageOption(a.number[0], a.number[1])) \
    BRIDGE("SetEnableMediaType", "SetEnableMediaType", kCodeZero, kMsgNone, false, (QX_INT(0)), \
        t.SetEnableMediaType(a.number[0])) \
    BRIDGE("SetVirtualKeyPad", "SetVirtualKeyPad", kCodeZero, kMsgNone, false, (QX_FLAG(0), QX_TEXT(1)), \
        t.SetVirtualKeyPad(a.number[0] != 0, a.text[1])) \
    BRIDGE("setCharset", "SetCharset", kCodeZero, kMsgNone, false, (QX_INT(0)), t.SetCharset(a.number[0])) \
    BRIDGE("SetProperty", "SetProperty", kCodeZero, kMsgNone, false, (QX_TEXT(0), QX_TEXT(1)), \
        t.SetProperty(a.text[0], a.text[1])) \
    NONE("SetPropertyJS", "none", kCodeZero, kMsgNone, false, (QX_TEXT(0)), ) \
    BRIDGE("SetVerifyRootCert", "SetVerifyRootCert", kCodeRcZeroAsOne, kMsgNone, false, (QX_TEXT(0)), \
        o->rc = t.SetVerifyRootCert()) \
    BRIDGE("SetProperty2", "SetProperty2", kCodeZero, kMsgNone, false, (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2)), \
        t.SetProperty2(a.text[0], a.text[1], a.text[2])) \
    BRIDGE("SetTokenOption", "SetTokenOption", kCodeZero, kMsgNone, false, (QX_INT(0)), \
        t.SetTokenOption(a.number[0])) \
    BRIDGE("SetGlobalSessionID", "SetGlobalSessionID", kCodeZero, kMsgNone, false, (QX_TEXT(0)), \
        t.SetGlobalSessionID(a.text[0])) \
    BRIDGE("setSessionID", "SetSessionID", kCodeRcZeroAsOne, kMsgNone, false, (QX_TEXT(0)), \
        o->rc = t.SetSessionID(a.text[0])) \
    BRIDGE("SetCertCN", "SetCertCN", kCodeZero, kMsgNone, false, (QX_TEXT(0)), t.SetCertCN(a.text[0])) \
    BRIDGE("CheckCreateSession", "CheckCreateSession", kCodeRc, kMsgNone, false, (QX_TEXT_SID(0)), \
        o->rc = t.CheckCreateSession(a.text[0])) \
    BRIDGE("Login_FindCert", "Login_FindCert", kCodeRc, kMsgNone, false, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_TEXT(2), QX_TEXT(3), QX_TEXT(4)), \
        o->rc = t.Login_FindCert()) \
    BRIDGE("Logout", "Logout", kCodeZero, kMsgNone, false, (QX_TEXT_SID(0)), t.Logout(a.text[0]); ForgetResult(a)) \
    BRIDGE("Encrypt", "Encrypt", kCodeRcZeroAsOne, kMsgNone, false, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.Encrypt(a.text[0], a.text[1]); TakeResult(t, a)) \
    BRIDGE("Decrypt", "Decrypt", kCodeRcZeroAsOne, kMsgNone, false, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.Decrypt(a.text[0], a.text[1]); TakeResult(t, a)) \
    BRIDGE("SetSessionKeyExchange", "SetSessionKeyExchange", kCodeRc, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.SetSessionKeyExchange(a.text[0], a.text[1], a.text[2]); TakeResult(t, a)) \
    BRIDGE("SetSessionKeyExchangeVRB", "SetSessionKeyExchangeVRB", kCodeRc, kMsgNone, false, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.SetSessionKeyExchangeVRB()) \
    BRIDGE("isValidCertVID", "isValidCertVID", kCodeRc, kMsgNone, false, (QX_TEXT(binyIDN)), \
        o->rc = t.isValidCertVID(a.text[0])) \
    BRIDGE("Encrypt2", "Encrypt2", kCodeRcZeroAsOne, kMsgBridgeResult, false, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.Encrypt2(a.text[0], a.text[1]); TakeResult(t, a)) \
    BRIDGE("Decrypt2", "Decrypt2", kCodeRcZeroAsOne, kMsgBridgeResult, false, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.Decrypt2(a.text[0], a.text[1]); TakeResult(t, a)) \
    BRIDGE("SymmEncrypt", "SymmEncrypt", kCodeRcZeroAsOne, kMsgBridgeResult, false, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.SymmEncrypt()) \
    BRIDGE("NS_EnvelopData", "NS_EnvelopData", kCodeRc, kMsgBridgeResult, false, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.NS_EnvelopData(a.text[0], a.text[1]); TakeResult(t, a)) \
    BRIDGE("NS_Encrypt", "NS_Encrypt", kCodeRcZeroAsOne, kMsgBridgeResult, false, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.NS_Encrypt(a.text[0], a.text[1]); TakeResult(t, a)) \
    BRIDGE("NS_Decrypt", "NS_Decrypt", kCodeRcZeroAsOne, kMsgBridgeResult, false, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.NS_Decrypt(a.text[0], a.text[1]); TakeResult(t, a)) \
    BRIDGE("CMS_EncryptData", "CMS_EncryptData", kCodeRcZeroAsOne, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.CMS_EncryptData()) \
    BRIDGE("CRYPT_Encrypt", "CRYPT_Encrypt", kCodeRcZeroAsOne, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.CRYPT_Encrypt()) \
    BRIDGE("CRYPT_Decrypt", "CRYPT_Decrypt", kCodeRcZeroAsOne, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.CRYPT_Decrypt()) \
    BRIDGE("EnvelopDatabyEncCert", "EnvelopDatabyEncCert", kCodeRcZeroAsOne, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.EnvelopDatabyEncCert()) \
    BRIDGE("EnvelopDataFilebyEncCert", "EnvelopDataFilebyEncCert", kCodeRcZeroAsOne, kMsgNone, false, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.EnvelopDataFilebyEncCert()) \
    BRIDGE("GetCertInfo", "GetCertInfo", kCodeZero, kMsgOutput, false, (QX_TEXT(0)), CertInfoAsUtf8(t, a, o)) \
    BRIDGE("GetCertRandom", "GetCertRandom", kCodeRc, kMsgOutput, false, (QX_TEXT(0)), \
        o->rc = t.GetCertRandom(a.text[0], o->output); o->outputSet = true) \
    BRIDGE("Login", "Login", kCodeRc, kMsgBridgeResult, false, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.Login(a.text[0], a.text[1], nullptr); TakeResult(t, a)) \
    BRIDGE("SignedData", "SignedData", kCodeRcZeroAsOne, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_INT(1), QX_TEXT(2)), \
        o->rc = t.SignedData(a.text[0], a.number[1], a.text[2]); TakeResult(t, a)) \
    BRIDGE("EnvelopedSignData", "EnvelopedSignData", kCodeRcZeroAsOne, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.EnvelopedSignData(a.text[0], a.text[1]); TakeResult(t, a)) \
    BRIDGE("EnvelopData", "EnvelopData", kCodeRcZeroAsOne, kMsgBridgeResult, false, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.EnvelopData(a.text[0], a.text[1]); TakeResult(t, a)) \
    BRIDGE("EncryptedSignData", "EncryptedSignData", kCodeRcZeroAsOne, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_INT(1), QX_TEXT(2)), \
        o->rc = t.EncryptedSignData(a.text[0], a.number[1], a.text[2]); TakeResult(t, a)) \
    BRIDGE("SignedDataWithVIDCheck", "SignedDataWithVIDCheck", kCodeRc, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_INT(1), QX_TEXT(2), QX_TEXT(3)), \
        o->rc = t.SignedDataWithVIDCheck()) \
    BRIDGE("NS_SignedDataWithVIDCheck", "NS_SignedDataWithVIDCheck", kCodeRcZeroAsOne, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_TEXT(2), QX_FLAG(3)), \
        o->rc = t.NS_SignedDataWithVIDCheck()) \
    BRIDGE("SetCertAndPriekey", "SetCertAndPriekey", kCodeRc, kMsgNone, false, (QX_TEXT(0), QX_TEXT(1)), \
        o->rc = t.SetCertAndPriekey(a.text[0], a.text[1])) \
    BRIDGE("SignedData_CertAndKeyOption", "SignedData_CertAndKeyOption", kCodeRc, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_INT(1), QX_TEXT(2)), \
        o->rc = t.SignedData_CertAndKeyOption(a.text[0], a.number[1], a.text[2]); TakeResult(t, a)) \
    BRIDGE("SignedData_PKCS7", "SignedData_PKCS7", kCodeRc, kMsgBridgeResult, false, \
        (QX_FLAG(0), QX_FLAG(1), QX_TEXT(2)), \
        o->rc = t.SignedData_PKCS7(a.number[0] != 0, a.number[1] != 0, a.text[2]); TakeResult(t, a)) \
    BRIDGE("SignedData2", "SignedData2", kCodeRcZeroAsOne, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.SignedData2()) \
    BRIDGE("LoginMG", "LoginMG", kCodeRcZeroAsOne, kMsgBridgeResult, false, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.LoginMG()) \
    BRIDGE("ShowCertManage", "ShowCertManage", kCodeRc, kMsgNone, false, (), o->rc = t.ShowCertManage()) \
    BRIDGE("GetSelectCertInfo", "GetSelectCertInfo", kCodeRcZeroAsOne, kMsgNone, false, (), \
        o->rc = t.GetSelectCertInfo()) \
    BRIDGE("NS_SignedData", "NS_SignedData", kCodeRcZeroAsOne, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_FLAG(2)), \
        o->rc = t.NS_SignedData(a.text[0], a.text[1], a.number[2] != 0); TakeResult(t, a)) \
    BRIDGE("LoginWithEncCert", "LoginWithEncCert", kCodeRcZeroAsOne, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.LoginWithEncCert()) \
    BRIDGE("DevelopDatabyEncCert", "DevelopDatabyEncCert", kCodeRc, kMsgBridgeResult, false, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.DevelopDatabyEncCert()) \
    BRIDGE("DevelopDataFilebyEncCert", "DevelopDataFilebyEncCert", kCodeRc, kMsgNone, false, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.DevelopDataFilebyEncCert()) \
    NONE("GetReturnData", "none", kCodeZero, kMsgBridgeResult, false, (), )
// clang-format on
