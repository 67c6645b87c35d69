/*
 * Runs encryption, signing, CMS envelopes, Base64, key derivation and identity checks through one
 * toolkit handle, which Initalize binds first. A typical operation clears m_nStatus, checks its
 * arguments, turns the caller's data into raw bytes with InputData, loads ToolkitBytes strings,
 * makes the toolkit call and copies the result out on success. A toolkit error goes through
 * ToolkitFailure, which logs it and records a facade code as the status. The algorithm, server
 * certificate, kept key and IV and Base64 flag persist between calls, so they must be set before
 * the operation that relies on them.
 */
#include "CryptoProcInterface.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "ContextText.h"
#include "LibFile.h"
#include "ProcessCodes.h"
#include "QXAPIWrap.h"
#include "SecureWipe.h"
#include "ToolkitBytes.h"

using kvp::EmptyBin;
using namespace ProcessCode;

namespace {

// Copies at most size - 1 characters and terminates the result, so a 260-byte field keeps up to
// 259 characters of a longer text. A null src gives an empty string; a size of 0 writes nothing at
// all.
void CopyText(char* dst, size_t size, const char* src) {
    if (size == 0) return;
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

// A new object has no toolkit binding and an empty log path, so WriteLog stays silent until
// Initalize has succeeded.
CCryptoProcInterface::CCryptoProcInterface()
    : m_nStatus(0), m_nSymAlg(0), m_nMediaType(1), m_bBase64Input(false), m_hToolkit(nullptr), m_szLogPath{} {}

// The toolkit handle is given back first, then the kept certificate, key, IV and error text are
// cleared. The log path is wiped as well.
CCryptoProcInterface::~CCryptoProcInterface() {
    if (m_hToolkit) QX_Finish(m_hToolkit);
    m_hToolkit = nullptr;
    m_binServerCert.zeroEmpty();
    m_binKey.zeroEmpty();
    m_binIV.zeroEmpty();
    m_binToolkitErr.zeroEmpty();
    secureWipe(m_szLogPath, sizeof m_szLogPath);
    m_nSymAlg = 0;
    m_nStatus = 0;
}

// A repeated call keeps an existing binding but reads the log path again from the given directory.
// The path is read after binding succeeds, so on a new object a failed bind leaves no log line.
int CCryptoProcInterface::Initalize(int bindingType, const char* dir) {
    m_nStatus = 0;
    if (!dir) return Fail(kInvalidArgument);
    if (!m_hToolkit) {
        int rc = QX_Initalize(&m_hToolkit, bindingType, const_cast<char*>(dir));
        if (rc != 0) {
            // A failed start may still have produced a handle. Finishing and nulling it keeps
            // IsBound false and lets a later call try again.
            if (m_hToolkit) QX_Finish(m_hToolkit);
            m_hToolkit = nullptr;
            return Fail(BindFailure(rc));
        }
    }
    // The log path: key "PATH" of section "KV_Info" in RIVAV_LOG.ini.
    std::string ini = std::string(dir) + "/RIVAV_LOG.ini";
    char path[260] = {0};
    FileGetPrivateProfileString(const_cast<char*>("KV_Info"), const_cast<char*>("PATH"), const_cast<char*>(""),
                                path, static_cast<int>(sizeof path), const_cast<char*>(ini.c_str()));
    CopyText(m_szLogPath, sizeof m_szLogPath, path);
    return 0;
}

// Builds one line such as "<time> >> Signature() - ERR_BASE64DECODE >> Base64Decode() : 5 (Toolkit
// Msg : text)". Null or empty step and toolkit texts drop their parts, and code is printed only
// together with a step label. Failures to open or write are swallowed, so logging cannot change an
// operation's result.
void CCryptoProcInterface::WriteLog(const char* operation, const char* errLabel, const char* stepLabel, int code,
                                    const char* toolkitText) {
    if (m_szLogPath[0] == '\0') return;
    char stamp[32] = {0};
    time_t now = time(nullptr);
    struct tm lt;
    // If the local time cannot be worked out, stamp stays empty and the line is still written.
    if (localtime_r(&now, &lt)) strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &lt);
    std::string line = std::string(stamp) + " >> " + (operation ? operation : "");
    // Only a null label is left out; an empty one, as the signing calls pass, still prints the
    // dash.
    if (errLabel)
        line += std::string(" - ") + errLabel + " >>";
    else
        line += " >>";
    if (stepLabel && *stepLabel) line += " " + std::string(stepLabel) + " : " + std::to_string(code);
    if (toolkitText && *toolkitText) line += std::string(" (Toolkit Msg : ") + toolkitText + ")";
    line += "\r\n";

    // Appended to a regular file of our own only: never through a link or a
    // second name, never into another user's file.
    int fd = open(m_szLogPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st;
    // The checks run on the open descriptor, not on the path, so the file examined is the very
    // file written to.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid()) {
        const char* p = line.data();
        size_t left = line.size();
        while (left > 0) {
            // write may accept fewer bytes than asked for, so the loop moves on by what was taken.
            // An error or a zero result drops the rest of the line.
            ssize_t w = write(fd, p, left);
            if (w <= 0) break;
            p += w;
            left -= static_cast<size_t>(w);
        }
    }
    close(fd);
}

// Returning the assigned value lets callers record the status and leave in a single return
// statement.
int CCryptoProcInterface::Fail(int code) { return m_nStatus = code; }

// Two codes are in play: ret is the facade's code, recorded and returned to the caller, while code
// is the toolkit's own result and goes only to the log line.
int CCryptoProcInterface::ToolkitFailure(int ret, const char* operation, const char* errLabel,
                                         const char* stepLabel, int code) {
    char text[2048] = {0};
    // The toolkit is told of one byte less than the buffer holds, and the last byte is then set to
    // zero, so text is terminated however much was filled in.
    if (m_hToolkit) QX_GetErrInfo(m_hToolkit, static_cast<int>(sizeof text) - 1, text);
    text[sizeof text - 1] = '\0';
    // The former message is dropped even when the toolkit offers no new one, so a stale text is
    // never paired with this failure.
    m_binToolkitErr.zeroEmpty();
    if (text[0]) m_binToolkitErr = text;
    WriteLog(operation, errLabel, stepLabel, code, text);
    return Fail(ret);
}

// Logs without a step label, which also keeps the placeholder code 0 out of the line.
int CCryptoProcInterface::InputFailure(const char* operation) {
    WriteLog(operation, "ERR_INVALIDINPUT", nullptr, 0, nullptr);
    return Fail(kInvalidArgument);
}

// Returns its code without touching m_nStatus, so callers such as SignedData record the failure
// themselves.
int CCryptoProcInterface::GetTime(char* buf, int size) {
    if (!buf || size < 40) {
        WriteLog("GetTime()", "ERR_INVALIDINPUT", nullptr, 0, nullptr);
        return kInvalidArgument;
    }
    // The result takes 14 digits and a terminator; clearing the whole buffer leaves zeros in the
    // rest.
    memset(buf, 0, static_cast<size_t>(size));
    time_t now = time(nullptr);
    struct tm lt;
    if (!localtime_r(&now, &lt)) return kInvalidArgument;
    strftime(buf, static_cast<size_t>(size), "%Y%m%d%H%M%S", &lt);
    return 0;
}

// Keeps a raw copy of the certificate, whichever form it arrived in, because the envelope methods
// hand m_binServerCert to the toolkit undecoded.
int CCryptoProcInterface::SetServerCert(bool isBase64, const CBinary& cert) {
    m_nStatus = 0;
    if (EmptyBin(cert)) return Fail(kInvalidArgument);
    if (isBase64) {
        ToolkitBytes in(m_hToolkit), out(m_hToolkit);
        int rc = in.Set(cert);
        if (rc == 0) rc = ::Base64Decode(m_hToolkit, in.get(), out.get());
        // A decode that succeeds but yields no bytes counts as a failure too, so the previously
        // kept certificate is not replaced by an empty one.
        if (rc != 0 || out.empty())
            return ToolkitFailure(kFacadeServerCert, "SetServerCert()", "ERR_SET_SERVERCERT", "Base64Decode()", rc);
        out.CopyTo(m_binServerCert);
    } else {
        m_binServerCert.set(cert.m_pData, cert.m_nLength);
    }
    return 0;
}

// Both parts are required and are checked before anything is cleared, so a refused call leaves the
// former pair intact.
int CCryptoProcInterface::SetKeyNIV(const CBinary& key, const CBinary& iv) {
    if (EmptyBin(key) || EmptyBin(iv)) return kInvalidArgument;
    m_binKey.zeroEmpty();
    m_binIV.zeroEmpty();
    m_binKey.set(key.m_pData, key.m_nLength);
    m_binIV.set(iv.m_pData, iv.m_nLength);
    return 0;
}

// Unlike SetKeyNIV, this replaces each part on its own: a new key with an empty IV changes the key
// and keeps the former IV. Two empty arguments change nothing and still return 0.
int CCryptoProcInterface::KeepKeyNIV(const CBinary& key, const CBinary& iv) {
    if (!EmptyBin(key)) {
        m_binKey.zeroEmpty();
        m_binKey.set(key.m_pData, key.m_nLength);
    }
    if (!EmptyBin(iv)) {
        m_binIV.zeroEmpty();
        m_binIV.set(iv.m_pData, iv.m_nLength);
    }
    return 0;
}

// Reads the pair from the toolkit's context, not from m_binKey and m_binIV, which can hold
// different values. The algorithm the toolkit reports is discarded, and the outputs stay untouched
// on failure.
int CCryptoProcInterface::GetKeyNIV(CBinary& key, CBinary& iv) {
    ToolkitBytes k(m_hToolkit), v(m_hToolkit);
    int alg = 0;
    int rc = CRYPTGetKeyAndIV(m_hToolkit, &alg, k.get(), v.get());
    if (rc != 0) return Fail(rc);
    k.CopyTo(key);
    v.CopyTo(iv);
    return 0;
}

int CCryptoProcInterface::Base64Encode(const CBinary& in, CBinary& out) {
    m_nStatus = 0;
    if (EmptyBin(in)) return Fail(kInvalidArgument);
    ToolkitBytes a(m_hToolkit), b(m_hToolkit);
    int rc = a.Set(in);
    // The leading :: selects the toolkit's function; without it the name would resolve to this
    // class's own method.
    if (rc == 0) rc = ::Base64Encode(m_hToolkit, a.get(), b.get());
    if (rc != 0)
        return ToolkitFailure(kFacadeBase64Encode, "Base64EncodeData()", "ERR_BASE64ENCODE", "Base64Encode()", rc);
    b.CopyTo(out);
    return 0;
}

int CCryptoProcInterface::Base64Decode(const CBinary& in, CBinary& out) {
    m_nStatus = 0;
    ToolkitBytes a(m_hToolkit), b(m_hToolkit);
    int rc = a.Set(in);
    if (rc == 0) rc = ::Base64Decode(m_hToolkit, a.get(), b.get());
    if (rc != 0)
        return ToolkitFailure(kFacadeBase64Encode, "Base64EncodeData()", "ERR_BASE64ENCODE", "Base64Encode()", rc);
    b.CopyTo(out);
    return 0;
}

// Gives the caller a private copy to clear after use. Without the Base64 flag, empty data is a
// success with empty output; with the flag, even empty data goes to the decoder. A decoding error
// is returned unlogged, so that the calling operation can log it under a name of its choice.
int CCryptoProcInterface::InputData(const CBinary& data, CBinary& out) {
    out.zeroEmpty();
    if (!m_bBase64Input) {
        if (!EmptyBin(data)) out.set(data.m_pData, data.m_nLength);
        return 0;
    }
    ToolkitBytes a(m_hToolkit), b(m_hToolkit);
    int rc = a.Set(data);
    if (rc == 0) rc = ::Base64Decode(m_hToolkit, a.get(), b.get());
    if (rc != 0) return rc;
    b.CopyTo(out);
    return 0;
}

// Shared core of encryption and decryption. The result stays in res, a toolkit string owned by the
// caller, which spares a copy when the caller can read it there.
int CCryptoProcInterface::CryptInto(bool decrypt, int mode, const CBinary& key, const CBinary& iv, const char* data,
                                    int length, ToolkitBytes& res) {
    m_nStatus = 0;
    // Mode 64 loads the given key and IV into the toolkit context first. In any other mode both
    // arguments are ignored and the context is used as it stands.
    if (mode == 64) {
        if (int rc = UseKeyIV("EncryptData()", key, iv)) return rc;
    }
    // The toolkit only reads its input: the caller's bytes are handed over
    // in place; Base64 text is decoded by the toolkit into its own string.
    ToolkitBytes decoded(m_hToolkit);
    // Null data or a length of zero or less becomes an empty view. The view owns nothing, so the
    // caller's buffer must stay valid until the toolkit call returns.
    BINSTR view{reinterpret_cast<unsigned char*>(const_cast<char*>(data)), data && length > 0 ? length : 0};
    if (!view.data) view.length = 0;
    BINSTR* in = &view;
    int rc = 0;
    if (m_bBase64Input) {
        rc = ::Base64Decode(m_hToolkit, &view, decoded.get());
        if (rc != 0)
            return ToolkitFailure(kFacadeBase64Decode, "EnvelopedData()", "ERR_BASE64DECODE", "Base64Decode()", rc);
        in = decoded.get();
    }
    rc = decrypt ? CRYPTDecrypt(m_hToolkit, in, res.get()) : CRYPTEncrypt(m_hToolkit, in, res.get());
    if (rc != 0) return ToolkitFailure(kFacadeEncrypt, "EncryptData()", "ERR_ENVELOP_SETKEY", "CRYPTSetKeyAndIV()", rc);
    return 0;
}

// Copies both parts into toolkit strings and sets them with m_nSymAlg, so the algorithm must be
// chosen beforehand. Each step runs only if the one before succeeded, and the first error code is
// the one logged.
int CCryptoProcInterface::UseKeyIV(const char* operation, const CBinary& key, const CBinary& iv) {
    ToolkitBytes k(m_hToolkit), v(m_hToolkit);
    int rc = k.Set(key);
    if (rc == 0) rc = v.Set(iv);
    if (rc == 0) rc = CRYPTSetKeyAndIV(m_hToolkit, static_cast<int>(m_nSymAlg), k.get(), v.get());
    if (rc != 0) return ToolkitFailure(kFacadeSetKey, operation, "ERR_ENVELOP_SETKEY", "CRYPTSetKeyAndIV()", rc);
    return 0;
}

// Wraps CryptInto for callers that want a CBinary; out is written on success only, so a failed
// call leaves its former content.
int CCryptoProcInterface::Crypt(bool decrypt, int mode, const CBinary& key, const CBinary& iv,
                                const CBinary& data, CBinary& out) {
    ToolkitBytes res(m_hToolkit);
    int rc = CryptInto(decrypt, mode, key, iv, data.m_pData, data.m_pData ? data.m_nLength : 0, res);
    if (rc == 0) res.CopyTo(out);
    return rc;
}

int CCryptoProcInterface::EncryptData(int mode, const CBinary& key, const CBinary& iv, const CBinary& data,
                                      CBinary& out) {
    return Crypt(false, mode, key, iv, data, out);
}

int CCryptoProcInterface::DecryptData(int mode, const CBinary& key, const CBinary& iv, const CBinary& data,
                                      CBinary& out) {
    return Crypt(true, mode, key, iv, data, out);
}

// Envelopes data for the kept server certificate, which SetServerCert must have stored earlier.
int CCryptoProcInterface::EnvelopedData(int mode, const CBinary& data, CBinary& out) {
    m_nStatus = 0;
    // The kept key and IV matter in mode 64 alone: there, a key with an empty IV is refused before
    // the toolkit is called, while other modes accept both being empty.
    if (EmptyBin(m_binServerCert) || EmptyBin(data) || (mode == 64 && (EmptyBin(m_binKey) || EmptyBin(m_binIV))))
        return InputFailure("EnvelopedData()");
    CBinary input;
    int rc = InputData(data, input);
    if (rc != 0) {
        input.zeroEmpty();
        return ToolkitFailure(kFacadeBase64Decode, "EnvelopedData()", "ERR_BASE64DECODE", "Base64Decode()", rc);
    }
    ToolkitBytes cert(m_hToolkit), in(m_hToolkit), res(m_hToolkit);
    if (mode == 64) {
        rc = UseKeyIV("EnvelopedData()", m_binKey, m_binIV);
        if (rc != 0) {
            input.zeroEmpty();
            return rc;
        }
    }
    rc = cert.Set(m_binServerCert);
    if (rc == 0) rc = in.Set(input);
    // The plain copy is cleared here whether or not the earlier steps succeeded, so the later
    // returns need no clearing of their own.
    input.zeroEmpty();
    if (rc == 0)
        rc = CMSMakeEnvelopedData(m_hToolkit, mode, cert.get(), in.get(), static_cast<int>(m_nSymAlg), res.get());
    if (rc != 0)
        return ToolkitFailure(kFacadeEnvelope, "EnvelopedData()", "ERR_ENVELOP_ENCRYPT", "CRYPTSetKeyAndIV()", rc);
    res.CopyTo(out);
    return 0;
}

// Makes CMS signed data stamped with the current local time. Empty data is accepted here and
// signed as empty content, whereas Signature refuses it.
int CCryptoProcInterface::SignedData(int option, const CBinary& cert, const CBinary& key, const CBinary& data,
                                     CBinary& out) {
    m_nStatus = 0;
    if (EmptyBin(cert) || EmptyBin(key)) return InputFailure("SignedData()");
    char when[40];
    if (GetTime(when, static_cast<int>(sizeof when)) != 0) return Fail(kInvalidArgument);
    CBinary input;
    // Empty data skips InputData, so with the Base64 flag set it does not reach the decoder and
    // input simply stays empty.
    if (!EmptyBin(data)) {
        int rc = InputData(data, input);
        if (rc != 0) {
            input.zeroEmpty();
            return ToolkitFailure(kFacadeBase64Decode, "EnvelopedData()", "ERR_BASE64DECODE", "Base64Decode()", rc);
        }
    }
    ToolkitBytes c(m_hToolkit), k(m_hToolkit), in(m_hToolkit), res(m_hToolkit);
    int rc = c.Set(cert);
    if (rc == 0) rc = k.Set(key);
    if (rc == 0) rc = in.Set(input);
    input.zeroEmpty();
    if (rc == 0) rc = CMSMakeSignedData(m_hToolkit, option, c.get(), k.get(), in.get(), when, res.get());
    if (rc != 0) return ToolkitFailure(kFacadeSign, "SignedData()", "", "CMSMakeSignedData()", rc);
    res.CopyTo(out);
    return 0;
}

// Produces the bare result of CRYPTSign over the data with the chosen hash, without the signing
// time that SignedData passes along.
int CCryptoProcInterface::Signature(int hashAlg, const CBinary& cert, const CBinary& key, const CBinary& data,
                                    CBinary& out) {
    m_nStatus = 0;
    if (EmptyBin(data) || EmptyBin(cert) || EmptyBin(key)) {
        WriteLog("Signature()", "ERR_INVALIDINPUT", nullptr, 0, nullptr);
        return Fail(kInvalidArgument);
    }
    CBinary input;
    int rc = InputData(data, input);
    if (rc != 0) {
        input.zeroEmpty();
        return ToolkitFailure(kFacadeBase64Decode, "Signature()", "ERR_BASE64DECODE", "Base64Decode()", rc);
    }
    ToolkitBytes c(m_hToolkit), k(m_hToolkit), in(m_hToolkit), res(m_hToolkit);
    rc = c.Set(cert);
    if (rc == 0) rc = k.Set(key);
    if (rc == 0) rc = in.Set(input);
    input.zeroEmpty();
    if (rc == 0) rc = CRYPTSign(m_hToolkit, c.get(), k.get(), hashAlg, in.get(), res.get());
    if (rc != 0) return ToolkitFailure(kFacadeSign, "SignedData()", "", "CRYPTSign()", rc);
    res.CopyTo(out);
    return 0;
}

// Signs with the caller's certificate and key and envelopes for the kept server certificate in one
// toolkit call. Unlike EnvelopedData, it does not check data for being empty.
int CCryptoProcInterface::EnvelopSignedData(int mode, const CBinary& cert, const CBinary& key,
                                            const CBinary& data, CBinary& out) {
    m_nStatus = 0;
    if (EmptyBin(m_binServerCert) || EmptyBin(cert) || EmptyBin(key)) return InputFailure("EnvelopSignedData()");
    CBinary input;
    int rc = InputData(data, input);
    if (rc != 0) {
        input.zeroEmpty();
        return ToolkitFailure(kFacadeBase64Decode, "EnvelopedData()", "ERR_BASE64DECODE", "Base64Decode()", rc);
    }
    ToolkitBytes c(m_hToolkit), k(m_hToolkit), r(m_hToolkit), in(m_hToolkit), res(m_hToolkit);
    rc = c.Set(cert);
    if (rc == 0) rc = k.Set(key);
    if (rc == 0) rc = r.Set(m_binServerCert);
    if (rc == 0) rc = in.Set(input);
    input.zeroEmpty();
    if (rc == 0)
        rc = CMSMakeSignedAndEnvData(m_hToolkit, mode, c.get(), k.get(), r.get(), in.get(),
                                     static_cast<int>(m_nSymAlg), res.get());
    if (rc != 0) return ToolkitFailure(kFacadeSignEnvelope, "EnvelopSignedData()", "", "CMSMakeSignedAndEnvData()", rc);
    res.CopyTo(out);
    return 0;
}

// Signs first, then encrypts the signed message under the key and IV in the toolkit context. Mode
// 64 loads that pair from the arguments; the same mode value is also passed on as the signing
// option.
int CCryptoProcInterface::EncryptSignedData(int mode, const CBinary& key, const CBinary& iv, const CBinary& cert,
                                            const CBinary& priKey, const CBinary& data, CBinary& out) {
    m_nStatus = 0;
    if (EmptyBin(m_binServerCert) || EmptyBin(cert) || EmptyBin(priKey)) return InputFailure("EnvelopSignedData()");
    int rc = 0;
    if (mode == 64) {
        rc = UseKeyIV("EncryptData()", key, iv);
        if (rc != 0) return rc;
    }
    char when[40];
    if (GetTime(when, static_cast<int>(sizeof when)) != 0) return Fail(kInvalidArgument);
    CBinary input;
    rc = InputData(data, input);
    if (rc != 0) {
        input.zeroEmpty();
        return ToolkitFailure(kFacadeBase64Decode, "EnvelopedData()", "ERR_BASE64DECODE", "Base64Decode()", rc);
    }
    ToolkitBytes c(m_hToolkit), k(m_hToolkit), in(m_hToolkit), sd(m_hToolkit), res(m_hToolkit);
    rc = c.Set(cert);
    if (rc == 0) rc = k.Set(priKey);
    if (rc == 0) rc = in.Set(input);
    input.zeroEmpty();
    if (rc == 0) rc = CMSMakeSignedData(m_hToolkit, mode, c.get(), k.get(), in.get(), when, sd.get());
    if (rc != 0) return ToolkitFailure(kFacadeSign, "SignedData()", "", "CMSMakeSignedData()", rc);
    // The signed message goes from one toolkit call to the next as a toolkit string, without a
    // detour through a CBinary.
    rc = CRYPTEncrypt(m_hToolkit, sd.get(), res.get());
    if (rc != 0) return ToolkitFailure(kFacadeEncrypt, "EncryptData()", "ERR_ENVELOP_SETKEY", "CRYPTSetKeyAndIV()", rc);
    res.CopyTo(out);
    return 0;
}

// Writes tag, length, an optional lead byte and the content. For tag 12 and the 3 bytes "abc" the
// output is 0C 03 61 62 63, and 5 is returned.
int CCryptoProcInterface::SetAsn_PersnalInfo(unsigned char* out, const unsigned char* content, int length,
                                             unsigned char bitInfo, int tag) {
    if (tag == 0 || !out || length < 0) return -1;
    int lead = 0;
    unsigned char first = 0;
    // A DER INTEGER whose top bit is set would read as negative, so a zero byte goes in front:
    // content 80 becomes 02 02 00 80. The length test comes first, so empty content is never read.
    if (tag == 2 && length > 0 && (content[0] & 0x80)) {
        lead = 1;
        first = 0;
    } else if (tag == 3) {
        // A BIT STRING starts with its count of unused bits, taken from bitInfo; the lead byte
        // counts towards the length field.
        lead = 1;
        first = bitInfo;
    }
    const unsigned int body = static_cast<unsigned int>(length + lead);
    int pos = 0;
    out[pos++] = static_cast<unsigned char>(tag);
    if (body < 128) {
        out[pos++] = static_cast<unsigned char>(body);
    } else {
        // Long form: the first byte holds 0x80 plus the number of length bytes, which follow high
        // byte first. A body of 200 gives 81 C8, one of 300 gives 82 01 2C.
        int n = body <= 0xFF ? 1 : body <= 0xFFFF ? 2 : body <= 0xFFFFFF ? 3 : 4;
        out[pos++] = static_cast<unsigned char>(0x80 | n);
        for (int i = n - 1; i >= 0; --i) out[pos++] = static_cast<unsigned char>(body >> (8 * i));
    }
    if (lead) out[pos++] = first;
    if (length > 0) memcpy(out + pos, content, static_cast<size_t>(length));
    return pos + length;
}

int CCryptoProcInterface::MakePersnalInfoCert(const CBinary& data, bool f1, bool f2, bool f3, bool f4,
                                              CBinary& out, int* number) {
    const int length = EmptyBin(data) ? 0 : data.m_nLength;
    // Keeps the doubled size within an int: the largest length let through, 1073741808, grows by
    // at most 6 header bytes and doubles to 2147483628.
    if (length > 0x7FFFFFF0 / 2 - 8) return kInvalidArgument;
    std::vector<unsigned char> element(static_cast<size_t>(length) + 8);
    int n = SetAsn_PersnalInfo(element.data(), reinterpret_cast<const unsigned char*>(data.m_pData), length, 0, 12);
    if (n < 0) return kInvalidArgument;
    // Starts zero-filled, so the half behind the element is the padding: "abc" makes a 5-byte
    // element and 10 bytes of content.
    std::vector<unsigned char> content(static_cast<size_t>(n) * 2, 0);
    memcpy(content.data(), element.data(), static_cast<size_t>(n));
    secureWipe(element.data(), element.size());
    out.zeroEmpty();
    out.set(reinterpret_cast<char*>(content.data()), static_cast<int>(content.size()));
    secureWipe(content.data(), content.size());
    // The flags are tested from f4 down to f1 and the first one set decides: f2 and f3 together
    // give 5, no flag gives 8.
    if (number) *number = f4 ? 4 : f3 ? 5 : f2 ? 6 : f1 ? 7 : 8;
    return 0;
}

// Builds the padded element and signs it through SignedData with option 2. MakePersnalInfoCert is
// static and cannot record a status, so its error is passed to Fail here.
int CCryptoProcInterface::SignedDataPersnalInfo(const CBinary& cert, const CBinary& key, const CBinary& data,
                                                bool f1, bool f2, bool f3, bool f4, CBinary& out) {
    CBinary content;
    int number = 0;
    int rc = MakePersnalInfoCert(data, f1, f2, f3, f4, content, &number);
    if (rc != 0) return Fail(rc);
    rc = SignedData(2, cert, key, content, out);
    content.zeroEmpty();
    return rc;
}

// Whatever step fails, loading the strings or the check itself, the caller gets kVIDVerifyFailed;
// the step's own code appears only in the log.
int CCryptoProcInterface::VertifyVID(const CBinary& cert, const CBinary& random, const char* idn) {
    m_nStatus = 0;
    ToolkitBytes c(m_hToolkit), r(m_hToolkit);
    int rc = c.Set(cert);
    if (rc == 0) rc = r.Set(random);
    if (rc == 0) rc = VIDVerify(m_hToolkit, c.get(), r.get(), const_cast<char*>(idn));
    if (rc != 0) return ToolkitFailure(kVIDVerifyFailed, "VertifyVID()", "ERR_VERIFY_VID", "CMSMakeSignedData()", rc);
    return 0;
}

// Derives outLen bytes block by block. The first MAC of a block covers the salt and block number,
// each further one covers the MAC before it, and all of them are XORed together into acc. The
// password is passed as a terminated string, so it ends at its first zero byte.
int CCryptoProcInterface::PBKDF2(const unsigned char* salt, int saltLen, int iterations, const char* password,
                                 unsigned char* out, int outLen) {
    m_nStatus = 0;
    if (!salt || saltLen < 1 || iterations < 1 || outLen < 1 || !out || !password || !*password)
        return Fail(kInvalidArgument);
    const size_t kBlock = 32;
    // Rounds up to whole 32-byte blocks: 40 bytes of output need (40 + 31) / 32 = 2.
    const size_t blocks = (static_cast<size_t>(outLen) + kBlock - 1) / kBlock;
    std::vector<unsigned char> msg;
    try {
        msg.resize(static_cast<size_t>(saltLen) + 4);
    } catch (const std::bad_alloc&) {
        return Fail(kAllocFailed);
    }
    memcpy(msg.data(), salt, static_cast<size_t>(saltLen));
    unsigned char acc[32];
    unsigned char u[32];
    int rc = 0;
    for (size_t i = 1; i <= blocks && rc == 0; ++i) {
        // The block number, counted from 1, follows the salt as four bytes, high byte first;
        // without it every block would come out the same.
        msg[saltLen + 0] = static_cast<unsigned char>(i >> 24);
        msg[saltLen + 1] = static_cast<unsigned char>(i >> 16);
        msg[saltLen + 2] = static_cast<unsigned char>(i >> 8);
        msg[saltLen + 3] = static_cast<unsigned char>(i);
        ToolkitBytes in(m_hToolkit);
        rc = in.Set(msg.data(), static_cast<int>(msg.size()));
        for (int j = 1; j <= iterations && rc == 0; ++j) {
            ToolkitBytes mac(m_hToolkit);
            rc = CRYPTGenMAC(m_hToolkit, 4, const_cast<char*>(password), in.get(), mac.get());
            if (rc != 0) break;
            // acc and u hold exactly 32 bytes, so a MAC of any other length is refused before it
            // is copied.
            if (mac.length() != 32) {
                rc = kInvalidArgument;
                break;
            }
            memcpy(u, mac.data(), 32);
            if (j == 1)
                memcpy(acc, u, 32);
            else
                for (size_t b = 0; b < 32; ++b) acc[b] ^= u[b];
            // This MAC becomes the input of the next round.
            rc = in.Set(u, 32);
        }
        if (rc != 0) break;
        const size_t off = (i - 1) * kBlock;
        // The last block may be cut short: for 40 bytes, block 2 starts at offset 32 and gives 8.
        const size_t take = std::min(kBlock, static_cast<size_t>(outLen) - off);
        memcpy(out + off, acc, take);
    }
    secureWipe(acc, sizeof acc);
    secureWipe(u, sizeof u);
    secureWipe(msg.data(), msg.size());
    if (rc != 0) {
        // Blocks finished before the error are wiped too, so a failed call leaves no partial key
        // in out.
        secureWipe(out, static_cast<size_t>(outLen));
        return Fail(rc);
    }
    return 0;
}
