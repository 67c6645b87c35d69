// Decodes arbitrary bytes with the enveloped-data records (enveloped data,
// originator info, recipient infos, the recipient info and recipient
// identifier choices, key transport recipient info), by copy and by
// reference, also as the content of a ContentInfo; reads every field, copies
// the parts into fresh records through the setters and re-encodes; what was
// written is decoded and written once more.
#include <cstdint>
#include <vector>

#include "ASN1OctetString.h"
#include "RContentInfo.h"
#include "REnvelopedData.h"
#include "RKeyTransRecipientInfo.h"
#include "ROriginatorInfo.h"
#include "RRecipientIdentifier.h"
#include "RRecipientInfo.h"
#include "RRecipientInfos.h"
#include "RoundTrip.h"

namespace {

const int kMaxElements = 16;

// A record that decoded reads back from its own encoding (the implicit form
// of a record read as a bare SET is read back as one).
template <class R>
void roundTrip(R& rec, bool implicitType = false) {
    if (implicitType)
        qxfuzz::redecodes(rec, "record", [](R& r) { r.setImplicitType(); });
    else
        qxfuzz::redecodes(rec, "record");
}

void recipientIdentifier(RRecipientIdentifier& rid) {
    RRecipientIdentifier built;
    if (rid.getBitMask() == RRecipientIdentifier::CHOICE_ISSUER_AND_SERIAL) {
        RIssuerAndSerialNumber ias;
        if (ias.fromASN1Object(rid.getIssuerAndSerialNumber()) == 0) {
            ias.getSerialNumber(false);
            ias.getIntSerialNumber();
            built.setIssuerAndSerialNumber(&ias);
        }
    } else if (rid.getBitMask() == RRecipientIdentifier::CHOICE_SUBJECT_KEY_ID) {
        ASN1OctetString oct;
        if (oct.fromASN1Object(rid.getSubjectKeyIdentifier()) == 0) {
            B514Q::ByteString ski = oct.getValue();
            built.setSubjectKeyIdentifier(ski);
        }
    }
    qxfuzz::redecodes(built, "built");
    roundTrip(rid);
}

void keyTrans(const unsigned char* p, int n, bool copy) {
    RKeyTransRecipientInfo k;
    if (k.fromASN1Object(p, n, copy) != 0) return;
    long v = k.getVersion();
    recipientIdentifier(*k.getRid());
    k.getKeyEncryptionAlgorithm()->getAlgorithm();
    k.getKeyEncryptionAlgorithm()->getParameters();
    B514Q::ByteString key = k.getEncryptedKey();
    RKeyTransRecipientInfo built;
    built.setVersion(v);
    built.setRid(k.getRid());
    built.setKeyEncryptionAlgorithm(k.getKeyEncryptionAlgorithm());
    built.setEncryptedKey(key);
    RRecipientInfo ri;
    ri.setKeyTransRecipientInfo(&built);
    qxfuzz::redecodes(ri, "ri");
    roundTrip(k);
}

void recipientInfo(const unsigned char* p, int n, bool copy) {
    RRecipientInfo ri;
    if (ri.fromASN1Object(p, n, copy) != 0) return;
    B514Q::ByteString& alt = ri.getKeyTransRecipientInfo();
    RRecipientInfo built;
    switch (ri.getBitMask()) {
        case RRecipientInfo::CHOICE_KTRI:
            keyTrans(alt.getBuffer(), static_cast<int>(alt.getLength()), true);
            break;
        case RRecipientInfo::CHOICE_KARI: {
            RKeyAgreeRecipientInfo kari;
            if (kari.fromASN1Object(alt) == 0) built.setKeyAgreeRecipientInfo(&kari);
            break;
        }
        case RRecipientInfo::CHOICE_KEKRI: {
            RKEKRecipientInfo kek;
            if (kek.fromASN1Object(alt) == 0) built.setKEKRecipientInfo(&kek);
            break;
        }
        default:
            break;
    }
    qxfuzz::redecodes(built, "built");
    roundTrip(ri);
}

void recipientInfos(RRecipientInfos& list, bool copy) {
    RRecipientInfos built;
    for (int i = 0; i < list.count() && i < kMaxElements; ++i) {
        unsigned char* e = nullptr;
        int len = 0;
        if (list.get(i, &e, &len) != 0) continue;
        recipientInfo(e, len, copy);
        RRecipientInfo ri(list.get(i));
        if (ri.getErrorCode() == 0) built.addRecipientInfo(&ri);
    }
    list.get(list.count());
    qxfuzz::redecodes(built, "built");
    roundTrip(list);
}

void originatorInfo(ROriginatorInfo& oi) {
    RCertificateSet* certs = oi.getCerts();
    for (int i = 0; i < certs->count() && i < kMaxElements; ++i) certs->get(i);
    RCertificateRevocationLists* crls = oi.getCrls();
    for (int i = 0; i < crls->count() && i < kMaxElements; ++i) crls->get(i);
    ROriginatorInfo built;
    if (oi.getBitMask() & 0x01) built.setCerts(certs);
    if (oi.getBitMask() & 0x02) built.setCrls(crls);
    B514Q::ByteString enc = built.toASN1Object();
    if (built.getErrorCode() == 0) {
        ROriginatorInfo again;
        again.setImplicitType();
        if (again.fromASN1Object(enc) == 0)
            qxfuzz::redecodes(again, "again", [](ROriginatorInfo& r) { r.setImplicitType(); });
    }
}

void envelopedData(const unsigned char* p, int n, bool copy) {
    REnvelopedData env;
    if (env.fromASN1Object(p, n, copy) != 0) return;
    long v = env.getVersion();
    if (env.getBitMask() & 0x01) originatorInfo(*env.getOriginatorInfo());
    recipientInfos(*env.getRecipientInfos(), copy);
    REncryptedContentInfo* eci = env.getEncryptedContentInfo();
    eci->getContentType();
    eci->getContentEncryptionAlgorithm()->getParameters();
    eci->getEncryptedContent();
    RAttributes* attrs = env.getUnprotectedAttrs();
    for (int i = 0; i < attrs->count() && i < kMaxElements; ++i) attrs->get(i);
    REnvelopedData built;
    built.setVersion(v);
    if (env.getBitMask() & 0x01) built.setOriginatorInfo(env.getOriginatorInfo());
    built.setRecipientInfos(env.getRecipientInfos());
    built.setEncryptedContentInfo(eci);
    if (env.getBitMask() & 0x02) built.setUnprotectedAttrs(attrs);
    qxfuzz::redecodes(built, "built");
    roundTrip(env);
}

void run(const unsigned char* p, int n, bool copy) {
    envelopedData(p, n, copy);
    RRecipientInfos list;
    if (list.fromASN1Object(p, n, copy) == 0) recipientInfos(list, copy);
    recipientInfo(p, n, copy);
    keyTrans(p, n, copy);
    RRecipientIdentifier rid;
    if (rid.fromASN1Object(p, n, copy) == 0) recipientIdentifier(rid);
    for (bool implicitType : {false, true}) {
        ROriginatorInfo oi;
        if (implicitType) oi.setImplicitType();
        if (oi.fromASN1Object(p, n, copy) == 0) {
            originatorInfo(oi);
            roundTrip(oi, implicitType);
        }
    }
    RContentInfo ci;
    if (ci.fromASN1Object(p, n, copy) == 0) {
        B514Q::ByteString& content = ci.getContent();
        envelopedData(content.getBuffer(), static_cast<int>(content.getLength()), copy);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // Exact-size copies, so a read past the input is caught.
    std::vector<unsigned char> a(data, data + size);
    run(a.data(), static_cast<int>(a.size()), true);
    std::vector<unsigned char> b(data, data + size);
    run(b.data(), static_cast<int>(b.size()), false);
    return 0;
}
