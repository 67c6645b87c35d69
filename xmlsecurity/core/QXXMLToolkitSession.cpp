/*
 * Ties a toolkit context and the byte strings made for it to one object's lifetime, and turns
 * nonzero return codes into exceptions. The strings are deleted before the context is finished.
 */
#include "QXXMLToolkitSession.h"

#include <cstring>
#include <string>

#include "QXXMLException.h"
#include "QXXMLErrorCodes.h"

namespace {

std::string toolkitText(void* ctx, unsigned int rc) {
    char buf[1024] = {};
    if (ctx && QXTK_API_GetErrInfo(ctx, sizeof(buf), buf) == 0) return std::string(buf);
    return "toolkit error " + std::to_string(rc);
}

}  // namespace

QXXMLToolkitSession::QXXMLToolkitSession() {
    char workDir[] = ".";
    const unsigned int rc = QXTK_API_Init(&m_ctx, workDir);
    if (rc != 0 || !m_ctx) {
        m_ctx = nullptr;
        // There is no context to ask for an error text, so the message falls back to the bare
        // code.
        throw QXXMLException(QXXMLCode::kToolkitFailure, toolkitText(nullptr, rc));
    }
}

QXXMLToolkitSession::~QXXMLToolkitSession() {
    for (BINSTR& b : m_strings) QXTK_BINSTR_Delete(&b);
    QXTK_API_Finish(&m_ctx);
}

BINSTR* QXXMLToolkitSession::bytes(const unsigned char* data, int length) {
    // A deque keeps earlier elements in place as it grows, so pointers already handed out stay
    // valid.
    m_strings.emplace_back();
    BINSTR* b = &m_strings.back();
    QXTK_BINSTR_Create(b);
    if (data && length > 0) check(QXTK_BINSTR_SetData(const_cast<unsigned char*>(data), length, b));
    return b;
}

void QXXMLToolkitSession::check(unsigned int rc) {
    if (rc != 0) throw QXXMLException(QXXMLCode::kToolkitFailure, toolkitText(m_ctx, rc));
}
