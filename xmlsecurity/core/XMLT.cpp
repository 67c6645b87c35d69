/*
 * Transcodes a whole text in a loop and publishes the result only when every input byte was
 * consumed. The text starts as a lone terminator, so str() is usable after any failure.
 */
#include "XMLT.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cstring>
#include <memory>

using namespace xercesc;

XMLT::XMLT(const char* encoding, const char* text) {
    m_text.push_back(0);
    if (!encoding || !text) return;
    XMLTransService::Codes code = XMLTransService::Ok;
    std::unique_ptr<XMLTranscoder> tc(XMLPlatformUtils::fgTransService->makeNewTranscoderFor(encoding, code, 4096));
    if (!tc || code != XMLTransService::Ok) return;
    const XMLSize_t len = std::strlen(text);
    // Room for one wide character per input byte, plus the terminator.
    std::vector<XMLCh> out(len + 1);
    std::vector<unsigned char> sizes(len + 1);
    XMLSize_t eaten = 0, produced = 0;
    try {
        while (eaten < len) {
            XMLSize_t used = 0;
            const XMLSize_t n = tc->transcodeFrom(reinterpret_cast<const XMLByte*>(text) + eaten, len - eaten,
                                                  out.data() + produced, out.size() - 1 - produced, used,
                                                  sizes.data());
            // Without this return the loop would never end, since eaten would stop advancing.
            if (used == 0 && n == 0) return;  // an incomplete sequence at the end
            eaten += used;
            produced += n;
        }
    } catch (...) {
        return;
    }
    out[produced] = 0;
    out.resize(produced + 1);
    // Reached only on full success; earlier returns drop the partial output with the local vector.
    m_text.swap(out);
    m_ok = true;
}

bool sbTranscodeIn(safeBuffer& sb, const char* encoding, const char* text) {
    XMLT t(encoding, text);
    static const XMLCh kEmpty[] = {0};
    sb.sbXMLChIn(t.ok() ? t.str() : kEmpty);
    return t.ok();
}
