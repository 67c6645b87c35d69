/*
 * Computes or checks the protection value of a CMP message. Both public calls end in run, which
 * has protectedPart encode the header and body and read the protectionAlg OID, then takes the MAC
 * or the signature branch; the MAC branch gets its key from macKey. The message carries the state:
 * its header and body must be complete beforehand, because a later change to either alters the
 * protected bytes. Failure codes from the helpers pass through run unchanged.
 */
#include "PPKIProtection.h"

#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PPKIHeader.h"
#include "PPrivateKey.h"
#include "PPublicKey.h"
#include "QXHash.h"
#include "QXMac.h"
#include "RAlgorithmIdentifier.h"
#include "RPBMParameter.h"
#include "RPKIMessage.h"
#include "RProtectedPart.h"

using B514Q::ByteString;

namespace {

// Apply when the protectionAlg has no parameters; kMacKeyLength holds with parameters too.
const int kSHA1 = 1011;
const int kDesMac = 5010;
const int kDefaultCount = 2;
const long kMacKeyLength = 8;

}  // namespace

PPKIProtection::PPKIProtection() { m_pszClassName = "PPKIProtection"; }

PPKIProtection::~PPKIProtection() {}

// Returns 1 for a null message or a refused header, 2 for the body, 3 for the encoding and 4 for
// the algorithm. The outputs are assigned before they are checked, so they count only when 0 is
// returned.
int PPKIProtection::protectedPart(RPKIMessage* message, ByteString* der, ByteString* oid) {
    if (!message) return fail("protectedPart", 1, "The message is null.");
    RProtectedPart part;
    if (part.setHeader(message->getHeader()) != 0) return fail("protectedPart", 1, part.getErrorInfo());
    if (part.setBody(message->getBody()) != 0) return fail("protectedPart", 2, part.getErrorInfo());
    *der = part.toASN1Object();
    if (part.getErrorCode() != 0 || der->getLength() == 0) return fail("protectedPart", 3, part.getErrorInfo());
    RAlgorithmIdentifier* alg = message->getHeader()->getProtectionAlg();
    *oid = alg->getAlgorithm();
    if (alg->getErrorCode() != 0 || oid->getLength() == 0) return fail("pProtectionAlg", 4, alg->getErrorInfo());
    return 0;
}

// The defaults are loaded first and replaced as a group when parameters are present. Example with
// the defaults: SHA-1 over salt and secret, count 2, gives 20 bytes, of which the first 8 become
// the key.
int PPKIProtection::macKey(RPKIMessage* message, ByteString& secret, ByteString* key, int* macAlg) {
    ByteString salt(PPKIHeader::kBuiltInSalt);
    int owf = kSHA1;
    long count = kDefaultCount;
    *macAlg = kDesMac;
    ByteString& params = message->getHeader()->getProtectionAlg()->getParameters();
    if (params.getLength() != 0) {
        RPBMParameter pbm;
        if (pbm.fromASN1Object(params) != 0) return fail("pbmParam", 5, pbm.getErrorInfo());
        count = pbm.getIterationCount();
        // Checked before any hashing, so a received header can't demand unbounded work, and the
        // later cast of count to int can't lose bits.
        if (count < 1 || count > kMaxIterationCount) return fail("pbmParam", 5, "The iterationCount is out of range.");
        salt = pbm.getSalt();
        PAlgorithmUtil algUtil;
        int mode = 0;
        ByteString owfOid = pbm.getOWF()->getAlgorithm();
        if (algUtil.oid2code(owfOid, &owf, &mode, 0) != 0) return fail("algUtil", 6, algUtil.getErrorInfo());
        ByteString macOid = pbm.getMAC()->getAlgorithm();
        if (algUtil.oid2code(macOid, macAlg, &mode, 0) != 0) return fail("algUtil", 7, algUtil.getErrorInfo());
    }
    // Salt first, secret second.
    ByteString x = salt;
    x += secret;
    QXHash hash;
    ByteString digest;
    const int rc = hash.DigestData(owf, x, &digest, static_cast<int>(count));
    // x contains the secret, so it is erased before rc is looked at; success and failure both pass
    // through here.
    x.erase();
    // A digest under 8 bytes would make the setBuffer call below read past its end.
    if (rc != 0 || digest.getLength() < kMacKeyLength) {
        digest.erase();
        return fail("hash.DigestData()", 8, hash.getErrorInfo());
    }
    key->setBuffer(digest.getBuffer(), kMacKeyLength);
    digest.erase();
    return 0;
}

