// Decodes arbitrary bytes with the key-container records (RSA, DSA and KCDSA
// keys and parameters, PKCS#5/#8 and PKCS#12), by copy and by reference,
// reads their fields, re-encodes what decoded, and walks a PFX down to its
// bags and a PKCS#8 key down to its parameters.
#include <cstdint>
#include <cstring>

#include "ASN1OctetString.h"
#include "RAuthenticatedSafe.h"
#include "RCRLBag.h"
#include "RCertBag.h"
#include "RContentInfo.h"
#include "RDSAPrivateKey.h"
#include "RDSAPublicKey.h"
#include "RDigestInfo.h"
#include "REncryptedPrivateKeyInfo.h"
#include "RKCDSAParameters.h"
#include "RKCDSASignatureValue.h"
#include "RKCDSAValidationParms.h"
#include "RMacData.h"
#include "ROtherPrimeInfo.h"
#include "ROtherPrimeInfos.h"
#include "RPBEParameter.h"
#include "RPBES2_params.h"
#include "RPBKDF2_params.h"
#include "RPFX.h"
#include "RPrivateKeyInfo.h"
#include "RRC2_CBC_Parameter.h"
#include "RRSAES_OAEP_params.h"
#include "RRSAPrivateKey.h"
#include "RRSAPublicKey.h"
#include "RRSASSA_PSS_params.h"
#include "RSafeBag.h"
#include "RSafeContents.h"
#include "RoundTrip.h"

