// The PKCS#12 exports over ImportPFX and ExportPFX. The files made keep the
// builder's defaults (keys under 3DES, certificates under 40-bit RC2, 2000
// iterations, a SHA-1 MAC over 1024), which is what the other national PKI
// programs read. Passwords are never logged; keys, sets and files by length.
#include "QXToolkit_PFX.h"

#include <cstring>

#include "PPCaPubs.h"
#include "PPKCS12.h"
#include "PPlainText.h"
#include "QXToolkitContext.h"
#include "QXToolkitMessages.h"
#include "QXToolkit_CertVerify.h"
#include "QXToolkit_Log.h"

using B514Q::ByteString;

namespace qxtk {

namespace {

// The reader's code for a password that does not open the file.
const int kWrongPassword = 4104;

// An empty string counts as missing just like a null pointer, so both kinds of absent password end
// in kMsgPasswordMissing. The pointer is tested first because s[0] may not be read through null.
bool hasText(const char* s) { return s && s[0]; }

// Picks the mode from the export's name: these three names mean one bare certificate and key,
// every other name means object sets. strcmp compares the whole name, so
// "QXTK_PFX_ImportMultiPair" does not match "QXTK_PFX_Import". The strings must stay equal to the
// literals passed by the exports at the end of the file; a misspelt one would switch that export
// to set mode without any error.
bool singlePair(const char* func) {
    return std::strcmp(func, "QXTK_PFX_Import") == 0 || std::strcmp(func, "QXTK_PFX_Export") == 0 ||
           std::strcmp(func, "QXTK_PFX_Export2") == 0;
}

// For certificates only: the whole certificate is handed to Logh, while keys, sets and files go
// through LogSize with nothing but their length. A key must never be passed here. The caller
// supplies the line, so the entry points to the place that handled the certificate.
void logCert(ApiCall& call, int line, const char* label, ByteString& cert) {
    Logh(call.ctx(), "INFO", call.file(), line, call.func(), &cert, "%s", label);
}

// Adds one pair for both modes of ExportPFX. The certificate is logged before the attempt, so the
// log shows which pair was refused. Whatever setKeyAndCert objects to is reported as a bad private
// key; the error chain of pkcs12 carries the detail.
unsigned int addPair(ApiCall& call, PPKCS12& pkcs12, ByteString& key, ByteString& cert) {
    logCert(call, __LINE__, "(IN) Ceritifate", cert);
    if (pkcs12.setKeyAndCert(key, cert) != 0) return call.failWith(__LINE__, QXTK_ERR_BAD_PRIKEY, kMsgBadPrivateKey, chainOf(pkcs12));
    return QXTK_OK;
}

// The CA certificates of option 8 added to the file: the set given, or
// without one the CA path of lastCert as the path cache and the directories
// give it (its code when none is found).
unsigned int addCaCerts(ApiCall& call, PPKCS12& pkcs12, ByteString& given, ByteString& lastCert) {
    // Work goes on in a local set because the look-up below writes its result into it; the
    // caller's set is only read.
    ByteString caPubs = given;
    // Empty is the signal that the export has no CA argument: exportPfx passes an empty ByteString
    // for those.
    if (caPubs.getLength() == 0) {
        ByteString cacheKey;
        int source = 0;
        // The look-up's own code is passed on instead of QXTK_ERR_PFX_MAKE, so a caller can tell a
        // CA path that was not found from a file that could not be built. source and cacheKey are
        // filled by the call but not needed here.
        unsigned int rc = readCaPubs(call.ctx(), call.func(), 0, lastCert, &caPubs, &source, &cacheKey);
        if (rc != QXTK_OK) return rc;
    }
    // The set has to be split, as the builder takes the CA certificates one at a time.
    PPCaPubs set;
    if (set.parseCaPubs(caPubs) != 0) return call.failWith(__LINE__, QXTK_ERR_PFX_MAKE, kMsgPfxMakeFailed, chainOf(set));
    const int count = set.getCertCount();
    for (int i = 0; i < count; ++i) {
        ByteString cert = set.getCert(i);
        // getCert gives no status, so an empty result is the failure sign. The whole export then
        // ends, rather than making a file with part of the CA path. Each failure quotes the chain
        // of the object that raised it: set here, pkcs12 below.
        if (cert.getLength() == 0) return call.failWith(__LINE__, QXTK_ERR_PFX_MAKE, kMsgPfxMakeFailed, chainOf(set));
        if (pkcs12.setOtherCertificate(cert) != 0)
            return call.failWith(__LINE__, QXTK_ERR_PFX_MAKE, kMsgPfxMakeFailed, chainOf(pkcs12));
    }
    return QXTK_OK;
}

}  // namespace

// Opens the file, collects the pairs by index, then the other certificates, and copies to the
// caller only after that. No read step follows the first setOutput, so a file that fails to read
// leaves all three outputs as they were. Keep new read steps above that point.
unsigned int ImportPFX(ApiCall& call, int option, const char* password, ByteString& pfx, BINSTR* pCertOut,
                       BINSTR* pKeyOut, BINSTR* pCaPubs) {
    QXTOOLKIT_CTX* ctx = call.ctx();
    Log(ctx, "EXAM", call.file(), __LINE__, call.func(), " +- PKCS#12 Import ");
    Log(ctx, "INFO", call.file(), __LINE__, call.func(), "(IN) Option = %d", option);
    LogSize(ctx, "INFO", call.file(), __LINE__, call.func(), static_cast<int>(pfx.getLength()), "(IN) PFX");
    PPKCS12 pkcs12;
    // The password and the key mode have to be in place before setPKCS12Data, which does the
    // reading with them.
    pkcs12.setPassword(password);
    // Tests one bit, so other bits may be set too: 0x18 & 0x10 is 0x10 and turns the mode on, 0x08
    // alone does not. The CA bit has no effect on an import.
    if (option & kPfxEncryptedKeys) pkcs12.setPKCS8ShroudedKeyDirectly();
    int rc = pkcs12.setPKCS12Data(pfx);
    // Tested ahead of the general failure; otherwise a mistyped password would come back as
    // QXTK_ERR_PFX_READ and the caller could not know to ask again.
    if (rc == kWrongPassword) return call.fail(__LINE__, QXTK_ERR_PFX_WRONG_PASSWORD, kMsgPfxWrongPassword);
    if (rc != 0) return call.failWith(__LINE__, QXTK_ERR_PFX_READ, kMsgPfxReadFailed, chainOf(pkcs12));

    ByteString certOut, keyOut;
    const int pairs = pkcs12.getKeyCount();
    if (singlePair(call.func())) {
        // The single-pair import has room for exactly one pair. A file with none or with two is
        // refused, rather than returning the first and dropping the rest.
        if (pairs != 1) return call.fail(__LINE__, QXTK_ERR_PFX_READ, kMsgPfxNotOnePair);
        if (pkcs12.getKeyAndCert(0, &keyOut, &certOut) != 0)
            return call.failWith(__LINE__, QXTK_ERR_PFX_READ, kMsgPfxReadFailed, chainOf(pkcs12));
        logCert(call, __LINE__, "(OUT) Certificate", certOut);
    } else {
        Log(ctx, "INFO", call.file(), __LINE__, call.func(), "(OUT) CertAndPriKey count = %d", pairs);
        PPlainText certs, keys;
        // Entry i of certs and entry i of keys belong to the same pair, and callers can match them
        // only by that position. Any failure ends the call, so the two sets cannot get out of
        // step.
        for (int i = 0; i < pairs; ++i) {
            ByteString key, cert;
            if (pkcs12.getKeyAndCert(i, &key, &cert) != 0)
                return call.failWith(__LINE__, QXTK_ERR_PFX_READ, kMsgPfxReadFailed, chainOf(pkcs12));
            if (certs.add(cert) != 0) return call.failWith(__LINE__, QXTK_ERR_PFX_READ, kMsgPfxReadFailed, chainOf(certs));
            if (keys.add(key) != 0) return call.failWith(__LINE__, QXTK_ERR_PFX_READ, kMsgPfxReadFailed, chainOf(keys));
            logCert(call, __LINE__, "(OUT) Certificate", cert);
        }
        // toASN1Object returns the bytes, not a status, so the error code must be asked for
        // straight after each conversion.
        certOut = certs.toASN1Object();
        if (certs.getErrorCode() != 0) return call.failWith(__LINE__, QXTK_ERR_PFX_READ, kMsgPfxReadFailed, chainOf(certs));
        keyOut = keys.toASN1Object();
        if (keys.getErrorCode() != 0) return call.failWith(__LINE__, QXTK_ERR_PFX_READ, kMsgPfxReadFailed, chainOf(keys));
    }

    ByteString caOut;
    const int others = pkcs12.getOtherCertCount();
    if (others > 0) {
        PPCaPubs set;
        for (int i = 0; i < others; ++i) {
            ByteString cert = pkcs12.getOtherCertificate(i);
            // An empty certificate stops the test before addCaCert is tried. The length is looked
            // at again below to choose the chain: zero means pkcs12 failed to deliver, otherwise
            // set refused the certificate.
            if (cert.getLength() == 0 || set.addCaCert(cert) != 0)
                return call.failWith(__LINE__, QXTK_ERR_PFX_READ, kMsgPfxReadFailed,
                                     cert.getLength() == 0 ? chainOf(pkcs12) : chainOf(set));
        }
        caOut = set.getCaPubs();
        if (caOut.getLength() == 0) return call.failWith(__LINE__, QXTK_ERR_PFX_READ, kMsgPfxReadFailed, chainOf(set));
        // The length logged below is read from pCaPubs, so it is valid only once this copy has
        // succeeded.
        unsigned int out = call.setOutput(__LINE__, caOut, pCaPubs, "pCaPubs");
        if (out != QXTK_OK) return out;
        LogSize(ctx, "INFO", call.file(), __LINE__, call.func(), pCaPubs->length, "(OUT) CaPubs");
    }
    unsigned int out = call.setOutput(__LINE__, certOut, pCertOut, "pCert");
    if (out != QXTK_OK) return out;
    return call.setOutput(__LINE__, keyOut, pKeyOut, "pPriKey");
}

// In single mode certs and keys are one object each, in set mode each is an encoded set. The pairs
// go in first, then the CA certificates if asked for, then the file is built. pPFX is written as
// the last step, so an earlier failure leaves it alone.
unsigned int ExportPFX(ApiCall& call, int option, const char* password, ByteString& certs, ByteString& keys,
                       ByteString& caPubs, BINSTR* pPFX) {
    QXTOOLKIT_CTX* ctx = call.ctx();
    Log(ctx, "EXAM", call.file(), __LINE__, call.func(), " +- PKCS#12 Export ");
    Log(ctx, "INFO", call.file(), __LINE__, call.func(), "(IN) Option = %d", option);
    PPKCS12 pkcs12;
    pkcs12.setPassword(password);
    if (option & kPfxEncryptedKeys) pkcs12.setPKCS8ShroudedKeyDirectly();
    unsigned int rc = QXTK_OK;
    // The certificate whose CA path is looked up when no CA set is given. In set mode the loop
    // overwrites it on each pass, so with pairs A, B and C the path of C is the one added.
    ByteString lastCert;
    if (singlePair(call.func())) {
        rc = addPair(call, pkcs12, keys, certs);
        if (rc != QXTK_OK) return rc;
        lastCert = certs;
    } else {
        PPlainText certSet, keySet;
        if (certSet.fromASN1Object(certs) != 0)
            return call.failWith(__LINE__, QXTK_ERR_PFX_BAD_CERT_SET, kMsgBadCertSet, chainOf(certSet));
        if (keySet.fromASN1Object(keys) != 0)
            return call.failWith(__LINE__, QXTK_ERR_PFX_BAD_KEY_SET, kMsgBadKeySet, chainOf(keySet));
        const int count = certSet.count();
        // Pairs are matched by position, so the sets must be equally long. Three certificates and
        // two keys are refused here, before any pair is added.
        if (count != keySet.count()) return call.fail(__LINE__, QXTK_ERR_PFX_COUNTS_DIFFER, kMsgSetCountsDiffer);
        Log(ctx, "INFO", call.file(), __LINE__, call.func(), "(IN) CertAndKeyPair Count = %d", count);
        for (int i = 0; i < count; ++i) {
            ByteString cert = certSet.get(i);
            ByteString key = keySet.get(i);
            rc = addPair(call, pkcs12, key, cert);
            if (rc != QXTK_OK) return rc;
            lastCert = cert;
        }
    }
    // QXTK_PFX_Export2 and QXTK_PFX_ExportMultiPair2 always set this bit and bring their own set.
    // The other two exports get here only if the caller's option holds 0x08, and then with an
    // empty caPubs.
    if (option & kPfxWithCaCerts) {
        rc = addCaCerts(call, pkcs12, caPubs, lastCert);
        if (rc != QXTK_OK) return rc;
    }
    ByteString pfx;
    if (pkcs12.makePKCS12Data(&pfx) != 0) return call.failWith(__LINE__, QXTK_ERR_PFX_MAKE, kMsgPfxMakeFailed, chainOf(pkcs12));
    rc = call.setOutput(__LINE__, pfx, pPFX, "pPFX");
    if (rc != QXTK_OK) return rc;
    LogSize(ctx, "INFO", call.file(), __LINE__, call.func(), pPFX->length, "PFX");
    return QXTK_OK;
}

namespace {

// Argument tests of the imports, in their order.
unsigned int importArgs(ApiCall& call, const char* password, BINSTR* pPFX, BINSTR* certOut, const char* certName,
                        BINSTR* keyOut, const char* keyName, BINSTR* pCaPubs) {
    // The first test that fails decides the message: with both password and file missing, the
    // password is reported. certName and keyName let the message use the parameter name of the
    // export that was called.
    if (!hasText(password)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgPasswordMissing);
    if (!hasData(pPFX)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgPfxMissing);
    if (!certOut) return call.nullOutput(__LINE__, certName);
    if (!keyOut) return call.nullOutput(__LINE__, keyName);
    if (!pCaPubs) return call.nullOutput(__LINE__, "pCaPubs");
    return QXTK_OK;
}

// Argument tests of the exports, in their order; caPubs is checked only for
// the two exports that take one (needCaPubs).
unsigned int exportArgs(ApiCall& call, const char* password, BINSTR* cert, BINSTR* key, bool needCaPubs,
                        BINSTR* pCaPubs, BINSTR* pPFX) {
    // The output pointer is tested last, after all inputs. pCaPubs may be null as long as
    // needCaPubs is false.
    if (!hasText(password)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgPasswordMissing);
    if (!hasData(cert)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCertMissing);
    if (!hasData(key)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgPriKeyMissing);
    if (needCaPubs && !hasData(pCaPubs)) return call.fail(__LINE__, QXTK_ERR_ARGUMENT, kMsgCaPubsMissing);
    if (!pPFX) return call.nullOutput(__LINE__, "pPFX");
    return QXTK_OK;
}

// The common body of the three imports; despite the name it exports nothing. The context is
// checked first because ApiCall is built on it, so a null context returns its code directly.
// finish runs only on success, as a failure has already been stored by the call that returned it.
unsigned int importExport(void* hCtx, const char* func, int option, char* password, BINSTR* pPFX, BINSTR* certOut,
                          BINSTR* keyOut, BINSTR* pCaPubs) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, func, __FILE__, __LINE__);
    const bool single = singlePair(func);
    unsigned int rc = importArgs(call, password, pPFX, certOut, single ? "pCert" : "pCerts", keyOut,
                                 single ? "pPriKey" : "pPriKeys", pCaPubs);
    if (rc != QXTK_OK) return rc;
    ByteString pfx = bytesOf(pPFX);
    rc = ImportPFX(call, option, password, pfx, certOut, keyOut, pCaPubs);
    return rc != QXTK_OK ? rc : call.finish(__LINE__);
}

