// National-profile path composition and validation over fuzzed
// certificates. The input is a DER SEQUENCE OF Certificate: its last element
// is the certificate to verify, the others form the CA set (bytes that are no
// such sequence are the certificate itself, with an empty set). The last
// octet picks the certificate kind, the mode, the mandatory profile and an
// initial policy. A composed path is checked against its root, validated and
// read position by position; the one-call form over a Certificates pair runs
// too.
#include <cstdint>

#include "ASN1Sequence.h"
#include "ByteString.h"
#include "PChainValidation.h"

namespace {

const int kMaxCerts = 12;

void configure(PChainValidation& v, unsigned char selector) {
    v.setCertType(selector % 7);
    if (selector & 0x08) v.setCheckMandatory();
    if (selector & 0x10) v.addIPS("2.16.840.1.101.3.2.1.48.1", '.');
    v.setTime(1577836800);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 200000) return 0;
    const unsigned char selector = data[size - 1];
    const int mode = (selector >> 5) % 3;
    B514Q::ByteString input(data, static_cast<long>(size));

    B514Q::ByteString cert, caPubs;
    ASN1Sequence all;
    if (all.fromASN1Object(data, static_cast<int>(size), false) == 0 && all.getComponentCount() >= 1 &&
        all.getComponentCount() <= kMaxCerts) {
        const int last = all.getComponentCount() - 1;
        ASN1Sequence set;
        for (int i = 0; i < last; ++i) {
            B514Q::ByteString element = all.getComponent(i);
            set.addComponent(element, -1);
        }
        cert = all.getComponent(last);
        caPubs = set.toASN1Object();
    } else {
        cert = input;
        ASN1Sequence empty;
        caPubs = empty.toASN1Object();
    }

    {
        PChainValidation v;
        configure(v, selector);
        if (v.composeCertPath(caPubs, cert, mode) == 0) {
            B514Q::ByteString root, out;
            v.getRootCert(&root);
            v.checkRootCert(root);
            v.pathValidation();
            for (int i = -1; i <= v.getCertCnt(); ++i) {
                v.getCert(i, &out);
                v.getSubjectDN(i, &out);
                v.getIssuerDN(i, &out);
                v.getSerialNumber(i, &out);
                v.getCRLDPs(i, &out);
                bool flag = false;
                v.getOCSPInfo(i, &flag, &out);
            }
            v.getErrForUser();
            v.getNoCheck();
        } else {
            v.pathValidation();
        }
    }
    {
        // The same set as a Certificates pair.
        ASN1Sequence pair;
        pair.addComponent(cert, -1);
        pair.addComponent(caPubs, -1);
        B514Q::ByteString pairDer = pair.toASN1Object();
        PChainValidation v;
        configure(v, selector);
        v.isValidChain(pairDer, mode);
        PChainValidation w;
        w.isValidChain(input, mode);
        B514Q::ByteString ips(input);
        w.setIPS(ips);
        bool found = false;
        w.isInIPS("2 5 29 32 0", &found);
    }
    return 0;
}