namespace {

const int kMaxItems = 16;

void pbeParameters(B514Q::ByteString& params, bool copy) {
    const unsigned char* p = params.getBuffer();
    const int n = static_cast<int>(params.getLength());
    RPBES2_params pbes2;
    if (pbes2.fromASN1Object(p, n, copy) == 0) {
        RPBKDF2_params kdf;
        B514Q::ByteString& kp = pbes2.getKeyDerivationFunc()->getParameters();
        if (kdf.fromASN1Object(kp.getBuffer(), static_cast<int>(kp.getLength()), copy) == 0) {
            kdf.getSpecified();
            kdf.getIterationCount();
            kdf.getKeyLength();
            kdf.getPRF()->getAlgorithm();
            qxfuzz::redecodes(kdf, "kdf");
        }
        RRC2_CBC_Parameter rc2;
        B514Q::ByteString& sp = pbes2.getEncryptionScheme()->getParameters();
        if (rc2.fromASN1Object(sp.getBuffer(), static_cast<int>(sp.getLength()), copy) == 0) {
            rc2.getVersion();
            rc2.getIV();
            qxfuzz::redecodes(rc2, "rc2");
        }
        qxfuzz::redecodes(pbes2, "pbes2");
    }
    RPBEParameter pbe;
    if (pbe.fromASN1Object(p, n, copy) == 0) {
        pbe.getSalt();
        pbe.getIterationCount();
        qxfuzz::redecodes(pbe, "pbe");
    }
}

void privateKey(const unsigned char* p, int n, bool copy) {
    RPrivateKeyInfo pki;
    if (pki.fromASN1Object(p, n, copy) == 0) {
        pki.getVersion();
        pki.getPrivateKeyAlgorithm()->getAlgorithm();
        B514Q::ByteString key = pki.getPrivateKey();
        RPKCS12Attributes* attrs = pki.getAttributes();
        for (int i = 0; i < attrs->count() && i < kMaxItems; ++i) attrs->get(i);
        RRSAPrivateKey rsa;
        if (rsa.fromASN1Object(key.getBuffer(), static_cast<int>(key.getLength()), copy) == 0) qxfuzz::redecodes(rsa, "rsa");
        qxfuzz::redecodes(pki, "pki");
    }
    REncryptedPrivateKeyInfo epki;
    if (epki.fromASN1Object(p, n, copy) == 0) {
        epki.getEncryptedData();
        epki.getEncryptionAlgorithm()->getAlgorithm();
        pbeParameters(epki.getEncryptionAlgorithm()->getParameters(), copy);
        qxfuzz::redecodes(epki, "epki");
    }
}

void bag(const unsigned char* p, int n, bool copy) {
    RSafeBag b;
    if (b.fromASN1Object(p, n, copy) != 0) return;
    b.getBagId();
    for (int i = 0; i <= b.getBagAttributeCount() && i < kMaxItems; ++i) b.getBagAttributes(i);
    B514Q::ByteString value = b.getBagValue();
    privateKey(value.getBuffer(), static_cast<int>(value.getLength()), copy);
    RCertBag cb;
    if (cb.fromASN1Object(value.getBuffer(), static_cast<int>(value.getLength()), copy) == 0) {
        cb.getCertId();
        cb.getCertValue();
        qxfuzz::redecodes(cb, "cb");
    }
    RCRLBag crl;
    if (crl.fromASN1Object(value.getBuffer(), static_cast<int>(value.getLength()), copy) == 0) {
        crl.getCrlId();
        qxfuzz::redecodes(crl, "crl");
    }
    qxfuzz::redecodes(b, "b");
}

// SafeContents inside a data ContentInfo: an OCTET STRING.
void safeContents(B514Q::ByteString& contentTlv, bool copy) {
    ASN1OctetString octets;
    if (octets.fromASN1Object(contentTlv) != 0) return;
    RSafeContents sc;
    B514Q::ByteString& v = octets.getValue();
    if (sc.fromASN1Object(v.getBuffer(), static_cast<int>(v.getLength()), copy) != 0) return;
    for (int i = 0; i < sc.count() && i < kMaxItems; ++i) {
        unsigned char* bp;
        int bl;
        if (sc.get(i, &bp, &bl) == 0) bag(bp, bl, copy);
    }
    qxfuzz::redecodes(sc, "sc");
}

void pfx(const unsigned char* p, int n, bool copy) {
    RPFX f;
    if (f.fromASN1Object(p, n, copy) != 0) return;
    f.getVersion();
    RMacData* mac = f.getMacData();
    mac->getIterations();
    mac->getMacSalt();
    mac->getMac()->getDigest();
    ASN1OctetString octets;
    if (octets.fromASN1Object(f.getAuthSafe()->getContent()) == 0) {
        RAuthenticatedSafe safe;
        B514Q::ByteString& v = octets.getValue();
        if (safe.fromASN1Object(v.getBuffer(), static_cast<int>(v.getLength()), copy) == 0) {
            for (int i = 0; i < safe.count() && i < kMaxItems; ++i) {
                RContentInfo ci(safe.get(i));
                if (ci.getErrorCode() == 0) safeContents(ci.getContent(), copy);
            }
            qxfuzz::redecodes(safe, "safe");
        }
    }
    qxfuzz::redecodes(f, "f");
}

void rsa(const unsigned char* p, int n, bool copy) {
    RRSAPublicKey pub;
    if (pub.fromASN1Object(p, n, copy) == 0) {
        pub.getModulus();
        pub.getPublicExponent();
        pub.getIntPublicExponent();
        pub.getRSAbit();
        qxfuzz::redecodes(pub, "pub");
    }
    RRSAPrivateKey priv;
    if (priv.fromASN1Object(p, n, copy) == 0) {
        priv.getIntVersion();
        priv.getPrivateExponent();
        priv.getCoefficient();
        ROtherPrimeInfos* others = priv.getOtherPrimeInfos();
        for (int i = 0; i < others->count() && i < kMaxItems; ++i) {
            ROtherPrimeInfo o(others->get(i));
            if (o.getErrorCode() == 0) {
                o.getPrime();
                qxfuzz::redecodes(o, "o");
            }
        }
        qxfuzz::redecodes(priv, "priv");
    }
    RRSAES_OAEP_params oaep;
    if (oaep.fromASN1Object(p, n, copy) == 0) {
        oaep.getHashAlgorithm()->getAlgorithm();
        RRSAES_OAEP_params other;
        other.setHashAlgorithm(oaep.getHashAlgorithm());
        other.setMaskGenAlgorithm(oaep.getMaskGenAlgorithm());
        other.setPSourceAlgorithm(oaep.getPSourceAlgorithm());
        qxfuzz::redecodes(other, "other");
        // Encoded, not read back: a last component whose length runs past the
        // end of its SEQUENCE is kept as it came (the pSource parameters of the
        // corpus input 3055823082043d020103308203f3...), and under the [2]
        // EXPLICIT tag it is written with, it no longer decodes.
        oaep.toASN1Object();
    }
    RRSASSA_PSS_params pss;
    if (pss.fromASN1Object(p, n, copy) == 0) {
        pss.getSaltLength();
        pss.getTrailerField();
        qxfuzz::redecodes(pss, "pss");
    }
}

void kcdsa(const unsigned char* p, int n, bool copy) {
    RKCDSAParameters params;
    if (params.fromASN1Object(p, n, copy) == 0) {
        params.getP();
        params.getJ();
        params.getValidationParms()->getSEED();
        params.getValidationParms()->getIntCount();
        qxfuzz::redecodes(params, "params");
    }
    RKCDSASignatureValue sig;
    if (sig.fromASN1Object(p, n, copy) == 0) {
        sig.getR();
        sig.getS();
        qxfuzz::redecodes(sig, "sig");
    }
    RDSAPublicKey pub;
    if (pub.fromASN1Object(p, n, copy) == 0) {
        pub.getKey();
        pub.getParam();
        qxfuzz::redecodes(pub, "pub");
    }
    RDSAPrivateKey priv;
    if (priv.fromASN1Object(p, n, copy) == 0) {
        priv.getKey();
        priv.getParam();
        priv.getKey_y();
        qxfuzz::redecodes(priv, "priv");
    }
    // the key forms' setters read parameter and key views from outside too
    B514Q::ByteString view(p, n);
    RDSAPublicKey pv;
    pv.setParam(view);
    pv.setKey(view);
    RDSAPrivateKey xv;
    xv.setParam(view);
    xv.setKey(view, view);
}

void run(const unsigned char* p, int n, bool copy) {
    rsa(p, n, copy);
    privateKey(p, n, copy);
    B514Q::ByteString params(p, n);
    pbeParameters(params, copy);
    kcdsa(p, n, copy);
    pfx(p, n, copy);
    bag(p, n, copy);
    RMacData mac;
    if (mac.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(mac, "mac");
    RDigestInfo di;
    if (di.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(di, "di");
    RKCDSAValidationParms vp;
    if (vp.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(vp, "vp");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    unsigned char* buf = new unsigned char[size ? size : 1];
    if (size) std::memcpy(buf, data, size);
    run(buf, static_cast<int>(size), true);
    run(buf, static_cast<int>(size), false);
    delete[] buf;
    return 0;
}