// Codes 1 to 4 come from protectedPart and 5 to 8 from macKey. Generating adds 9 MAC, 10 no hash
// algorithm, 11 signing; verifying adds 9 protection missing, 10 MAC, 11 no hash algorithm, 12
// signature. The same number can therefore mean different things in the two directions.
int PPKIProtection::run(bool generate, RPKIMessage* message, ByteString& secretOrKey, ByteString* signerCert) {
    ByteString data, oid;
    int rc = protectedPart(message, &data, &oid);
    if (rc != 0) return rc;

    // Any other OID is taken for a signature algorithm and is resolved by getHashAlgFromSignAlg
    // below.
    if (oid == qx::oid::kPasswordBasedMac) {
        ByteString key;
        int macAlg = 0;
        rc = macKey(message, secretOrKey, &key, &macAlg);
        if (rc != 0) return rc;
        QXMac mac;
        if (generate) {
            ByteString value;
            rc = mac.GenerateMAC(macAlg, key, data, &value);
            // The key is erased before rc is tested, so the error return doesn't skip it.
            key.erase();
            if (rc != 0) return fail("mac.GenerateMAC()", 9, mac.getErrorInfo());
            message->setProtection(value);
            return 0;
        }
        ByteString protection = message->getProtection();
        if (message->getErrorCode() != 0 || protection.getLength() == 0) {
            key.erase();
            return fail("pPKIMessage", 9, message->getErrorInfo());
        }
        rc = mac.VerifyMAC(macAlg, key, data, protection);
        key.erase();
        if (rc != 0) return fail("mac", 10, mac.getErrorInfo());
        return 0;
    }

    PAlgorithmUtil algUtil;
    int hashAlg = 0;
    const int noHash = generate ? 10 : 11;
    if (algUtil.getHashAlgFromSignAlg(message->getHeader()->getProtectionAlg(), &hashAlg) != 0) {
        return fail("algUtil", noHash, algUtil.getErrorInfo());
    }
    if (generate) {
        PPrivateKey privateKey;
        ByteString signature;
        // An empty certificate is passed on as null, and the flag after it in the call follows the
        // same test.
        ByteString* cert = signerCert && signerCert->getLength() != 0 ? signerCert : nullptr;
        if (privateKey.genSignature(secretOrKey, hashAlg, data, &signature, cert, cert != nullptr, 0) != 0) {
            return fail("privateKey", 11, privateKey.getErrorInfo());
        }
        message->setProtection(signature);
        return 0;
    }
    ByteString protection = message->getProtection();
    if (message->getErrorCode() != 0 || protection.getLength() == 0) {
        return fail("pPKIMessage", 9, message->getErrorInfo());
    }
    PPublicKey publicKey;
    if (publicKey.verifySignature(secretOrKey, data, protection, hashAlg, 0) != 0) {
        return fail("publicKey", 12, publicKey.getErrorInfo());
    }
    return 0;
}

int PPKIProtection::genPKIProtection(RPKIMessage* message, ByteString& secretOrKey, ByteString& signerCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "genPKIProtection");
    return run(true, message, secretOrKey, &signerCert);
}

// The null signerCert is fine here, since run reads it only when generating.
int PPKIProtection::verifyPKIProtection(RPKIMessage* message, ByteString& secretOrKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "verifyPKIProtection");
    return run(false, message, secretOrKey, nullptr);
}
