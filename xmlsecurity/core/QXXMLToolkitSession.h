// One toolkit context for the duration of one certificate or key service,
// with the work directory ".". Every failing toolkit call becomes a
// QXXMLException of code 12011 carrying the toolkit's error text; the byte
// strings handed out are wiped and the context finished on destruction.
#pragma once
#include "QXToolkit.h"

#include <deque>

class QXXMLToolkitSession {
public:
    QXXMLToolkitSession();  // throws QXXMLException(12011) when no context can be made
    ~QXXMLToolkitSession();
    QXXMLToolkitSession(const QXXMLToolkitSession&) = delete;
    QXXMLToolkitSession& operator=(const QXXMLToolkitSession&) = delete;

    void* context() const { return m_ctx; }
    // A fresh byte string holding a copy of data (empty for null or length < 1).
    BINSTR* bytes(const unsigned char* data, int length);
    // Raises 12011 with the toolkit's error text when rc is not 0.
    void check(unsigned int rc);

private:
    void* m_ctx = nullptr;
    std::deque<BINSTR> m_strings;
};
