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
