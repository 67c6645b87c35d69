// The built shared library's dynamic symbol table, read by nm as the loader
// sees it: exactly the 82 functions the agent's XML adapter resolves, the
// no-op QXXML_Sleep and the process-wide data, and nothing else.
#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "TestUtil.h"

namespace {

const char* const kFunctions[] = {
        "QXTK_XMLAPI_init", "QXTK_XMLAPI_initSetlocale", "QXTK_XMLAPI_Finish", "QXTK_XMLAPI_GetXMLDocument",
        "QXTK_XMLAPI_Free", "QXTK_XMLAPI_GetVersion", "QXTK_XMLAPI_GetErrInfo", "QXTK_XMLAPI_VerifyCert",
        "QXTK_XMLAPI_DecryptPriKey", "QXTK_XMLAPI_GetRandomFromPriKey", "QXTK_XMLDSIG_SetXMLDocument",
        "QXTK_XMLDSIG_SignatureMethod", "QXTK_XMLDSIG_createReference", "QXTK_XMLDSIG_appendObject",
        "QXTK_XMLDSIG_SetSigner", "QXTK_XMLDSIG_SetTokenSigner", "QXTK_XMLDSIG_SetHMACKey",
        "QXTK_XMLDSIG_SetKeyName", "QXTK_XMLDSIG_SetPrefix", "QXTK_XMLDSIG_sign", "QXTK_XMLDSIG_SetSignXMLDocument",
        "QXTK_XMLDSIG_Verify", "QXTK_XMLDSIG_GetSubjectName", "QXTK_XMLDSIG_GetIssuerSerialNum",
        "QXTK_XMLDSIG_GetSignCert", "QXTK_XMLDSIG_GetKeyName", "QXTK_XMLENC_SetXMLDocument",
        "QXTK_XMLENC_SetSymmKey", "QXTK_XMLENC_SetSymmAlg", "QXTK_XMLENC_EncryptElement",
        "QXTK_XMLENC_EncryptKeyWrapKey", "QXTK_XMLENC_SetKeyName", "QXTK_XMLENC_SetPrefix",
        "QXTK_XMLENC_SetSubjectName", "QXTK_XMLENC_SetIssuerSerial", "QXTK_XMLENC_Encrypt",
        "QXTK_XMLENC_SetEncXMLDocument", "QXTK_XMLENC_GetEncKeyInfo", "QXTK_XMLENC_DecryptKeyWrapKey",
        "QXTK_XMLENC_Decrypt", "QXTK_XMLENC_GetEncCert", "QXTK_XMLENC_GetSubjectName",
        "QXTK_XMLENC_GetIssuerSerialNum", "QXTK_XMLENC_GetKeyName", "QXTK_SOAPSEC_SignatureMethod",
        "QXTK_SOAPSEC_createReference", "QXTK_SOAPSEC_SetSigner", "QXTK_SOAPSEC_SetHMACKey",
        "QXTK_SOAPSEC_SetSignKeyName", "QXTK_SOAPSEC_GetSignKeyInfo", "QXTK_SOAPSEC_Sign",
        "QXTK_SOAPSEC_SetSOAPDocument", "QXTK_SOAPSEC_SetSOAPSecXMLDocument", "QXTK_SOAPSEC_SetSymmKey",
        "QXTK_SOAPSEC_SetSymmAlg", "QXTK_SOAPSEC_EncryptElement", "QXTK_SOAPSEC_EncryptKeyWrapKey",
        "QXTK_SOAPSEC_SetEncKeyName", "QXTK_SOAPSEC_SetIssuerSerial", "QXTK_SOAPSEC_Encrypt",
        "QXTK_SOAPSEC_ProcessSOAP", "QXTK_SOAPSEC_GetEncKeyInfo", "QXTK_SOAPSEC_DecryptKeyWrapKey",
        "QXTK_SOAPSEC_GetSubjectName", "QXTK_SOAPSEC_GetIssuerSerialNum", "QXTK_SOAPSEC_GetSignCert",
        "QXTK_SOAPSEC_GetKeyName", "QXTK_EBXML_SetSOAPDocument", "QXTK_EBXML_SetSOAPSecXMLDocument",
        "QXTK_EBXML_SignatureMethod", "QXTK_EBXML_createReference", "QXTK_EBXML_SetSigner",
        "QXTK_EBXML_SetSignKeyName", "QXTK_EBXML_SetKeyValue", "QXTK_EBXML_SetSubjectName",
        "QXTK_EBXML_SetIssuerSerial", "QXTK_EBXML_Sign", "QXTK_EBXML_Verify", "QXTK_EBXML_GetSubjectName",
        "QXTK_EBXML_GetIssuerSerialNum", "QXTK_EBXML_GetKeyName", "QXTK_EBXML_GetSignCert"};

const char* const kOthers[] = {"QXXML_Sleep", "g_provider", "g_initMutex", "g_Init", "g_Finish", "g_InitCount"};

// Defined dynamic symbols without their version suffix; version nodes
// (absolute symbols) are left out.
std::set<std::string> definedSymbols() {
    std::string out;
    EXPECT_EQ(qxtest::runCommand("nm -D --defined-only " + qxtest::shq(QX_QXTKXML_SO), &out), 0) << out;
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string a, b, c;
        if (!(fields >> a >> b)) continue;
        std::string type = b, name;
        if (fields >> c) {
            name = c;
        } else {  // no address column
            type = a;
            name = b;
        }
        if (type == "A") continue;
        name = name.substr(0, name.find('@'));
        names.insert(name);
    }
    return names;
}

// The MIME library's classes and free functions are exported with the
// library under their C++ names.
bool isMimeLibrary(const std::string& name) {
    if (name.compare(0, 2, "_Z") != 0) return false;
    if (name.find("CMime") != std::string::npos || name.find("CField") != std::string::npos) return true;
    return name.rfind("_Z10FindString", 0) == 0 || name.rfind("_Z7memicmp", 0) == 0 ||
           name.rfind("_Z7stricmp", 0) == 0;
}

TEST(ExportList, ExactlyTheInterface) {
    EXPECT_EQ(sizeof(kFunctions) / sizeof(kFunctions[0]), 82u);
    std::set<std::string> wanted(std::begin(kFunctions), std::end(kFunctions));
    ASSERT_EQ(wanted.size(), 82u);
    wanted.insert(std::begin(kOthers), std::end(kOthers));
    const std::set<std::string> have = definedSymbols();
    std::string missing, extra;
    for (const std::string& n : wanted) {
        if (!have.count(n)) missing += n + " ";
    }
    for (const std::string& n : have) {
        if (!wanted.count(n) && !isMimeLibrary(n)) extra += n + " ";
    }
    EXPECT_EQ(missing, "") << "not exported yet";
    EXPECT_EQ(extra, "") << "exported but not part of the interface";
}

}  // namespace
