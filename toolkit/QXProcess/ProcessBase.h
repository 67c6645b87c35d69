// Base of every processing class: last error code, output bytes and the
// error-info chain of the last recorded failure.
#pragma once
#include "ByteString.h"
#include "FuncNameScope.h"

class ProcessBase {
public:
    ProcessBase();
    virtual ~ProcessBase();

    int getErrorCode() const { return m_nErrorCode; }
    B514Q::ByteString& getErrorInfo() { return m_bsErrorInfo; }
    void setErrorInfo(const char* file, int line, const char* className, const char* funcName,
                      const char* member, int code, const char* inner);

protected:
    // The one way a step fails: the object's error-info entry for it, under
    // the caller's file and line, and the code given back, so that a failed
    // step ends `return fail("member", code, inner);`; a step that records
    // and goes on calls it as a statement. Kept inside the library.
    __attribute__((visibility("hidden"))) int fail(const char* member, int code, const char* inner,
                                                   const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        setErrorInfo(file, line, m_pszClassName, m_pszFuncName, member, code, inner);
        return code;
    }
    // The same, and the code becomes the object's error code (getErrorCode()).
    __attribute__((visibility("hidden"))) int failAndSetErrorCode(const char* member, int code, const char* inner,
                                                                  const char* file = __builtin_FILE(),
                                                                  int line = __builtin_LINE()) {
        m_nErrorCode = fail(member, code, inner, file, line);
        return code;
    }
    // The same for an operation that gives its output: the output is emptied
    // and returned, for `return failOutput(...);`.
    __attribute__((visibility("hidden"))) B514Q::ByteString& failOutput(const char* member, int code, const char* inner,
                                                                        const char* file = __builtin_FILE(),
                                                                        int line = __builtin_LINE()) {
        failAndSetErrorCode(member, code, inner, file, line);
        m_bsOutput.empty();
        return m_bsOutput;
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
