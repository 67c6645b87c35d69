/*
 * Joins the CMP message records to the session: it encodes outgoing messages and their protected
 * part, checks the nonces of an answer, and brings a CA's certificates and keys into the form the
 * session keeps. The methods are static and hold no state; what lasts between calls lives in the
 * PCMPCodeBase passed in, namely the recipient nonce, the KM certificate and the symmetric key.
 * Failures come back as a small code, mostly with a text the caller can chain.
 */
#include "PCMPUtil.h"

#include <cstdio>

#include "ASN1ObjectIdentifier.h"
#include "DerCursor.h"
#include "PCMPCodeBase.h"
#include "PCryptUtil.h"
#include "RCertOrEncCert.h"
#include "RCertificate.h"
#include "REncryptedValue.h"
#include "RPKIHeader.h"
#include "RPKIMessage.h"
#include "RProtectedPart.h"
#include "RAlgorithmIdentifier.h"
#include "RPrivateKeyInfo.h"
#include "RPKIBody.h"
#include "RPKIFreeText.h"
#include "ObjectIdentifiers.h"

using B514Q::ByteString;

int PCMPUtil::protectedPart(RPKIMessage* message, ByteString* out, ByteString* inner) {
    out->empty();
    RProtectedPart part;
    // A null message shares code 2 with a header failure; setHeader is then never called, so
    // *inner takes only what the fresh record holds.
    if (!message || part.setHeader(message->getHeader()) != 0) {
        *inner = part.getErrorInfo();
        return 2;
    }
    if (part.setBody(message->getBody()) != 0) {
        *inner = part.getErrorInfo();
        return 3;
    }
    *out = part.toASN1Object();
    // toASN1Object returns bytes and no status, so the error code and the length are both tested;
    // clearing *out keeps a partial encoding from being protected as if it were whole.
    if (part.getErrorCode() != 0 || out->getLength() == 0) {
        out->empty();
        *inner = part.getErrorInfo();
        return 4;
    }
    return 0;
}

int PCMPUtil::encodeMessage(RPKIMessage* message, ByteString* out, ByteString* inner) {
    out->empty();
    if (!message) {
        *inner = "No message has been built.";
        return 1;
    }
    *out = message->toASN1Object();
    if (message->getErrorCode() != 0 || out->getLength() == 0) {
        out->empty();
        *inner = message->getErrorInfo();
        return 1;
    }
    return 0;
}

int PCMPUtil::checkAnswerNonces(RPKIHeader* header, PCMPCodeBase* session, const char** text) {
    // Presence is tested through the header's bit mask before the value is read, so that a missing
    // nonce (3, 5) and a different one (2, 4) stay distinct results.
    if (!(header->getBitMask() & 0x0020)) {
        *text = "The SenderNonce does not exist.";
        return 3;
    }
    ByteString senderNonce = header->getSenderNonce();
    // The first answer fixes the CA's nonce, and later answers are compared with it. The store
    // comes ahead of the recipNonce tests, so the value stays held even when those return 4 or 5.
    if (session->m_bsRecipNonce.getLength() == 0) {
        session->m_bsRecipNonce = senderNonce;
    } else if (senderNonce != session->m_bsRecipNonce) {
        *text = "The SenderNonce is different from SenderNonce correspondeing genp message.";
        return 2;
    }
    if (!(header->getBitMask() & 0x0040)) {
        *text = "The RecipNonce does not exist.";
        return 5;
    }
    if (header->getRecipNonce() != session->m_bsSenderNonce) {
        *text = "The RecipNonce is different from SenderNonce correspondeing ir(kur) message.";
        return 4;
    }
    return 0;
}

int PCMPUtil::storeKmCertificate(RCertOrEncCert* certOrEncCert, PCMPCodeBase* session, int symAlg, int mode,
                                 ByteString* inner) {
    if (certOrEncCert->getBitMask() == RCertOrEncCert::CHOICE_CERTIFICATE) {
        // The record was read inside the choice's context tag and encodes with it; untagged strips
        // that, so the session holds a bare Certificate.
        ByteString cert = untagged(certOrEncCert->getCertificate()->toASN1Object());
        if (certOrEncCert->getCertificate()->getErrorCode() != 0 || cert.getLength() == 0) {
            *inner = certOrEncCert->getCertificate()->getErrorInfo();
            return 1;
        }
        session->m_bsKmCert = cert;
        return 0;
    }
    if (certOrEncCert->getBitMask() != RCertOrEncCert::CHOICE_ENCRYPTED_CERT) {
        *inner = "Certificate for key menagememt dose not exist.";
        return 4;
    }
    ByteString encCert = certOrEncCert->getEncryptedCert()->toASN1Object();
    if (certOrEncCert->getEncryptedCert()->getErrorCode() != 0 || encCert.getLength() == 0) {
        *inner = certOrEncCert->getEncryptedCert()->getErrorInfo();
        return 2;
    }
    ByteString kmKey, cert, symmKey;
    // The getter decrypts the stored key into kmKey, and wiping that plain copy is the caller's
    // duty. Code 3 covers this step as well as the decryption below.
    if (session->getKmPrivateKeyInfo(&kmKey) != 0) {
        *inner = session->getErrorInfo();
        return 3;
    }
    PCryptUtil cryptUtil;
    const int rc = cryptUtil.decryptEncryptedValue(symAlg, mode, kmKey, encCert, &cert, &symmKey);
    // Erased before rc is looked at, so the success and the failure path both leave no plain key
    // here.
    kmKey.erase();
    if (rc != 0) {
        *inner = cryptUtil.getErrorInfo();
        return 3;
    }
    // The session is written only after decryption has succeeded; a failure leaves its earlier
    // certificate and symmetric key in place.
    session->m_bsKmCert = cert;
    session->m_bsSymmetricKey = symmKey;
    symmKey.erase();
    return 0;
}

