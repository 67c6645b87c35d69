// Text in a named encoding (for example "EUC-KR", the encoding of this
// library's Korean texts) as the parser's wide text, through Xerces-C's
// transcoders; and the same into a signature-library buffer.
#pragma once
#include <xercesc/util/XercesDefs.hpp>
#include <xsec/utils/XSECSafeBuffer.hpp>

#include <vector>

class XMLT {
public:
    // An encoding Xerces cannot transcode, or bytes that are not text in it,
    // give an empty text (ok() false).
    XMLT(const char* encoding, const char* text);
    const XMLCh* str() const { return m_text.data(); }
    bool ok() const { return m_ok; }

private:
    std::vector<XMLCh> m_text;
    bool m_ok = false;
};

// sb = text transcoded from the named encoding (UTF-16 in the buffer).
// false, leaving sb empty, when it cannot be transcoded.
bool sbTranscodeIn(safeBuffer& sb, const char* encoding, const char* text);
