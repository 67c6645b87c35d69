// CCryptoProcInterface: the process library's facade over the toolkit, behind
// the CTP_ handle. It owns a toolkit binding of its own and keeps what
// several operations share: the symmetric algorithm, the server certificate
// envelopes are made for, a kept key and IV, and whether input data arrives
// as Base64 text. Failures append one line to the error log named in
// "RIVAV_LOG.ini" of the install directory.
#pragma once
#include "Binary.h"

class ToolkitBytes;

class CCryptoProcInterface {
public:
    CCryptoProcInterface();
    virtual ~CCryptoProcInterface();
    CCryptoProcInterface(const CCryptoProcInterface&) = delete;
    CCryptoProcInterface& operator=(const CCryptoProcInterface&) = delete;

    // Binds the toolkit in dir unless bound (1010 library missing, 1007 any
    // other failure) and reads the log path once.
    int Initalize(int bindingType, const char* dir);
    bool IsBound() const { return m_hToolkit != nullptr; }

    int SetServerCert(bool isBase64, const CBinary& cert);
    // Keeps the key and IV for envelopes in mode 64 (the setting form that
    // has no export of its own).
    int SetKeyNIV(const CBinary& key, const CBinary& iv);
    int KeepKeyNIV(const CBinary& key, const CBinary& iv);
    // The toolkit context's current key and IV.
    int GetKeyNIV(CBinary& key, CBinary& iv);

    int Base64Encode(const CBinary& in, CBinary& out);
    int Base64Decode(const CBinary& in, CBinary& out);
    int EncryptData(int mode, const CBinary& key, const CBinary& iv, const CBinary& data, CBinary& out);
    int DecryptData(int mode, const CBinary& key, const CBinary& iv, const CBinary& data, CBinary& out);
    // The cipher over the caller's bytes straight into the toolkit's result.
    int CryptInto(bool decrypt, int mode, const CBinary& key, const CBinary& iv, const char* data, int length,
                  ToolkitBytes& res);
    int EnvelopedData(int mode, const CBinary& data, CBinary& out);
    int SignedData(int option, const CBinary& cert, const CBinary& key, const CBinary& data, CBinary& out);
    int Signature(int hashAlg, const CBinary& cert, const CBinary& key, const CBinary& data, CBinary& out);
    int EnvelopSignedData(int mode, const CBinary& cert, const CBinary& key, const CBinary& data, CBinary& out);
    int EncryptSignedData(int mode, const CBinary& key, const CBinary& iv, const CBinary& cert,
                          const CBinary& priKey, const CBinary& data, CBinary& out);
    int SignedDataPersnalInfo(const CBinary& cert, const CBinary& key, const CBinary& data, bool f1, bool f2,
                              bool f3, bool f4, CBinary& out);
    int VertifyVID(const CBinary& cert, const CBinary& random, const char* idn);
    int PBKDF2(const unsigned char* salt, int saltLen, int iterations, const char* password, unsigned char* out,
               int outLen);

    // The personal-information content: the data as one UTF8String element
    // followed by zero bytes up to twice the element's length.
    static int MakePersnalInfoCert(const CBinary& data, bool f1, bool f2, bool f3, bool f4, CBinary& out,
                                   int* number);
    // One DER element of the tag over content into out (sized by the
    // caller: at least length + 6 bytes, one more for INTEGER); its length,
    // -1 for tag 0.
    static int SetAsn_PersnalInfo(unsigned char* out, const unsigned char* content, int length,
                                  unsigned char bitInfo, int tag);
    // Local time "%Y%m%d%H%M%S" into buf (at least 40 bytes, else 1001).
    int GetTime(char* buf, int size);

    // Appends one line to the error log (nothing when no path is set).
    void WriteLog(const char* operation, const char* errLabel, const char* stepLabel, int code,
                  const char* toolkitText);
    const char* LogPath() const { return m_szLogPath; }

    int m_nStatus;
    unsigned long m_nSymAlg;
    int m_nMediaType;
    bool m_bBase64Input;
    CBinary m_binServerCert;
    CBinary m_binKey;
    CBinary m_binIV;
    void* m_hToolkit;
    char m_szLogPath[260];
    CBinary m_binToolkitErr;

private:
    int Crypt(bool decrypt, int mode, const CBinary& key, const CBinary& iv, const CBinary& data, CBinary& out);
    // The toolkit's key and IV for the symmetric algorithm; 0, or the set-key
    // failure logged for operation.
    int UseKeyIV(const char* operation, const CBinary& key, const CBinary& iv);
    // Input data decoded when the Base64 flag is set, else copied.
    int InputData(const CBinary& data, CBinary& out);
    // Records code as the status and returns it: the one way this object
    // fails; ToolkitFailure and InputFailure log the failure first.
    int Fail(int code);
    // Fetches the toolkit's error text and logs the failure with its code.
    int ToolkitFailure(int ret, const char* operation, const char* errLabel, const char* stepLabel, int code);
    int InputFailure(const char* operation);
};
