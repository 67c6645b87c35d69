/*
 * Owns one parsed XML document, the text of the last serialised result and the last error message,
 * and moves data between them. loadDocument replaces the document by parsing text, storeResult
 * turns a node into bytes and keeps them, and the failure methods record a code with a message.
 * Serialising tries the library's own writer first and falls back to the XML library. Results,
 * error text and the fallback's buffers are wiped before their memory is released or reused.
 */
#include "QXXMLDocumentCore.h"

#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "QXXMLErrorCodes.h"
#include "QXXMLException.h"
#include "QXXMLMemoryManager.h"
#include "QXXMLSafeParser.h"
#include "QXXMLSerializer.h"

using namespace xercesc;

// "알수 없는 오류입니다." in EUC-KR.
const char QXXMLDocumentCore::kUnknownError[] =
    "\xbe\xcb\xbc\xf6\x20\xbe\xf8\xb4\xc2\x20\xbf\xc0\xb7\xf9\xc0\xd4\xb4\xcf\xb4\xd9\x2e";

namespace {

void wipe(void* p, size_t n) {
    if (!p || n == 0) return;
    explicit_bzero(p, n);
}

// A zero-filled copy of len bytes plus a terminating zero.
unsigned char* copyPlusZero(const unsigned char* data, int len) {
    // The extra byte from calloc is the terminating zero. The memory must be released with free,
    // as clearResult does.
    unsigned char* p = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(len) + 1, 1));
    if (!p) throw std::bad_alloc();
    if (len > 0) std::memcpy(p, data, static_cast<size_t>(len));
    return p;
}

// Collects the serialiser's bytes; every buffer it lets go is wiped first.
class WipingFormatTarget : public XMLFormatTarget {
public:
    explicit WipingFormatTarget(size_t initial) { m_buf.reserve(initial); }
    // Wipes the capacity rather than the size, so the whole allocation is covered.
    ~WipingFormatTarget() override { wipe(m_buf.data(), m_buf.capacity()); }

    // Grows the buffer by hand, because a vector that reallocates itself frees the old block
    // without wiping it. For example, 1000 bytes held in a capacity of 1023 plus 100 more exceed
    // it, so room for 2200 is reserved, the bytes are copied and the old block is wiped. The
    // insert then fits without reallocating.
    void writeChars(const XMLByte* const toWrite, const XMLSize_t count, XMLFormatter* const) override {
        if (m_buf.size() + count > m_buf.capacity()) {
            std::vector<unsigned char> bigger;
            bigger.reserve((m_buf.size() + count) * 2);
            bigger.assign(m_buf.begin(), m_buf.end());
            wipe(m_buf.data(), m_buf.capacity());
            m_buf.swap(bigger);
        }
        m_buf.insert(m_buf.end(), toWrite, toWrite + count);
    }

    const std::vector<unsigned char>& bytes() const { return m_buf; }

private:
    std::vector<unsigned char> m_buf;
};

}  // namespace

QXXMLDocumentCore::QXXMLDocumentCore() = default;

// The qualified call names this class's releaseDocument, since derived parts are already destroyed
// here. Exceptions are swallowed because one leaving a destructor would end the process.
QXXMLDocumentCore::~QXXMLDocumentCore() {
    clearResult();
    wipe(m_lastError, sizeof(m_lastError));
    try {
        QXXMLDocumentCore::releaseDocument();
    } catch (...) {
    }
}

// Takes ownership of doc and releases the held document first, so doc must not be the one already
// held. Null simply leaves no document.
void QXXMLDocumentCore::adoptDocument(DOMDocument* doc) {
    releaseDocument();
    m_document = doc;
}

void QXXMLDocumentCore::clearResult() {
    if (m_result) {
        wipe(m_result, static_cast<size_t>(m_resultLen > 0 ? m_resultLen : 0));
        std::free(m_result);
        m_result = nullptr;
    }
    m_resultLen = 0;
}

int QXXMLDocumentCore::XMLDocument2char(DOMImplementation* impl, DOMNode* node, char** out) {
    return serialiseNode(impl, node, out);
}

// Transcoding can throw, and this method is noexcept, so a failure there falls back to an empty
// message and the code and prefix are still recorded.
int QXXMLDocumentCore::ProcessExceptionMessage(int code, const char* prefix, const XMLCh* message) noexcept {
    char* local = nullptr;
    try {
        if (message) local = XMLString::transcode(message);
    } catch (...) {
        local = nullptr;
    }
    recordFailure(code, prefix, local ? local : "");
    if (local) {
        wipe(local, std::strlen(local));
        XMLString::release(&local);
    }
    return code;
}

// Joins prefix and message in a fixed buffer and cuts what does not fit. If the buffer had 16
// bytes, a prefix of 10 would leave 5 for the message and 1 for the terminating zero, which comes
// from the wipe. Neither argument may point into m_lastError, as it is cleared before the copy.
int QXXMLDocumentCore::recordFailure(int code, const char* prefix, const char* message) noexcept {
    m_lastErrorCode = code;
    wipe(m_lastError, sizeof(m_lastError));
    size_t n = 0;
    for (const char* part : {prefix ? prefix : "", message ? message : ""}) {
        const size_t len = std::strlen(part);
        const size_t take = std::min(len, sizeof(m_lastError) - 1 - n);
        std::memcpy(m_lastError + n, part, take);
        n += take;
    }
    return code;
}