// The counterpart for the four exports, with the same order of context, arguments, work and
// finish.
unsigned int exportPfx(void* hCtx, const char* func, int option, char* password, BINSTR* cert, BINSTR* key,
                       bool needCaPubs, BINSTR* pCaPubs, BINSTR* pPFX) {
    QXTOOLKIT_CTX* ctx = context(hCtx);
    if (!ctx) return QXTK_ERR_NULL_CONTEXT;
    ApiCall call(ctx, func, __FILE__, __LINE__);
    unsigned int rc = exportArgs(call, password, cert, key, needCaPubs, pCaPubs, pPFX);
    if (rc != QXTK_OK) return rc;
    ByteString certs = bytesOf(cert);
    ByteString keys = bytesOf(key);
    // pCaPubs is null for the exports without a CA set, so it is converted only when exportArgs
    // has checked it.
    ByteString caPubs = needCaPubs ? bytesOf(pCaPubs) : ByteString();
    rc = ExportPFX(call, option, password, certs, keys, caPubs, pPFX);
    return rc != QXTK_OK ? rc : call.finish(__LINE__);
}

}  // namespace

}  // namespace qxtk

extern "C" {

// Passes option 0, so keys cannot be asked for in the kPfxEncryptedKeys mode here.
unsigned int QXTK_PFX_Import(void* hCtx, char* pszPasswd, BINSTR* pPFX, BINSTR* pCert, BINSTR* pPriKey,
                             BINSTR* pCaPubs) {
    return qxtk::importExport(hCtx, "QXTK_PFX_Import", 0, pszPasswd, pPFX, pCert, pPriKey, pCaPubs);
}

unsigned int QXTK_PFX_ImportMultiPair(void* hCtx, char* pszPasswd, BINSTR* pPFX, BINSTR* pCerts, BINSTR* pPriKeys,
                                      BINSTR* pCaPubs) {
    return qxtk::importExport(hCtx, "QXTK_PFX_ImportMultiPair", 0, pszPasswd, pPFX, pCerts, pPriKeys, pCaPubs);
}

// The one import that takes an option from the caller, and so the only way to kPfxEncryptedKeys
// when importing.
unsigned int QXTK_PFX_ImportMultiPair2(void* hCtx, int nOption, char* pszPasswd, BINSTR* pPFX, BINSTR* pCerts,
                                       BINSTR* pPriKeys, BINSTR* pCaPubs) {
    return qxtk::importExport(hCtx, "QXTK_PFX_ImportMultiPair2", nOption, pszPasswd, pPFX,
                              pCerts, pPriKeys, pCaPubs);
}

unsigned int QXTK_PFX_Export(void* hCtx, int nOption, char* pszPasswd, BINSTR* pCert, BINSTR* pPriKey, BINSTR* pPFX) {
    return qxtk::exportPfx(hCtx, "QXTK_PFX_Export", nOption, pszPasswd, pCert, pPriKey, false, nullptr, pPFX);
}

// The option is fixed to the CA bit: the given set always goes into the file, and
// kPfxEncryptedKeys cannot be chosen.
unsigned int QXTK_PFX_Export2(void* hCtx, char* pszPasswd, BINSTR* pCert, BINSTR* pPriKey, BINSTR* pCaPubs,
                              BINSTR* pPFX) {
    return qxtk::exportPfx(hCtx, "QXTK_PFX_Export2", qxtk::kPfxWithCaCerts, pszPasswd, pCert, pPriKey, true, pCaPubs,
                           pPFX);
}

unsigned int QXTK_PFX_ExportMultiPair(void* hCtx, int nOption, char* pszPasswd, BINSTR* pCerts, BINSTR* pPriKeys,
                                      BINSTR* pPFX) {
    return qxtk::exportPfx(hCtx, "QXTK_PFX_ExportMultiPair", nOption, pszPasswd, pCerts, pPriKeys, false, nullptr,
                           pPFX);
}

unsigned int QXTK_PFX_ExportMultiPair2(void* hCtx, char* pszPasswd, BINSTR* pCerts, BINSTR* pPriKeys,
                                       BINSTR* pCaPubs, BINSTR* pPFX) {
    return qxtk::exportPfx(hCtx, "QXTK_PFX_ExportMultiPair2", qxtk::kPfxWithCaCerts, pszPasswd, pCerts, pPriKeys,
                           true, pCaPubs, pPFX);
}

}  // extern "C"
