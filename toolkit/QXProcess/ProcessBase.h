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
    int m_nErrorCode;
    B514Q::ByteString m_bsOutput;
    B514Q::ByteString m_bsErrorInfo;
    const char* m_pszClassName;
    const char* m_pszFuncName;
};