void QXXMLDocumentCore::releaseDocument() {
    if (m_document) {
        DOMDocument* doc = m_document;
        // Cleared before release, so if release throws, the pointer is not released a second time.
        m_document = nullptr;
        doc->release();
    }
}

int QXXMLDocumentCore::setXMLDocument(const char* text, int length, DOMDocument** out) {
    return QXXMLSafeParser::parse(text, length, out);
}

// Drops the old document before parsing, so it is gone even when the new text fails. Empty text is
// not an error and leaves no document.
void QXXMLDocumentCore::loadDocument(const char* text, int length, int parseErrorCode) {
    try {
        releaseDocument();
    } catch (...) {
        throw QXXMLException(QXXMLCode::kReleaseFailed);
    }
    if (emptyText(text, length)) return;
    DOMDocument* doc = nullptr;
    const int errors = setXMLDocument(text, length, &doc);
    // Stored before the error check, so a document returned along with parse errors is still owned
    // and released later.
    m_document = doc;
    if (errors != 0 || !doc) throw QXXMLException(parseErrorCode);
    const XMLCh* encoding = doc->getXmlEncoding();
    // A missing encoding declaration passes. The comparison is exact, so "UTF-8" and "utf-8" are
    // accepted while "Utf-8" is refused; the document stays held after a refusal.
    if (encoding && *encoding) {
        static const XMLCh kUpper[] = {chLatin_U, chLatin_T, chLatin_F, chDash, chDigit_8, chNull};
        static const XMLCh kLower[] = {chLatin_u, chLatin_t, chLatin_f, chDash, chDigit_8, chNull};
        if (!XMLString::equals(encoding, kUpper) && !XMLString::equals(encoding, kLower))
            throw QXXMLException(QXXMLCode::kForeignEncoding);
    }
}

// Returns the length without the terminating zero and gives the caller a buffer to release with
// free.
int QXXMLDocumentCore::serialiseNode(DOMImplementation* impl, DOMNode* node, char** out) {
    if (!impl || !node || !out) throw QXXMLException(QXXMLCode::kNullArgument);
    // The library's own writer covers what parsed documents hold; anything
    // else goes through the XML library's serialiser, which writes the same.
    char* fast = nullptr;
    size_t fastLen = 0;
    if (QXXMLSerializer::write(node, &fast, &fastLen)) {
        // The limit leaves space for one more byte within the range of int, which is the return
        // type.
        if (fastLen > 0x7fffffffu - 1) {
            wipe(fast, fastLen);
            std::free(fast);
            throw std::bad_alloc();
        }
        *out = fast;
        return static_cast<int>(fastLen);
    }
    WipingFormatTarget target(1023);
    DOMLSSerializer* serializer = static_cast<DOMImplementationLS*>(impl)->createLSSerializer(&QXXMLMemoryManager::instance());
    DOMLSOutput* output = static_cast<DOMImplementationLS*>(impl)->createLSOutput(&QXXMLMemoryManager::instance());
    // Declared after target, so the output is released while the target it points to still exists,
    // also when writing throws.
    struct Release {
        DOMLSSerializer* s;
        DOMLSOutput* o;
        ~Release() {
            o->release();
            s->release();
        }
    } release{serializer, output};
    // Pretty printing would add whitespace and so change the serialised bytes.
    serializer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, false);
    output->setByteStream(&target);
    if (!serializer->write(node, output)) throw QXXMLException(QXXMLCode::kToolkitFailure, "the document cannot be serialised");
    const std::vector<unsigned char>& bytes = target.bytes();
    if (bytes.size() > 0x7fffffffu - 1) throw std::bad_alloc();
    *out = reinterpret_cast<char*>(copyPlusZero(bytes.data(), static_cast<int>(bytes.size())));
    return static_cast<int>(bytes.size());
}

// Serialises before touching the old result, so a throw leaves that result intact. The new buffer
// is then owned by m_result.
void QXXMLDocumentCore::storeResult(DOMNode* node) {
    char* text = nullptr;
    const int len = XMLDocument2char(m_domImpl, node, &text);
    if (m_result) {
        wipe(m_result, static_cast<size_t>(m_resultLen));
        std::free(m_result);
    }
    m_result = text;
    m_resultLen = len;
}

// The returned pointer refers to m_encodingBuf and is good until the next call or the object's
// end. Without a document or a declared encoding it is an empty string, not null.
const char* QXXMLDocumentCore::getXMLEncoding() {
    m_encodingBuf.clear();
    if (m_document && m_document->getXmlEncoding()) {
        char* local = XMLString::transcode(m_document->getXmlEncoding());
        if (local) {
            m_encodingBuf = local;
            XMLString::release(&local);
        }
    }
    return m_encodingBuf.c_str();
}

