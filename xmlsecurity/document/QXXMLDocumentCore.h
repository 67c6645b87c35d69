// The document core of a handle, which its family objects share: one
// document, the results handed out, the key-info fields, the last failure's
// code and text, and the calling frame every operation runs in.
#pragma once
#include <xercesc/dom/DOM.hpp>

#include <string>

#include "QXXMLKeyInfoFields.h"

class QXXMLDocumentCore {
public:
    QXXMLDocumentCore();
    virtual ~QXXMLDocumentCore();
    QXXMLDocumentCore(const QXXMLDocumentCore&) = delete;
    QXXMLDocumentCore& operator=(const QXXMLDocumentCore&) = delete;

    // The calling frame of every operation: runs body; a failure becomes the
    // handle's error code and text "<op> > <message>" and is returned; success
    // returns 0 and leaves the error fields alone.
    template <class Body>
    int runOperation(const char* op, Body&& body) noexcept;
    // The same frame with the text's prefix given whole ("" for none).
    template <class Body>
    int runFramed(const char* prefix, Body&& body) noexcept;

    // Records a failure (text = prefix + message transcoded to the local code
    // page) and returns code.
    int ProcessExceptionMessage(int code, const char* prefix, const XMLCh* message) noexcept;
    // The same with a local 8-bit message.
    int recordFailure(int code, const char* prefix, const char* message) noexcept;
    int recordFailure(int code, const char* prefix, const std::string& message) noexcept {
        return recordFailure(code, prefix, message.c_str());
    }

    // Whether a document text is empty: null, a length of 0 or less, or a
    // first byte of 0. The length is looked at first, so that the pointer of
    // an empty range is never read.
    static bool emptyText(const char* text, int length) { return !text || length <= 0 || text[0] == '\0'; }
    int setXMLDocument(const char* text, int length, xercesc::DOMDocument** out);
    // Steps every document setter takes before its family's own: release the
    // previous document, parse a text that is not empty, check its encoding. Raises
    // parseErrorCode for a document with errors, 10107 for a foreign encoding.
    void loadDocument(const char* text, int length, int parseErrorCode);
    // The previous document released, doc the document from here on.
    void adoptDocument(xercesc::DOMDocument* doc);
    // The node serialised into a new NUL-terminated block; a handle with a
    // MIME message writes the whole message around it.
    virtual int XMLDocument2char(xercesc::DOMImplementation* impl, xercesc::DOMNode* node, char** out);
    // Serialises node into the result (the previous result is wiped and freed).
    void storeResult(xercesc::DOMNode* node);
    // Wipes and frees the result.
    void clearResult();
    const char* getXMLEncoding();

    const char* getLastErrorMsg() const { return m_lastError; }
    int getLaseErrorCode() const { return m_lastErrorCode; }
    const char* getXMLDocument() const { return m_result; }
    int getXMLDocumentLength() const { return m_resultLen; }
    xercesc::DOMDocument* getDocument() const { return m_document; }
    xercesc::DOMImplementation* getDOMImplementation() const { return m_domImpl; }
    QXXMLKeyInfoFields& keyInfo() { return m_keyInfo; }

    static const char kUnknownError[];  // EUC-KR

protected:
    // Releases the document; a handle first lets go of what works on it.
    virtual void releaseDocument();
    // The node alone, serialised into a new NUL-terminated block.
    int serialiseNode(xercesc::DOMImplementation* impl, xercesc::DOMNode* node, char** out);

    xercesc::DOMDocument* m_document = nullptr;
    xercesc::DOMImplementation* m_domImpl = nullptr;
    std::string m_encodingBuf;
    int m_lastErrorCode = 0;
    char m_lastError[1024] = {};
    char* m_result = nullptr;
    int m_resultLen = 0;
    QXXMLKeyInfoFields m_keyInfo;
};

#include "QXXMLDocumentFrame.h"
