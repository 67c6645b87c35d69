// Feeds arbitrary bytes to the OCSP response processor. First byte even: the
// rest is a whole OCSPResponse. Odd: the rest is a ResponseData, put in a
// basic response signed here with the fuzz CA's key and carrying its
// certificate (and with bit 1 the end-entity certificate as a second one),
// so that the checks behind the signature are reached. Then every getter,
// also after a failure. The seeds name the fuzz CA by key hash and by name.
#include <cstddef>
#include <cstdint>

#include "ASN1Sequence.h"
#include "ByteString.h"
#include "CrlFuzzKeys.h"
#include "POCSPResProcess.h"
#include "PPrivateKey.h"

namespace {

const unsigned char kSha256WithRsa[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7,
                                        0x0d, 0x01, 0x01, 0x0b, 0x05, 0x00};
// OBJECT IDENTIFIER id-pkix-ocsp-basic
const unsigned char kBasicOid[] = {0x06, 0x09, 0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x01};

B514Q::ByteString tlv(unsigned char tag, B514Q::ByteString& content) {
    unsigned char hdr[6];
    int h = 0;
    const long n = content.getLength();
    hdr[h++] = tag;
    if (n < 0x80) {
        hdr[h++] = static_cast<unsigned char>(n);
    } else if (n < 0x100) {
        hdr[h++] = 0x81;
        hdr[h++] = static_cast<unsigned char>(n);
    } else if (n < 0x10000) {
        hdr[h++] = 0x82;
        hdr[h++] = static_cast<unsigned char>(n >> 8);
        hdr[h++] = static_cast<unsigned char>(n);
    } else {
        hdr[h++] = 0x83;
        hdr[h++] = static_cast<unsigned char>(n >> 16);
        hdr[h++] = static_cast<unsigned char>(n >> 8);
        hdr[h++] = static_cast<unsigned char>(n);
    }
    B514Q::ByteString out(hdr, h);
    out += content;
    return out;
}

// OCSPResponse { successful, [0] ResponseBytes { basic, OCTET STRING
// BasicOCSPResponse { tbs, sha256WithRSAEncryption, signature, [0] certs } } }
B514Q::ByteString signedResponse(B514Q::ByteString& tbs, bool twoCerts) {
    B514Q::ByteString key(kFuzzCaKey, sizeof kFuzzCaKey);
    B514Q::ByteString signature;
    PPrivateKey signer;
    if (signer.genSignature(key, 1012, tbs, &signature, nullptr, false, 0) != 0) signature = B514Q::ByteString("x");
    const unsigned char noUnusedBits = 0x00;
    B514Q::ByteString bits(&noUnusedBits, 1);
    bits += signature;
    B514Q::ByteString certs(kFuzzCaCert, sizeof kFuzzCaCert);
    if (twoCerts) certs += B514Q::ByteString(kFuzzEeCert, sizeof kFuzzEeCert);
    B514Q::ByteString certSeq = tlv(0x30, certs);
    B514Q::ByteString basic = tbs;
    basic += B514Q::ByteString(kSha256WithRsa, sizeof kSha256WithRsa);
    basic += tlv(0x03, bits);
    basic += tlv(0xa0, certSeq);
    B514Q::ByteString basicSeq = tlv(0x30, basic);
    B514Q::ByteString bytes(kBasicOid, sizeof kBasicOid);
    bytes += tlv(0x04, basicSeq);
    B514Q::ByteString bytesSeq = tlv(0x30, bytes);
    const unsigned char successful[] = {0x0a, 0x01, 0x00};
    B514Q::ByteString resp(successful, sizeof successful);
    resp += tlv(0xa0, bytesSeq);
    return tlv(0x30, resp);
}

void readAll(POCSPResProcess& p) {
    p.getResponseStatus();
    p.getResponderName();
    p.getResponderKeyHash();
    p.getNonce();
    p.getProducedAt();
    const int n = p.getSingleResCount();
    for (int i = -1; i <= n; ++i) {
        OCSP_SINGLE_RES* rec = p.getSingleRes(i);
        if (rec && rec->bsStatus.getLength() == 0 && i < n) __builtin_trap();
    }
    if (n > POCSPResProcess::MAX_SINGLE_RES) __builtin_trap();
    p.getResponderCert();
    p.getResponderCaPubs();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t flags = data[0];
    B514Q::ByteString input(data + 1, static_cast<long>(size - 1));
    POCSPResProcess p;
    if ((flags & 0x01) == 0) {
        p.parseOcspResponse(input);
        readAll(p);
        // a second parse on the same object reuses its records
        p.parseOcspResponse(input);
        readAll(p);
        return 0;
    }
    B514Q::ByteString resp = signedResponse(input, (flags & 0x02) != 0);
    p.parseOcspResponse(resp);
    readAll(p);
    POCSPResProcess basic;
    basic.parseBasicOCSPResponse(input);
    readAll(basic);
    return 0;
}