int PCMPUtil::bodyContent(RPKIBody* body, ByteString* out) {
    out->empty();
    if (!body || body->getBitMask() == RPKIBody::CHOICE_NONE) return 1;
    ByteString& all = body->toASN1Object();
    if (body->getErrorCode() != 0 || all.getLength() == 0) return 1;
    // The cursor and e point into the body's own encoding, so the content is taken while the body
    // still exists. For A1 03 02 01 05 the result is 02 01 05.
    qx::DerCursor in(all.getBuffer(), all.getLength());
    qx::DerElement e;
    if (!in.next(&e) || !e.constructed()) return 1;
    out->setBuffer(e.content, e.contentLength);
    return 0;
}

// Strips one wrapper only if it is constructed, context-specific, spans the whole input and holds
// exactly one element: A0 05 30 03 02 01 05 becomes 30 03 02 01 05, while 30 03 02 01 05 comes
// back as it is. An implicit tag over a single element looks the same, so use it only where the
// tag is known to be explicit.
ByteString PCMPUtil::untagged(const ByteString& der) {
    qx::DerCursor in(der.getBuffer(), der.getLength());
    qx::DerElement e;
    if (!in.next(&e) || e.tagClass() != 0x80 || !e.constructed() || !in.atEnd()) return der;
    qx::DerCursor inner(e.content, e.contentLength);
    qx::DerElement only;
    if (!inner.next(&only) || !inner.atEnd()) return der;
    return ByteString(only.tlv, only.tlvLength);
}

void PCMPUtil::appendFreeTexts(RPKIFreeText* text, ByteString* out) {
    if (!text) return;
    const int n = text->count();
    for (int i = 0; i < n; ++i) {
        ByteString piece = text->getUTF8String(i, false);
        // A text that cannot be read is skipped and the others are still joined, with no separator
        // between them.
        if (text->getErrorCode() == 0) *out += piece;
    }
}

ByteString PCMPUtil::lowerHex(const ByteString& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    ByteString hex;
    const unsigned char* p = bytes.getBuffer();
    for (long i = 0; i < bytes.getLength(); ++i) {
        // High half first: 0x3c gives index 3, then 12, hence "3c".
        hex += kDigits[p[i] >> 4];
        hex += kDigits[p[i] & 0x0f];
    }
    return hex;
}

int PCMPUtil::wrapPrivateKey(ByteString& plain, ByteString& algName, int curve, ByteString* out, ByteString* text) {
    out->empty();
    text->empty();
    {
        RPrivateKeyInfo existing;
        // Decoding serves as the test for a finished PrivateKeyInfo. When it succeeds, algName and
        // curve are not looked at, so even an unknown name is accepted.
        if (existing.fromASN1Object(plain.getBuffer(), static_cast<int>(plain.getLength()), true) == 0) {
            *out = plain;
            return 0;
        }
    }
    RAlgorithmIdentifier algorithm;
    if (algName == "RSA") {
        if (algorithm.setAlgorithm(qx::oid::kRsaEncryption, true) != 0) {
            *text = algorithm.getErrorInfo();
            return 25;
        }
        // rsaEncryption carries NULL parameters.
        static const unsigned char kNull[] = {0x05, 0x00};
        // The length is given explicitly because the second byte is zero and would end a C string.
        ByteString null(kNull, 2);
        algorithm.setParameters(null);
    } else if (algName == "ECDH") {
        const char* curveOid = curve == 3   ? qx::oid::kSect163k1
                               : curve == 5 ? qx::oid::kC2pnb163v1
                               : curve == 7 ? qx::oid::kSecp160r1
                                            : nullptr;
        if (!curveOid) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "m_pCMPCodeBase->m_nAlgInfo(%d) is unknown Curve Number.", curve);
            *text = buf;
            return 21;
        }
        ASN1ObjectIdentifier asnOid;
        if (asnOid.setOID(curveOid) != 0) {
            *text = asnOid.getErrorInfo();
            return 22;
        }
        ByteString params = asnOid.toASN1Object();
        if (asnOid.getErrorCode() != 0 || params.getLength() == 0) {
            *text = asnOid.getErrorInfo();
            return 23;
        }
        if (algorithm.setAlgorithm(qx::oid::kEcPublicKey, true) != 0) {
            *text = algorithm.getErrorInfo();
            return 25;
        }
        algorithm.setParameters(params);
    } else {
        char buf[160];
        // The name is cut at 80 characters; with 54 characters of fixed text and the terminator
        // the message needs at most 135 of the 160 bytes.
        std::snprintf(buf, sizeof buf, "m_pCMPCodeBase->m_bsAlgName(%.80s) is unknown Curve Number.",
                      static_cast<char*>(algName));
        *text = buf;
        return 24;
    }
    RPrivateKeyInfo info;
    if (info.setVersion(0) != 0 || info.setPrivateKeyAlgorithm(&algorithm) != 0) {
        *text = info.getErrorInfo();
        return 25;
    }
    if (info.setPrivateKey(plain) != 0) {
        *text = info.getErrorInfo();
        return 26;
    }
    *out = info.toASN1Object();
    if (info.getErrorCode() != 0 || out->getLength() == 0) {
        // By now the encoding may contain private key bytes, hence erase here where the start of
        // the method uses empty.
        out->erase();
        *text = info.getErrorInfo();
        return 27;
    }
    return 0;
}
