#include "QXXML_XMLSecurity.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "CMimeMessage.h"
#include "QXTKCryptoProvider.h"
#include "QXTKXENCAlgorithmHandler.h"
#include "QXToolkit.h"
#include "QXXMLException.h"
#include "QXXMLMemoryManager.h"
#include "QXXMLProvider.h"
#include "QXXMLRootCerts.h"
#include "QXXMLToolkitSession.h"
#include "QXXML_WSSecSecurityTokenReference.h"
#include "XMLDSIGKey.h"
#include "QXXMLErrorCodes.h"

using namespace xercesc;

// Process-wide state, exported with C names.
extern "C" {
XSECProvider* g_provider = nullptr;
std::mutex g_initMutex;
int g_Init = 0;
int g_Finish = 0;
int g_InitCount = 0;
}

const char QXXML_XMLSecurity::kVersion[] = "V1.0.0.7";
// "QXTKXML API 초기화 실패" in EUC-KR.
const char QXXML_XMLSecurity::kNotInitialised[] = "QXTKXML API \xc3\xca\xb1\xe2\xc8\xad \xbd\xc7\xc6\xd0";

namespace {

void wipe(void* p, size_t n) {
    if (!p || n == 0) return;
    explicit_bzero(p, n);
}

void wipeFree(char*& p) {
    if (p) {
        wipe(p, std::strlen(p));
        std::free(p);
        p = nullptr;
    }
}

void wipeFree(unsigned char*& p, int len) {
    if (p) {
        wipe(p, len > 0 ? static_cast<size_t>(len) : 0);
        std::free(p);
        p = nullptr;
    }
}

// A zero-filled copy of len bytes plus a terminating zero.
unsigned char* copyPlusZero(const unsigned char* data, int len) {
    unsigned char* p = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(len) + 1, 1));
    if (!p) throw std::bad_alloc();
    if (len > 0) std::memcpy(p, data, static_cast<size_t>(len));
    return p;
}

// The XML libraries stay initialised from the first handle until the library
// is unloaded: the agent makes one handle per command.
// The memory manager's kept blocks go last, so that unloading the library
// leaves nothing of it allocated.
__attribute__((destructor)) void terminateLibraries() {
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (g_Init) {
        g_Finish = 1;
        delete g_provider;
        g_provider = nullptr;
        XSECPlatformUtils::Terminate();
        XMLPlatformUtils::Terminate();
        g_Init = 0;
        g_Finish = 0;
    }
    QXXMLMemoryManager::instance().releaseCache();
}

}  // namespace

QXXML_XMLSecurity::QXXML_XMLSecurity() {
    {
        std::lock_guard<std::mutex> lock(g_initMutex);
        if (!g_Init) {
            XMLPlatformUtils::Initialize();
            // The signature library owns the provider from here on.
            XSECPlatformUtils::Initialise(new QXTKCryptoProvider());
            QXTKXENCAlgorithmHandler::registerAll();
            g_provider = new QXXMLProvider();
            g_Init = 1;
        }
        ++g_InitCount;
    }
    std::memcpy(m_version, kVersion, sizeof(kVersion));
    static const XMLCh kCore[] = {chLatin_C, chLatin_o, chLatin_r, chLatin_e, chNull};
    m_domImpl = DOMImplementationRegistry::getDOMImplementation(kCore);
}

