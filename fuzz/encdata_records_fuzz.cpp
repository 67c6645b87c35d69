// Decodes arbitrary bytes with the encrypted-content and KEK recipient records
// (other-key attribute, KEK identifier, KEK recipient info, encrypted content
// info, encrypted data, signed-and-enveloped data), by copy and by reference;
// reads every field, copies the parts into fresh records through the setters
// and re-encodes; what was written is decoded and written once more.
#include <cstdint>
#include <vector>

#include "RCertificateRevocationLists.h"
#include "RDigestAlgorithmIdentifiers.h"
#include "REncryptedContentInfo.h"
#include "REncryptedData.h"
#include "RExtendedCertificatesAndCertificates.h"
#include "RKEKIdentifier.h"
#include "RKEKRecipientInfo.h"
#include "ROtherKeyAttribute.h"
#include "RRecipientInfos.h"
#include "RSignedAndEnvelopedData.h"
#include "RSignerInfos.h"
#include "RoundTrip.h"

namespace {

const int kMaxElements = 16;

// A record that decoded reads back from its own encoding.
template <class R>
void roundTrip(R& rec) {
    qxfuzz::redecodes(rec, "record");
}

void otherKeyAttribute(ROtherKeyAttribute& o) {
    o.getKeyAttrId();
    o.getKeyAttr();
    o.getBitMask();
    ROtherKeyAttribute copy;
    B514Q::ByteString id = o.getKeyAttrId();
    if (o.getErrorCode() == 0) copy.setKeyAttrId(id);
    if (o.getBitMask() & 1) copy.setKeyAttr(o.getKeyAttr());
    qxfuzz::redecodes(copy, "copy");
    roundTrip(o);
}

void kekIdentifier(RKEKIdentifier& k) {
    k.getKeyIdentifier();
    long date = k.getDate();
    otherKeyAttribute(*k.getOther());
    RKEKIdentifier copy;
    copy.setKeyIdentifier(k.getKeyIdentifier());
    if (k.getBitMask() & 0x01) copy.setDate(date);
    if (k.getBitMask() & 0x02) copy.setOther(k.getOther());
    qxfuzz::redecodes(copy, "copy");
    roundTrip(k);
}

void kekRecipientInfo(const unsigned char* p, int n, bool copy) {
    RKEKRecipientInfo r;
    if (r.fromASN1Object(p, n, copy) != 0) return;
    long v = r.getVersion();
    kekIdentifier(*r.getKekid());
    r.getKeyEncryptionAlgorithm()->getAlgorithm();
    r.getKeyEncryptionAlgorithm()->getParameters();
    B514Q::ByteString key = r.getencryptedKey();
    RKEKRecipientInfo built;
    built.setVersion(v);
    built.setKekid(r.getKekid());
    built.setKeyEncryptionAlgorithm(r.getKeyEncryptionAlgorithm());
    built.setencryptedKey(key);
    qxfuzz::redecodes(built, "built");
    roundTrip(r);
}

void encryptedContentInfo(REncryptedContentInfo& e) {
    B514Q::ByteString type = e.getContentType();
    e.getContentEncryptionAlgorithm()->getAlgorithm();
    e.getContentEncryptionAlgorithm()->getParameters();
    B514Q::ByteString ct = e.getEncryptedContent();
    REncryptedContentInfo built;
    built.setContentType(type);
    built.setContentEncryptionAlgorithm(e.getContentEncryptionAlgorithm());
    if (e.getBitMask() & 1) built.setEncryptedContent(ct);
    qxfuzz::redecodes(built, "built");
    roundTrip(e);
}

void encryptedData(const unsigned char* p, int n, bool copy) {
    REncryptedData d;
    if (d.fromASN1Object(p, n, copy) != 0) return;
    long v = d.getVersion();
    encryptedContentInfo(*d.getEncryptedContentInfo());
    RAttributes* attrs = d.getUnprotectedAttrs();
    for (int i = 0; i < attrs->count() && i < kMaxElements; ++i) attrs->get(i);
    REncryptedData built;
    built.setVersion(static_cast<int>(v));
    built.setEncryptedContentInfo(d.getEncryptedContentInfo());
    if (d.getBitMask() & 1) built.setUnprotectedAttrs(attrs);
    qxfuzz::redecodes(built, "built");
    roundTrip(d);
}

void signedAndEnveloped(const unsigned char* p, int n, bool copy) {
    RSignedAndEnvelopedData s;
    if (s.fromASN1Object(p, n, copy) != 0) return;
    long v = s.getVersion();
    RRecipientInfos* ris = s.getRecipientInfos();
    for (int i = 0; i < ris->count() && i < kMaxElements; ++i) {
        unsigned char* e;
        int len;
        if (ris->get(i, &e, &len) == 0) kekRecipientInfo(e, len, copy);
    }
    encryptedContentInfo(*s.getEncryptContentInfo());
    RSignedAndEnvelopedData built;
    built.setVersion(static_cast<int>(v));
    built.setRecipientInfos(ris);
    built.setDigestAlgorithms(s.getDigestAlgorithms());
    built.setEncryptContentInfo(s.getEncryptContentInfo());
    if (s.getBitMask() & 0x01) built.setCertificates(s.getCertificates());
    if (s.getBitMask() & 0x02) built.setCrls(s.getCrls());
    built.setSignerInfos(s.getSignerInfos());
    qxfuzz::redecodes(built, "built");
    roundTrip(s);
}

void run(const unsigned char* p, int n, bool copy) {
    ROtherKeyAttribute o;
    if (o.fromASN1Object(p, n, copy) == 0) otherKeyAttribute(o);
    RKEKIdentifier k;
    if (k.fromASN1Object(p, n, copy) == 0) kekIdentifier(k);
    kekRecipientInfo(p, n, copy);
    REncryptedContentInfo e;
    if (e.fromASN1Object(p, n, copy) == 0) encryptedContentInfo(e);
    encryptedData(p, n, copy);
    signedAndEnveloped(p, n, copy);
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
