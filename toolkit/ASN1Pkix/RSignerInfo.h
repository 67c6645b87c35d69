// SignerInfo (also the PKCS#7 version 1.5 form, same fields and tags). The
// signed attributes are kept as received: each attribute TLV unchanged, in
// received order, with the [0] IMPLICIT tagging they were read with, so that
// their encoding reproduces the bytes the signature was computed over.
#pragma once
#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "RAlgorithmIdentifier.h"
#include "RAttributes.h"
#include "RSignerIdentifier.h"
#include "SETCodeBase.h"

class RSignerInfo : public SETCodeBase {
public:
    RSignerInfo();
    explicit RSignerInfo(B514Q::ByteString& encoding);
    ~RSignerInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // Bit 0x01 signedAttrs, bit 0x02 unsignedAttrs.
    unsigned char getBitMask() const { return m_ucBitMask; }

    // The version; -1 with error code 1 when it needs more than 4 octets.
    long getVersion();
    // 0 to 4 only.
    int setVersion(long version);
    RSignerIdentifier* getSid() { return &m_sid; }
    int setSid(RSignerIdentifier* sid);
    RAlgorithmIdentifier* getDigestAlgorithm() { return &m_digestAlgorithm; }
    int setDigestAlgorithm(RAlgorithmIdentifier* algorithm);
    RAttributes* getSignedAttres() { return &m_signedAttrs; }
    // Takes an attribute list, untagged or tagged [0]/[1] IMPLICIT (as the
    // getters of another signer info hand it out); the member is tagged [0].
    int setSignedAttres(RAttributes* attributes);
    RAlgorithmIdentifier* getSignatureAlgorithm() { return &m_signatureAlgorithm; }
    int setSignatureAlgorithm(RAlgorithmIdentifier* algorithm);
    B514Q::ByteString& getSignature();
    int setSignature(B514Q::ByteString& signature);
    RAttributes* getUnsignedAttrs() { return &m_unsignedAttrs; }
    int setUnsignedAttrs(RAttributes* attributes);

    // The bytes a signature over the signed attributes covers: their SET
    // encoding (identifier 0x31, DER length, the attribute TLVs as received
    // or added, in that order). Error code 1 and an empty result when the
    // signer info has no signed attributes.
    B514Q::ByteString& getSignedAttrsDigestInput();

private:
    static const qx::RecordLayout& layout();
    static const qx::RecordLayout& layoutWithoutSignedAttrs();
    int copyAttributes(const char* func, RAttributes* arg, RAttributes& member, const char* label, int tagNo,
                       unsigned char bit);

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    RSignerIdentifier m_sid;
    RAlgorithmIdentifier m_digestAlgorithm;
    RAttributes m_signedAttrs;
    RAlgorithmIdentifier m_signatureAlgorithm;
    ASN1OctetString m_signature;
    RAttributes m_unsignedAttrs;
};
