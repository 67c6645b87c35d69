// Base of the crypto object classes: the error state of a crypto object and
// the translation of toolkit algorithm ids, cipher modes and padding types
// into the engine's.
#pragma once
#include "ByteString.h"
#include "ErrorInfo.h"
#include "FuncNameScope.h"

class QXCryptoBase {
    friend struct qx::Failing;

public:
    QXCryptoBase();
    virtual ~QXCryptoBase();

    int GetError();
    B514Q::ByteString& getErrorInfo();
    // Stores code and replaces the error info with the engine's text for it.
    void SetError(int code);
    // Replaces the error info with one chain entry followed by inner.
    void setErrorInfo(const char* file, int line, const char* className, const char* funcName, const char* member,
                      int code, const char* inner);

    // Toolkit value -> engine value, or -1 (with an error-info entry).
    int getQREL_AlgID(int algId);
    int getQREL_EncMode(int mode);
    int getQREL_Padding(int padding);

    int CKSessionOpen();
    int finalize();
    void CKSessionClose();
    void MCSessionClose();
    void* getCryptoModule();

    static int setKCMVMode(int mode);
    static int getKCMVMode(int* mode);

protected:
    // The one way a step fails (qx::Failing): `return fail("member", code,
    // inner);` records the entry under the caller's file and line and gives the
    // code back; failAndSetErrorCode also keeps the code (GetError()). Kept
    // inside the library.
    __attribute__((visibility("hidden"))) int fail(const char* member, int code, const char* inner, qx::At at = {}) {
        return qx::Failing::fail(*this, member, code, inner, at.file, at.line);
    }
    __attribute__((visibility("hidden"))) int failAndSetErrorCode(const char* member, int code, const char* inner,
                                                                  qx::At at = {}) {
        return qx::Failing::failAndSetErrorCode(*this, member, code, inner, at.file, at.line);
    }
    // fail with a member label formatted from `format` (at most 255 bytes),
    // e.g. `return failFormatted(2, inner, "nAlgID = %d", alg);`: the code
    // carries the caller's file and line.
    __attribute__((visibility("hidden"))) int failFormatted(qx::CodeAt code, const char* inner, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // fail with "NOT SUPPORTED" (code 1) under `funcName`, for an operation
    // this class does not provide: `return notSupported("DigestData_Init");`.
    __attribute__((visibility("hidden"))) int notSupported(const char* funcName, const char* file = __builtin_FILE(),
                                                           int line = __builtin_LINE());
    // The earlier forms, kept for the export table: they forward to the above.
    void setErrorInfoFormatted(const char* file, int line, int code, const char* inner, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    int notSupported(const char* file, int line, const char* funcName);

    // The crypto objects' chains name the operation last entered: a map or
    // other operation that an operation calls names the entries that the
    // caller records after it. Every operation therefore opens its name scope
    // with this, and the name stays when the scope ends.
    static constexpr B514Q::FuncNameScope::OnExit kLastEntered = B514Q::FuncNameScope::OnExit::Keep;

    int m_nErrorCode;
    B514Q::ByteString m_bsErrorInfo;
    const char* m_pszClassName;
    const char* m_pszFuncName;

    static int m_nKCMV;
};
