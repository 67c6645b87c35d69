// Base of every processing class: last error code, output bytes and the
// error-info chain of the last recorded failure.
#pragma once
#include "ByteString.h"
#include "ErrorInfo.h"
#include "FuncNameScope.h"

class ProcessBase {
    friend struct qx::Failing;

public:
    ProcessBase();
    virtual ~ProcessBase();

    int getErrorCode() const { return m_nErrorCode; }
    B514Q::ByteString& getErrorInfo() { return m_bsErrorInfo; }
    void setErrorInfo(const char* file, int line, const char* className, const char* funcName,
                      const char* member, int code, const char* inner);

protected:
    // The one way a step fails (qx::Failing): `return fail("member", code,
    // inner);` records the entry under the caller's file and line and gives the
    // code back; failAndSetErrorCode also keeps the code (getErrorCode()),
    // failOutput also empties the output and returns it. Kept inside the library.
    __attribute__((visibility("hidden"))) int fail(const char* member, int code, const char* inner, qx::At at = {}) {
        return qx::Failing::fail(*this, member, code, inner, at.file, at.line);
    }
    __attribute__((visibility("hidden"))) int failAndSetErrorCode(const char* member, int code, const char* inner,
                                                                  qx::At at = {}) {
        return qx::Failing::failAndSetErrorCode(*this, member, code, inner, at.file, at.line);
    }
    __attribute__((visibility("hidden"))) B514Q::ByteString& failOutput(const char* member, int code, const char* inner,
                                                                        qx::At at = {}) {
        return qx::Failing::failOutput(*this, member, code, inner, at.file, at.line);
    }
    // fail under the operation `func`, which is current from then on (as the
    // scope kLastEntered opens): for a helper that fails on behalf of the
    // operation that called it, or an operation failing after a nested one.
    __attribute__((visibility("hidden"))) int failIn(const char* func, const char* member, int code, const char* inner,
                                                     qx::At at = {}) {
        m_pszFuncName = func;
        return fail(member, code, inner, at);
    }

    // A processing object's chain names the operation last entered: an entry
    // that an operation records after a nested operation of the same object
    // failed carries the nested one's name, until the operation names itself
    // again. Every operation therefore opens its name scope with this, and the
    // name stays when the scope ends.
    static constexpr B514Q::FuncNameScope::OnExit kLastEntered = B514Q::FuncNameScope::OnExit::Keep;

    int m_nErrorCode;
    B514Q::ByteString m_bsOutput;
    B514Q::ByteString m_bsErrorInfo;
    const char* m_pszClassName;
    const char* m_pszFuncName;
};
