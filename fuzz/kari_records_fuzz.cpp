// Decodes arbitrary bytes with the key agreement recipient records (recipient
// info, originator choice and public key, wrapped keys and their identifiers,
// recipient key identifier), by copy and by reference, follows the nested
// alternatives, reads the fields, copies them through the setters and
// re-encodes what decoded.
#include <cstdint>
#include <cstring>
#include <vector>

#include "RIssuerAndSerialNumber.h"
#include "RKeyAgreeRecipientIdentifier.h"
#include "RKeyAgreeRecipientInfo.h"
#include "ROriginatorIdentifierOrKey.h"
#include "ROriginatorPublicKey.h"
#include "ROtherKeyAttribute.h"
#include "RRecipientEncryptedKey.h"
#include "RRecipientEncryptedKeys.h"
#include "RRecipientKeyIdentifier.h"
#include "RoundTrip.h"

namespace {

const int kMaxElements = 16;

// A stored alternative read as a plain SEQUENCE (first octet 30), as a
// caller does with an IMPLICIT-tagged one.
B514Q::ByteString asSequence(B514Q::ByteString& stored) {
    B514Q::ByteString copy = stored;
    if (copy.getLength() > 0) copy.setAt(0, 0x30);
    return copy;
}

void publicKey(const unsigned char* p, int n, bool copy) {
    ROriginatorPublicKey k;
    if (k.fromASN1Object(p, n, copy) != 0) return;
    k.getAlgorithm()->getAlgorithm();
    k.getPublicKey();
    qxfuzz::redecodes(k, "k");
    ROriginatorPublicKey other;
    other.setAlgorithm(k.getAlgorithm());
    B514Q::ByteString bits = k.getPublicKey();
    other.setPublicKey(bits);
    qxfuzz::redecodes(other, "other");
}

void recipientKeyIdentifier(const unsigned char* p, int n, bool copy) {
    RRecipientKeyIdentifier r;
    if (r.fromASN1Object(p, n, copy) != 0) return;
    r.getSubjectKeyIdentifier();
    long t = 0;
    if (r.getDate(&t) == 0) r.setDate(t);
    ROtherKeyAttribute* other = r.getOther();
    other->getKeyAttrId();
    other->getKeyAttr();
    qxfuzz::redecodes(r, "r");
    RRecipientKeyIdentifier again;
    B514Q::ByteString id = r.getSubjectKeyIdentifier();
    again.setSubjectKeyIdentifier(id);
    if (r.getBitMask() & 0x02) again.setOther(r.getOther());
    qxfuzz::redecodes(again, "again");
}

void originator(ROriginatorIdentifierOrKey& o, bool copy) {
    B514Q::ByteString stored = o.getOriginatorPublicKey();
    publicKey(stored.getBuffer(), static_cast<int>(stored.getLength()), copy);
    B514Q::ByteString seq = asSequence(stored);
    publicKey(seq.getBuffer(), static_cast<int>(seq.getLength()), copy);
    RIssuerAndSerialNumber ias;
    if (ias.fromASN1Object(o.getIssuerAndSerialNumber()) == 0) {
        ias.getSerialNumber(false);
        ROriginatorIdentifierOrKey again;
        again.setIssuerAndSerialNumber(&ias);
        qxfuzz::redecodes(again, "again");
    }
    ROriginatorPublicKey key;
    if (key.fromASN1Object(seq) == 0) {
        ROriginatorIdentifierOrKey again;
        again.setOriginatorPublicKey(&key);
        qxfuzz::redecodes(again, "again");
    }
    o.getSubjectKeyIdentifier();
    qxfuzz::redecodes(o, "o");
}

void rid(RKeyAgreeRecipientIdentifier& r, bool copy) {
    B514Q::ByteString stored = r.getRecipientKeyIdentifier();
    recipientKeyIdentifier(stored.getBuffer(), static_cast<int>(stored.getLength()), copy);
    RRecipientKeyIdentifier rkid;
    if (rkid.fromASN1Object(stored) == 0) {
        RKeyAgreeRecipientIdentifier again;
        again.setRecipientKeyIdentifier(&rkid);
        qxfuzz::redecodes(again, "again");
    }
    RIssuerAndSerialNumber ias;
    if (ias.fromASN1Object(r.getIssuerAndSerialNumber()) == 0) {
        RKeyAgreeRecipientIdentifier again;
        again.setIssuerAndSerialNumber(&ias);
        qxfuzz::redecodes(again, "again");
    }
    qxfuzz::redecodes(r, "r");
}

void encryptedKey(const unsigned char* p, int n, bool copy) {
    RRecipientEncryptedKey k;
    if (k.fromASN1Object(p, n, copy) != 0) return;
    rid(*k.getRid(), copy);
    k.getEncryptedKey();
    qxfuzz::redecodes(k, "k");
    RRecipientEncryptedKey other;
    other.setRid(k.getRid());
    B514Q::ByteString wrapped = k.getEncryptedKey();
    other.setEncryptedKey(wrapped);
    qxfuzz::redecodes(other, "other");
}

void keys(RRecipientEncryptedKeys& list, bool copy) {
    for (int i = 0; i < list.count() && i < kMaxElements; ++i) {
        unsigned char* q;
        int m;
        if (list.get(i, &q, &m) == 0) encryptedKey(q, m, copy);
    }
    list.get(list.count());
    qxfuzz::redecodes(list, "list");
}

void recipientInfo(const unsigned char* p, int n, bool copy) {
    RKeyAgreeRecipientInfo kari;
    if (kari.fromASN1Object(p, n, copy) != 0) return;
    kari.getVersion();
    originator(*kari.getOriginator(), copy);
    kari.getUserKeyingMaterial();
    kari.getKeyEncryptionAlgorithm()->getAlgorithm();
    keys(*kari.getRecipientEncryptedKeys(), copy);
    qxfuzz::redecodes(kari, "kari");
    // Copies into a fresh record through the setters, as a message builder would.
    RKeyAgreeRecipientInfo other;
    long v = kari.getVersion();
    other.setVersion(v);
    other.setOriginator(kari.getOriginator());
    if (kari.getBitMask() & 0x01) {
        B514Q::ByteString ukm = kari.getUserKeyingMaterial();
        other.setUserKeyingMaterial(ukm);
    }
    other.setKeyEncryptionAlgorithm(kari.getKeyEncryptionAlgorithm());
    other.setRecipientEncryptedKeys(kari.getRecipientEncryptedKeys());
    qxfuzz::redecodes(other, "other");
}

void run(const unsigned char* p, int n, bool copy) {
    recipientInfo(p, n, copy);
    ROriginatorIdentifierOrKey o;
    if (o.fromASN1Object(p, n, copy) == 0) originator(o, copy);
    publicKey(p, n, copy);
    RRecipientEncryptedKeys list;
    if (list.fromASN1Object(p, n, copy) == 0) keys(list, copy);
    encryptedKey(p, n, copy);
    RKeyAgreeRecipientIdentifier r;
    if (r.fromASN1Object(p, n, copy) == 0) rid(r, copy);
    recipientKeyIdentifier(p, n, copy);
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
