// Feeds arbitrary bytes to the checks of an identity-verification server
// answer. First byte even: the rest is the whole answer. Odd: the rest is the
// signed <IVS> part (with bit 1: of a "B1" request), put into an answer with
// its SHA-1 digest, a signature by the test server's key and its
// certificate, which the context trusts and holds in its cache, so that the
// checks behind the signature are reached; the request's nonce is the one
// the input carries. Also the tag scanner on the raw input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ByteString.h"
#include "IvsFuzzKeys.h"
#include "PPlainText.h"
#include "PPrivateKey.h"
#include "QXHash.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkit_IVS.h"
#include "UBase.h"
#include "UFilePlus.h"

namespace {

std::string& workDir() {
    static std::string dir;
    return dir;
}

// The files the run made under its work directory, removed at exit.
void removeWorkDir() {
    const std::string& dir = workDir();
    if (dir.empty()) return;
    ::unlink((dir + "/cache/IVS/IVS_SignCert.der").c_str());
    ::rmdir((dir + "/cache/IVS").c_str());
    ::rmdir((dir + "/cache").c_str());
    ::rmdir(dir.c_str());
}

// One context for the whole run: its work directory holds the signing
// certificate in the cache, and it trusts the test root.
QXTOOLKIT_CTX* fuzzContext() {
    static QXTOOLKIT_CTX* ctx = [] {
        char tmpl[] = "/tmp/qxivsfuzz.XXXXXX";
        const char* dir = mkdtemp(tmpl);
        if (!dir) std::abort();
        workDir() = dir;
        std::atexit(removeWorkDir);
        void* h = nullptr;
        if (QXTK_API_Init(&h, const_cast<char*>(dir)) != 0) std::abort();
        QXTOOLKIT_CTX* c = qxtk::context(h);
        B514Q::ByteString cert(kIvsFuzzSignCert, sizeof kIvsFuzzSignCert);
        if (UFilePlus::save((std::string(dir) + "/cache/IVS/IVS_SignCert.der").c_str(), cert) != 0) std::abort();
        PPlainText list;
        B514Q::ByteString root(kIvsFuzzRoot, sizeof kIvsFuzzRoot);
        list.add(root);
        c->pTrustedCerts = new B514Q::ByteString(list.toASN1Object());
        return c;
    }();
    return ctx;
}

B514Q::ByteString base64(const B514Q::ByteString& in) {
    B514Q::ByteString out;
    UBase::base64Encode(in, &out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    const uint8_t flags = data[0];
    B514Q::ByteString input(data + 1, static_cast<long>(size - 1));
    B514Q::ByteString value;
    qxtk::GetMessageType(input, &value);
    qxtk::GetValue(input, "Nonce", false, &value);
    qxtk::GetValue(input, "IVS", true, &value);

    QXTOOLKIT_CTX* ctx = fuzzContext();
    const char* func = (flags & 0x02) ? "QXTK_VID_VerifyByIVS" : "QXTK_CERT_VerifyByIVS";
    // The directory address is never reached: the cached certificate answers.
    const char* url = "ldap://127.0.0.1:1/cn=IVS,c=KR";
    B514Q::ByteString nonce;
    if (qxtk::GetValue(input, "Nonce", false, &nonce) != 0) nonce = "none";
    if ((flags & 0x01) == 0) {
        qxtk::ProcessIVSResMsg(ctx, func, nonce, url, input);
        return 0;
    }
    B514Q::ByteString digest, signature;
    QXHash hash;
    hash.DigestData(1011, input, &digest, 1);
    B514Q::ByteString key(kIvsFuzzSignKey, sizeof kIvsFuzzSignKey);
    PPrivateKey signer;
    if (signer.genSignature(key, 1011, input, &signature, nullptr, false, 0) != 0) signature = "x";
    B514Q::ByteString cert(kIvsFuzzSignCert, sizeof kIvsFuzzSignCert);
    B514Q::ByteString answer("<?xml version=\"1.0\"?>\n<IVSResponse>\n");
    answer += input;
    answer += "\n<Signature>\n<DigestValue>";
    answer += base64(digest);
    answer += "</DigestValue>\n<SignatureValue>";
    answer += base64(signature);
    answer += "</SignatureValue>\n<X509Certificate>";
    answer += base64(cert);
    answer += "</X509Certificate>\n</Signature>\n</IVSResponse>";
    qxtk::ProcessIVSResMsg(ctx, func, nonce, url, answer);
    return 0;
}
