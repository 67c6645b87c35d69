// The agent's commands, one row each: this list is the one place a command
// is named and the one place it is described. A row gives the request's
// MessageID, the operation's name (for logs and tests), how the reply's
// "ResultCode" and "ResultMessage" are formed (CommandTable's rules), the
// row's traits, the request parameters in the order they are passed, and the
// call that runs the command on its adapter.
//
// Traits (CommandTable::Trait; kPlain for none, several joined by |):
// kAlways, the reply carries "ResultMessage" even when wrapped; kKeepsResult,
// the operation writes no result text; kLibraryCall, a bridge call that
// reaches the process library; kLibraryInit, the bridge's call of the
// library's initialisation; kLibraryResult, a bridge call of one shape: it
// reaches the library, and the bridge hands the library's return data to the
// page (BridgeRows); kEndsSession, the page's session ends with the reply;
// kChecksServerCert, kChecksGivenCert, kChecksXmlSigner, kChecksSoapSigner,
// the command checks a certificate, which may fetch: checked ahead, outside
// the command lock (CommandTable.h).
//
// Parameters: QX_TEXT(n) an "s" parameter, QX_TEXT_SID(n) one with the
// request's SessionID appended, QX_INT(n) an "i" and QX_FLAG(n) a "b"
// parameter; n is the member of the inner envelope ("0".."7" or a name).
//
// The call runs on `t`, the adapter (CXMLInterface, CCAPI_Interface,
// CPKI_Interface or the bridge CKestrovanInterface), with `a` the
// CommandArgs and `o` the CommandOutcome*; a CAPI call also has `s`, the
// page's session record, and a PKI call `password`, the third text as a
// zero-terminated text (null when empty).
//
// Use: define one macro per adapter, each taking
//   (messageID, operation, code rule, message rule, traits, (parameters), call)
// and write QX_COMMAND_ROWS(XML, CAPI, PKI, BRIDGE, NONE). The command table
// (agent/core) reads every row but the call; an adapter's runner reads the
// calls of its own rows and puts QX_COMMAND_ELSEWHERE for the others, so that
// its list of operations stands in the table's order. What a command is
// beyond its call is read from its table row, never from its name.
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
    XML("XBSP_Init", "XBSP_Init", kCodeRc, kMsgOutput, kAlways, (), o->rc = t.XBSP_Init(o->output)) \
    XML("XBSP_SetXMLConf", "XBSP_SetXMLConf", kCodeRc, kMsgOutput, kPlain, (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.XBSP_SetXMLConf(a.text[0], a.text[1], a.text[2], o->output)) \
    XML("XBSP_SetCertLoadConf", "XBSP_SetCertLoadConf", kCodeRc, kMsgOutput, kPlain, (QX_TEXT(0), QX_TEXT(1)), \
        o->rc = t.XBSP_SetCertLoadConf(a.text[0], a.text[1], o->output)) \
    XML("XBSP_GetUserDN", "XBSP_GetUserDN", kCodeRc, kMsgOutputIfSet, kPlain, (), \
        o->rc = t.XBSP_GetUserDN(o->output); o->outputSet = !o->output.isEmpty()) \
    XML("XBSP_GetRandom", "XBSP_GetRandom", kCodeRc, kMsgOutput, kChecksGivenCert, (QX_TEXT(0)), \
        o->rc = t.XBSP_GetRandom(a.text[0], o->output)) \
    XML("XBSP_MakeXMLDSIG", "XBSP_MakeXMLDSIG", kCodeRc, kMsgOutput, kPlain, (QX_TEXT(0)), \
        o->rc = t.XBSP_MakeXMLDSIG(a.text[0], o->output)) \
    XML("XBSP_VerifyXMLDSIG", "XBSP_VerifyXMLDSIG", kCodeRc, kMsgOutput, kChecksXmlSigner, (QX_TEXT(0)), \
        o->rc = t.XBSP_VerifyXMLDSIG(a.text[0], o->output)) \
    XML("XBSP_VerifyXMLSignCert", "XBSP_VerifyXMLSignCert", kCodeRc, kMsgOutput, kChecksXmlSigner, (QX_TEXT(0)), \
        o->rc = t.XBSP_VerifyXMLSignCert(a.text[0], o->output)) \
    XML("XBSP_MakeXMLEncryption", "XBSP_MakeXMLEncryption", kCodeRc, kMsgOutput, kPlain, (QX_TEXT(0), QX_TEXT(1)), \
        o->rc = t.XBSP_MakeXMLEncryption(a.text[0], a.text[1], o->output)) \
    XML("XBSP_MakeXMLDecryption", "XBSP_MakeXMLDecryption", kCodeRc, kMsgOutput, kPlain, \
        (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2), QX_TEXT(3)), \
        o->rc = t.XBSP_MakeXMLDecryption(a.text[0], a.text[1], a.text[2], a.text[3], o->output)) \
    XML("XBSP_MakeSOAPDSIG", "XBSP_MakeSOAPDSIG", kCodeRc, kMsgOutput, kPlain, (QX_TEXT(0)), \
        o->rc = t.XBSP_MakeSOAPDSIG(a.text[0], o->output)) \
    XML("XBSP_VerifySOAPDSIG", "XBSP_VerifySOAPDSIG", kCodeRc, kMsgOutput, kChecksSoapSigner, (QX_TEXT(0)), \
        o->rc = t.XBSP_VerifySOAPDSIG(a.text[0], o->output)) \
    XML("XBSP_VerifySOAPSignCert", "XBSP_VerifySOAPSignCert", kCodeRc, kMsgOutput, kChecksSoapSigner, (QX_TEXT(0)), \
        o->rc = t.XBSP_VerifySOAPSignCert(a.text[0], o->output)) \
    XML("XBSP_MakeEnvelopData", "XBSP_MakeEnvelopData", kCodeRc, kMsgOutput, kPlain, (QX_TEXT(0), QX_TEXT(1)), \
        o->rc = t.XBSP_MakeEnvelopData(a.text[0], a.text[1], o->output)) \
    CAPI("CAPI_Init", "Init", kCodeRc, kMsgAdapterResult, kPlain, (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2), QX_INT(3)), \
        o->rc = t.Init(a.text[0], a.text[1], a.text[2], a.number[3]); s.wipeCapi()) \
    CAPI("CAPI_GetGUID", "GetGUID", kCodeRc, kMsgAdapterResult, kPlain, (QX_TEXT(0)), \
        t.LoadSession(s); o->rc = t.GetGUID(a.text[0])) \
    CAPI("CAPI_SealForE2E", "SealForE2E", kCodeRc, kMsgAdapterResult, kPlain, (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2)), \
        t.LoadSession(s); o->rc = t.SealForE2E(a.text[0], a.text[1], a.text[2])) \
    CAPI("CAPI_EncryptForE2E", "EncryptForE2E", kCodeRc, kMsgAdapterResult, kPlain, (QX_TEXT(0)), \
        t.LoadSession(s); o->rc = t.EncryptForE2E(a.text[0])) \
    PKI("PKI_Init", "Init", kCodeRc, kMsgAdapterResult, kKeepsResult, (), o->rc = t.Init()) \
    PKI("PKI_SetCertLoadConf", "SetCertLoadConf", kCodeRc, kMsgAdapterResult, kPlain, (QX_TEXT(0), QX_TEXT(1)), \
        o->rc = t.SetCertLoadConf(a.text[0], a.text[1])) \
    PKI("PKI_SignedData", "SignedData", kCodeRc, kMsgAdapterResult, kPlain, \
        (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2), QX_TEXT(3)), \
        o->rc = t.SignedData(a.text[0], a.text[1], password, a.text[3])) \
    PKI("PKI_EnvelopedData", "EnvelopedData", kCodeRc, kMsgAdapterResult, kPlain, \
        (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2), QX_TEXT(3)), \
        o->rc = t.EnvelopedData(a.text[0], a.text[1], a.text[2], a.text[3])) \
    PKI("PKI_SignedDataAndEnvelopedData", "SignedDataAndEnvelopedData", kCodeRc, kMsgAdapterResult, kPlain, \
        (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2), QX_TEXT(3), QX_TEXT(4)), \
        o->rc = t.SignedDataAndEnvelopedData(a.text[0], a.text[1], password, a.text[3], a.text[4])) \
    PKI("CParvex_SignedDataAndEnvelopedData", "Parvex_SignedDataAndEnvelopedData", kCodeRc, kMsgAdapterResult, kPlain, \
        (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2), QX_TEXT(3), QX_TEXT(4)), \
        o->rc = t.Parvex_SignedDataAndEnvelopedData(a.text[0], a.text[1], password, a.text[3], a.text[4])) \
    PKI("PKI_GetEncryptKey", "GetEncryptKey", kCodeRc, kMsgAdapterResult, kPlain, (), o->rc = t.GetEncryptKey()) \
    PKI("PKI_Encrypt", "Encrypt", kCodeRc, kMsgAdapterResult, kPlain, (QX_TEXT(0), QX_TEXT(1)), \
        o->rc = t.Encrypt(a.text[0], a.text[1])) \
    PKI("PKI_Decrypt", "Decrypt", kCodeRc, kMsgAdapterResult, kAlways, (QX_TEXT(0), QX_TEXT(1)), \
        o->rc = t.Decrypt(a.text[0], a.text[1])) \
    PKI("PKI_EncryptKeyIv", "EncryptKeyIv", kCodeRc, kMsgAdapterResult, kPlain, (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.EncryptKeyIv(a.text[0], a.text[1], a.text[2])) \
    PKI("PKI_DecryptKeyIv", "DecryptKeyIv", kCodeRc, kMsgAdapterResult, kAlways, (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.DecryptKeyIv(a.text[0], a.text[1], a.text[2])) \
    PKI("PKI_VerifyVID", "VerifyVID", kCodeRc, kMsgAdapterResult, kPlain, (QX_TEXT(0)), \
        o->rc = t.VerifyVID(a.text[0])) \
    PKI("PKI_GetCertInfo", "GetCertInfo", kCodeRc, kMsgOutput, kPlain, (QX_TEXT(0)), \
        o->rc = t.GetCertInfo(a.text[0], o->output); o->outputSet = true) \
    BRIDGE("Init", "Init", kCodeRcZeroAsOne, kMsgNone, kLibraryInit, \
        (QX_TEXT(0), QX_TEXT(1), QX_INT(2), QX_INT(3), QX_TEXT(4), QX_INT(5), QX_INT(6), QX_TEXT(7)), \
        o->rc = t.Init(a.text[0], a.text[1], a.number[2], a.number[3], a.text[4], a.number[5], a.number[6], a.text[7])) \
    BRIDGE("InitAdd", "InitAdd", kCodeRcZeroAsOne, kMsgNone, kLibraryInit, \
        (QX_TEXT(0), QX_TEXT(1), QX_INT(2), QX_INT(3), QX_TEXT(4), QX_INT(5), QX_INT(6), QX_INT(7)), \
        o->rc = t.InitAdd(a.text[0], a.text[1], a.number[2], a.number[3], a.text[4], a.number[5], a.number[6], a.number[7])) \
    BRIDGE("InitSessionURL", "InitSessionURL", kCodeZero, kMsgNone, kPlain, (QX_TEXT(0)), \
        t.InitSessionURL(a.text[0])) \
    BRIDGE("SetInitOption", "SetInitOption", kCodeZero, kMsgNone, kPlain, (QX_INT(0), QX_INT(1)), \
        t.SetInitOption(a.number[0], a.number[1])) \
    BRIDGE("SetPhoneCertOpt", "SetPhoneCertOpt", kCodeZero, kMsgNone, kPlain, (QX_INT(0)), \
        t.SetPhoneCertOpt(a.number[0])) \
    BRIDGE("SetMobileKeyURL", "SetMobileKeyURL", kCodeZero, kMsgNone, kPlain, (QX_TEXT(0)), \
        t.SetMobileKeyURL(a.text[0])) \
    BRIDGE("UbiKeyInit", "UbiKeyInit", kCodeZero, kMsgNone, kPlain, (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2), QX_TEXT(3)), \
        t.UbiKeyInit(a.text[0], a.text[1], a.text[2], a.text[3])) \
    BRIDGE("SetLanguageOption", "SetLanguageOption", kCodeZero, kMsgNone, kPlain, (QX_INT(0)), \
        t.SetLanguageOption(a.number[0])) \
    BRIDGE("SetCertManageOption", "SetCertManageOption", kCodeZero, kMsgNone, kPlain, (QX_INT(0), QX_INT(1)), \
        t.SetCertManageOption(a.number[0], a.number[1])) \
    BRIDGE("SetEnableMediaType", "SetEnableMediaType", kCodeZero, kMsgNone, kPlain, (QX_INT(0)), \
        t.SetEnableMediaType(a.number[0])) \
    BRIDGE("SetVirtualKeyPad", "SetVirtualKeyPad", kCodeZero, kMsgNone, kPlain, (QX_FLAG(0), QX_TEXT(1)), \
        t.SetVirtualKeyPad(a.number[0] != 0, a.text[1])) \
    BRIDGE("setCharset", "SetCharset", kCodeZero, kMsgNone, kPlain, (QX_INT(0)), t.SetCharset(a.number[0])) \
    BRIDGE("SetProperty", "SetProperty", kCodeZero, kMsgNone, kPlain, (QX_TEXT(0), QX_TEXT(1)), \
        t.SetProperty(a.text[0], a.text[1])) \
    NONE("SetPropertyJS", "none", kCodeZero, kMsgNone, kPlain, (QX_TEXT(0)), ) \
    BRIDGE("SetVerifyRootCert", "SetVerifyRootCert", kCodeRcZeroAsOne, kMsgNone, kPlain, (QX_TEXT(0)), \
        o->rc = t.SetVerifyRootCert()) \
    BRIDGE("SetProperty2", "SetProperty2", kCodeZero, kMsgNone, kPlain, (QX_TEXT(0), QX_TEXT(1), QX_TEXT(2)), \
        t.SetProperty2(a.text[0], a.text[1], a.text[2])) \
    BRIDGE("SetTokenOption", "SetTokenOption", kCodeZero, kMsgNone, kPlain, (QX_INT(0)), \
        t.SetTokenOption(a.number[0])) \
    BRIDGE("SetGlobalSessionID", "SetGlobalSessionID", kCodeZero, kMsgNone, kPlain, (QX_TEXT(0)), \
        t.SetGlobalSessionID(a.text[0])) \
    BRIDGE("setSessionID", "SetSessionID", kCodeRcZeroAsOne, kMsgNone, kLibraryCall, (QX_TEXT(0)), \
        o->rc = t.SetSessionID(a.text[0])) \
    BRIDGE("SetCertCN", "SetCertCN", kCodeZero, kMsgNone, kPlain, (QX_TEXT(0)), t.SetCertCN(a.text[0])) \
    BRIDGE("CheckCreateSession", "CheckCreateSession", kCodeRc, kMsgNone, kLibraryCall, (QX_TEXT_SID(0)), \
        o->rc = t.CheckCreateSession(a.text[0])) \
    BRIDGE("Login_FindCert", "Login_FindCert", kCodeRc, kMsgNone, kPlain, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_TEXT(2), QX_TEXT(3), QX_TEXT(4)), \
        o->rc = t.Login_FindCert()) \
    BRIDGE("Logout", "Logout", kCodeZero, kMsgNone, kEndsSession, (QX_TEXT_SID(0)), t.Logout(a.text[0])) \
    BRIDGE("Encrypt", "Encrypt", kCodeRcZeroAsOne, kMsgNone, kLibraryResult, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.Encrypt(a.text[0], a.text[1])) \
    BRIDGE("Decrypt", "Decrypt", kCodeRcZeroAsOne, kMsgNone, kLibraryResult, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.Decrypt(a.text[0], a.text[1])) \
    BRIDGE("SetSessionKeyExchange", "SetSessionKeyExchange", kCodeRc, kMsgBridgeResult, \
        kLibraryResult | kChecksServerCert, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.SetSessionKeyExchange(a.text[0], a.text[1], a.text[2])) \
    BRIDGE("SetSessionKeyExchangeVRB", "SetSessionKeyExchangeVRB", kCodeRc, kMsgNone, kPlain, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.SetSessionKeyExchangeVRB()) \
    BRIDGE("isValidCertVID", "isValidCertVID", kCodeRc, kMsgNone, kLibraryCall, (QX_TEXT(binyIDN)), \
        o->rc = t.isValidCertVID(a.text[0])) \
    BRIDGE("Encrypt2", "Encrypt2", kCodeRcZeroAsOne, kMsgBridgeResult, kLibraryResult, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.Encrypt2(a.text[0], a.text[1])) \
    BRIDGE("Decrypt2", "Decrypt2", kCodeRcZeroAsOne, kMsgBridgeResult, kLibraryResult, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.Decrypt2(a.text[0], a.text[1])) \
    BRIDGE("SymmEncrypt", "SymmEncrypt", kCodeRcZeroAsOne, kMsgBridgeResult, kPlain, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.SymmEncrypt()) \
    BRIDGE("NS_EnvelopData", "NS_EnvelopData", kCodeRc, kMsgBridgeResult, kLibraryResult | kChecksServerCert, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.NS_EnvelopData(a.text[0], a.text[1])) \
    BRIDGE("NS_Encrypt", "NS_Encrypt", kCodeRcZeroAsOne, kMsgBridgeResult, kLibraryResult, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.NS_Encrypt(a.text[0], a.text[1])) \
    BRIDGE("NS_Decrypt", "NS_Decrypt", kCodeRcZeroAsOne, kMsgBridgeResult, kLibraryResult, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.NS_Decrypt(a.text[0], a.text[1])) \
    BRIDGE("CMS_EncryptData", "CMS_EncryptData", kCodeRcZeroAsOne, kMsgBridgeResult, kPlain, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.CMS_EncryptData()) \
    BRIDGE("CRYPT_Encrypt", "CRYPT_Encrypt", kCodeRcZeroAsOne, kMsgBridgeResult, kPlain, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.CRYPT_Encrypt()) \
    BRIDGE("CRYPT_Decrypt", "CRYPT_Decrypt", kCodeRcZeroAsOne, kMsgBridgeResult, kPlain, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.CRYPT_Decrypt()) \
    BRIDGE("EnvelopDatabyEncCert", "EnvelopDatabyEncCert", kCodeRcZeroAsOne, kMsgBridgeResult, kPlain, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.EnvelopDatabyEncCert()) \
    BRIDGE("EnvelopDataFilebyEncCert", "EnvelopDataFilebyEncCert", kCodeRcZeroAsOne, kMsgNone, kPlain, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.EnvelopDataFilebyEncCert()) \
    BRIDGE("GetCertInfo", "GetCertInfo", kCodeZero, kMsgOutput, kPlain, (QX_TEXT(0)), CertInfoAsUtf8(t, a, o)) \
    BRIDGE("GetCertRandom", "GetCertRandom", kCodeRc, kMsgOutput, kLibraryCall | kChecksGivenCert, (QX_TEXT(0)), \
        o->rc = t.GetCertRandom(a.text[0], o->output); o->outputSet = true) \
    BRIDGE("Login", "Login", kCodeRc, kMsgBridgeResult, kLibraryResult | kChecksServerCert, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.Login(a.text[0], a.text[1], nullptr)) \
    BRIDGE("SignedData", "SignedData", kCodeRcZeroAsOne, kMsgBridgeResult, kLibraryResult, \
        (QX_TEXT_SID(0), QX_INT(1), QX_TEXT(2)), \
        o->rc = t.SignedData(a.text[0], a.number[1], a.text[2])) \
    BRIDGE("EnvelopedSignData", "EnvelopedSignData", kCodeRcZeroAsOne, kMsgBridgeResult, \
        kLibraryResult | kChecksServerCert, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.EnvelopedSignData(a.text[0], a.text[1])) \
    BRIDGE("EnvelopData", "EnvelopData", kCodeRcZeroAsOne, kMsgBridgeResult, kLibraryResult | kChecksServerCert, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.EnvelopData(a.text[0], a.text[1])) \
    BRIDGE("EncryptedSignData", "EncryptedSignData", kCodeRcZeroAsOne, kMsgBridgeResult, kLibraryResult, \
        (QX_TEXT_SID(0), QX_INT(1), QX_TEXT(2)), \
        o->rc = t.EncryptedSignData(a.text[0], a.number[1], a.text[2])) \
    BRIDGE("SignedDataWithVIDCheck", "SignedDataWithVIDCheck", kCodeRc, kMsgBridgeResult, kPlain, \
        (QX_TEXT_SID(0), QX_INT(1), QX_TEXT(2), QX_TEXT(3)), \
        o->rc = t.SignedDataWithVIDCheck()) \
    BRIDGE("NS_SignedDataWithVIDCheck", "NS_SignedDataWithVIDCheck", kCodeRcZeroAsOne, kMsgBridgeResult, kPlain, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_TEXT(2), QX_FLAG(3)), \
        o->rc = t.NS_SignedDataWithVIDCheck()) \
    BRIDGE("SetCertAndPriekey", "SetCertAndPriekey", kCodeRc, kMsgNone, kLibraryCall, (QX_TEXT(0), QX_TEXT(1)), \
        o->rc = t.SetCertAndPriekey(a.text[0], a.text[1])) \
    BRIDGE("SignedData_CertAndKeyOption", "SignedData_CertAndKeyOption", kCodeRc, kMsgBridgeResult, kLibraryResult, \
        (QX_TEXT_SID(0), QX_INT(1), QX_TEXT(2)), \
        o->rc = t.SignedData_CertAndKeyOption(a.text[0], a.number[1], a.text[2])) \
    BRIDGE("SignedData_PKCS7", "SignedData_PKCS7", kCodeRc, kMsgBridgeResult, kLibraryResult, \
        (QX_FLAG(0), QX_FLAG(1), QX_TEXT(2)), \
        o->rc = t.SignedData_PKCS7(a.number[0] != 0, a.number[1] != 0, a.text[2])) \
    BRIDGE("SignedData2", "SignedData2", kCodeRcZeroAsOne, kMsgBridgeResult, kPlain, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.SignedData2()) \
    BRIDGE("LoginMG", "LoginMG", kCodeRcZeroAsOne, kMsgBridgeResult, kPlain, (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.LoginMG()) \
    BRIDGE("ShowCertManage", "ShowCertManage", kCodeRc, kMsgNone, kPlain, (), o->rc = t.ShowCertManage()) \
    BRIDGE("GetSelectCertInfo", "GetSelectCertInfo", kCodeRcZeroAsOne, kMsgNone, kLibraryCall, (), \
        o->rc = t.GetSelectCertInfo()) \
    BRIDGE("NS_SignedData", "NS_SignedData", kCodeRcZeroAsOne, kMsgBridgeResult, kLibraryResult, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_FLAG(2)), \
        o->rc = t.NS_SignedData(a.text[0], a.text[1], a.number[2] != 0)) \
    BRIDGE("LoginWithEncCert", "LoginWithEncCert", kCodeRcZeroAsOne, kMsgBridgeResult, kPlain, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.LoginWithEncCert()) \
    BRIDGE("DevelopDatabyEncCert", "DevelopDatabyEncCert", kCodeRc, kMsgBridgeResult, kPlain, \
        (QX_TEXT_SID(0), QX_TEXT(1)), \
        o->rc = t.DevelopDatabyEncCert()) \
    BRIDGE("DevelopDataFilebyEncCert", "DevelopDataFilebyEncCert", kCodeRc, kMsgNone, kPlain, \
        (QX_TEXT_SID(0), QX_TEXT(1), QX_TEXT(2)), \
        o->rc = t.DevelopDataFilebyEncCert()) \
    NONE("GetReturnData", "none", kCodeZero, kMsgBridgeResult, kPlain, (), )
// clang-format on