QXXML_XMLSecurity::~QXXML_XMLSecurity() {
    // The document core wipes the result and the last failure. The signature and the WS-Security object work on the document: they
    // go first. The parts wipe what they hold as they go.
    try {
        m_dsig.state().release();
        m_soapsec.state().release();
        releaseDocument();
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(g_initMutex);
    --g_InitCount;
}

void QXXML_XMLSecurity::releaseDocument() {
    // The cipher works on the document: it goes first.
    m_xenc.state().releaseCipher();
    QXXMLDocumentCore::releaseDocument();
}

// The signature hands over only entries of the kind a token reference
// reports.
int QXXML_XMLSecurity::getSecTokenRefInfo(DSIGKeyInfo* reference) {
    return m_soapsec.getSecTokenRefInfo(static_cast<QXXML_WSSecSecurityTokenReference*>(reference));
}

void QXXML_XMLSecurity::copyByRule(const char* text, int len, char* buf) {
    if (len <= 0) return;
    const size_t textLen = std::strlen(text);
    if (static_cast<size_t>(len) > textLen) {
        std::memcpy(buf, text, textLen + 1);
    } else {
        std::memcpy(buf, text, static_cast<size_t>(len));
    }
}

int QXXML_XMLSecurity::XMLDocument2char(DOMImplementation* impl, DOMNode* node, char** out) {
    if (!m_ebxml.state().mimeMessage) return serialiseNode(impl, node, out);
    // With a MIME message the result is the whole message around the node.
    char* xml = nullptr;
    const int xmlLen = serialiseNode(impl, node, &xml);
    struct Release {
        char* p;
        size_t n;
        ~Release() {
            wipe(p, n);
            std::free(p);
        }
    } release{xml, static_cast<size_t>(xmlLen)};
    return m_ebxml.storeMimeMessage(xml, static_cast<size_t>(xmlLen), out);
}

int QXXML_XMLSecurity::verifyCert(const unsigned char* cert, int certLen) {
    return runOperation("verifyCert", [&] {
        QXXMLToolkitSession tk;
        BINSTR* subject = tk.bytes(cert, certLen);
        for (const std::string& b64 : QXXMLRootCerts::current()) {
            BINSTR* root = tk.bytes(reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
            tk.check(QXTK_BASE64_Decode(tk.context(), root, root));
            tk.check(QXTK_CERT_AddTrustedCert(tk.context(), root));
        }
        tk.check(QXTK_CERT_SetVerifyEnv1(tk.context(), 1, 2, false, nullptr));
        tk.check(QXTK_CERT_Verify(tk.context(), subject, 0, nullptr, 0, nullptr, nullptr));
    });
}

int QXXML_XMLSecurity::decryptPriKey(const char* password, const unsigned char* encKey, int encKeyLen,
                                     int* outLen) {
    return runOperation("decryptPriKey", [&] {
        QXXMLToolkitSession tk;
        BINSTR* key = tk.bytes(encKey, encKeyLen);
        char empty[] = "";
        tk.check(QXTK_PRIKEY_Decrypt(tk.context(), password ? const_cast<char*>(password) : empty, key, key));
        unsigned char* fresh = copyPlusZero(key->data, key->length);
        wipeFree(m_keyInfo.priKey, m_keyInfo.priKeyLen);
        m_keyInfo.priKey = fresh;
        m_keyInfo.priKeyLen = key->length;
        if (outLen) *outLen = key->length;
    });
}

int QXXML_XMLSecurity::getRandomFromPriKey(const char* password, const unsigned char* priKey, int priKeyLen,
                                           const unsigned char* cert, int certLen) {
    return runOperation("getRandomFromPriKey", [&] {
        QXXMLToolkitSession tk;
        BINSTR* key = tk.bytes(priKey, priKeyLen);
        if (password) tk.check(QXTK_PRIKEY_Decrypt(tk.context(), const_cast<char*>(password), key, key));
        BINSTR* random = tk.bytes(nullptr, 0);
        tk.check(QXTK_VID_GetRandomFromPriKey(tk.context(), key, random));
        if (cert && certLen >= 1) {
            BINSTR* recipient = tk.bytes(cert, certLen);
            BINSTR* encrypted = tk.bytes(nullptr, 0);
            tk.check(QXTK_CRYPT_AsymEncrypt(tk.context(), 2, recipient, random, encrypted));
            random = encrypted;
        }
        tk.check(QXTK_BASE64_Encode(tk.context(), random, random));
        char* fresh = reinterpret_cast<char*>(copyPlusZero(random->data, random->length));
        wipeFree(m_keyInfo.priKeyEncRandom);
        m_keyInfo.priKeyEncRandom = fresh;
    });
}
