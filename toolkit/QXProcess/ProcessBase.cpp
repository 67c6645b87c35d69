#include "ProcessBase.h"

#include "ErrorInfo.h"

ProcessBase::ProcessBase() : m_nErrorCode(0), m_pszClassName("ProcessBase"), m_pszFuncName("") {}

ProcessBase::~ProcessBase() {}

void ProcessBase::setErrorInfo(const char* file, int line, const char* className, const char* funcName,
                               const char* member, int code, const char* inner) {
    B514Q::setErrorInfoChain(m_bsErrorInfo, file, line, className, funcName, member, code, inner);
}
