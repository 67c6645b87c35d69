// Feeds arbitrary bytes to the key and algorithm services: as a
// PrivateKeyInfo, EncryptedPrivateKeyInfo, RSAPrivateKey, SubjectPublicKeyInfo,
// RSAPublicKey, KCDSA parameters and values, and as an AlgorithmIdentifier
// whose OID and parameters are mapped to codes; what parses is taken apart
// further and built again.
#include <cstdint>
#include <cstring>

#include "ByteString.h"
#include "PAlgorithmUtil.h"
#include "PPrivateKeyUtil.h"
#include "PPublicKeyUtil.h"
#include "RAlgorithmIdentifier.h"
#include "RRC2_CBC_Parameter.h"

namespace {

void rsaIntegers(PPrivateKeyUtil& u) {
    u.getModulus();
    u.getPublicExponent();
    u.getPrivateExponent();
    u.getPrime1();
    u.getPrime2();
    u.getExponent1();
    u.getExponent2();
    u.getCoefficient();
    u.makeRSAPriKey();
}

void privateKey(B514Q::ByteString& in) {
    PPrivateKeyUtil u;
    B514Q::ByteString oid, params, key, p, q, g, x, out;
    if (u.parsePriKeyInfo(in) == 0) {
        u.getAlgorithm(&oid, &params);
        u.getPriKey(&key);
        if (u.parseRSAPriKey(key) == 0) rsaIntegers(u);
        u.parseKCDSAParam(params, &p, &q, &g);
        u.parseKCDSAPriKey(key, &x);
        u.makePriKeyInfo(&out);
    }
    PPrivateKeyUtil e;
    if (e.parseEncPriKeyInfo(in) == 0) {
        e.getAlgorithm(&oid, &params);
        e.makePriKeyInfo(&out);
    }
    PPrivateKeyUtil d;
    if (d.parseRSAPriKey(in) == 0) rsaIntegers(d);
    d.parseKCDSAParam(in, &p, &q, &g);
    d.parseKCDSAPriKey(in, &x);
}

void publicKey(B514Q::ByteString& in) {
    PPublicKeyUtil u;
    B514Q::ByteString oid, params, key, m, e, p, q, g, y, out;
    const int rc = u.parsePubKeyInfo(in);
    u.getAlgrithm(&oid, &params);
    if (rc == 0) {
        u.getPubKey(&key);
        u.parseRSAPubKey(key, &m, &e);
        u.parseKCDSAPubKey(key, &y);
        u.parseKCDSAParam(params, &p, &q, &g);
        u.makePublicKeyInfo(&out);
    }
    PPublicKeyUtil d;
    d.parseRSAPubKey(in, &m, &e);
    d.parseKCDSAParam(in, &p, &q, &g);
    d.parseKCDSAPubKey(in, &y);
}

void algorithm(const uint8_t* data, size_t size) {
    RAlgorithmIdentifier id;
    if (id.fromASN1Object(data, static_cast<int>(size), false) != 0) return;
    PAlgorithmUtil u;
    int code = 0, mode = 0;
    u.parseHashAlgID(&id, &code);
    u.getHashAlgFromSignAlg(&id, &code);
    B514Q::ByteString oid = id.getAlgorithm();
    if (id.getErrorCode() != 0) return;
    int version = 0;
    RRC2_CBC_Parameter rc2;
    if (rc2.fromASN1Object(id.getParameters()) == 0) version = static_cast<int>(rc2.getVersion());
    if (u.oid2code(oid, &code, &mode, version) == 0) {
        B514Q::ByteString back;
        u.code2oid(code, &back, mode);
    }
    RAlgorithmIdentifier sign;
    u.makeSignAlgID(oid, 1012, &sign);
    u.makeDigestEncAlgID(oid, 1011, &sign);
    u.makeDigestAlgID(oid, &sign);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    B514Q::ByteString in(data, static_cast<long>(size));
    privateKey(in);
    publicKey(in);
    algorithm(data, size);
    // the input as OID text
    PAlgorithmUtil u;
    int code = 0, mode = 0;
    u.oid2code(in, &code, &mode, 160);
    return 0;
}
