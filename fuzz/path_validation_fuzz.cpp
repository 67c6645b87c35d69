// Path composition and validation over fuzzed certificates. The input is a
// DER SEQUENCE OF Certificate: its last element is the certificate to verify,
// the others form the CA set (bytes that are no such sequence are the
// certificate itself, with an empty set). The last octet also picks the
// policy inputs. The path is composed, its root taken as trust anchor and
// validated in the three modes; the set is also validated in the order given.
// The input doubles as a NameConstraints value.
#include <cstdint>
#include <cstring>

#include "ASN1Sequence.h"
#include "ByteString.h"
#include "PRFC3280_PathValidation.h"

namespace {

const int kMaxCerts = 12;

void configure(PRFC3280_PathValidation& v, unsigned char selector) {
    v.setValidationTime(1577836800);
    if (selector & 0x01) v.addUser_initial_policy("2.16.840.1.101.3.2.1.48.1", '.');
    if (selector & 0x02) v.setInitial_explicit_policy(0);
    if (selector & 0x04) v.setInitial_policy_mapping_inhibit(0);
    if (selector & 0x08) v.setInitial_anyPolicy_inhibit();
    if (selector & 0x10) v.verifyStrictly();
    v.setCertType((selector >> 5) & 0x07);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 200000) return 0;
    const unsigned char selector = data[size - 1];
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
        PRFC3280_PathValidation composer;
        if (composer.composeCertPath(cert, caPubs) == 0) {
            B514Q::ByteString path = composer.getComposedCertPath();
            B514Q::ByteString root = composer.getCert(0);
            for (int mode = 0; mode <= 2; ++mode) {
                PRFC3280_PathValidation v;
                configure(v, selector);
                v.addTrustAnchor(root);
                if (v.setComposedCertPath(cert, path) != 0) continue;
                bool trusted = false;
                v.trustRootCert(&trusted);
                v.verifyCert(mode);
                for (int i = 0; i <= v.getCertCnt(); ++i) {
                    v.getSerialNum(i);
                    v.getCRLDPs(i);
                    v.getOCSPURL(i);
                }
                v.getErrForUser();
            }
        }
    }
    {
        PRFC3280_PathValidation v;
        configure(v, selector);
        if (v.setComposedCertPath(cert, caPubs) == 0) v.verifyCert(selector & 0x01 ? 1 : 0);
    }
    {
        PRFC3280_PathValidation v;
        v.setName_constraints(input);
        B514Q::ByteString aki, ski;
        v.getAuthAndSubKeyId(cert, &aki, &ski);
    }
    return 0;
}
