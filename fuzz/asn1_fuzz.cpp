// Decodes arbitrary bytes with the ASN.1 value classes, by copy and by
// reference, walks into constructed elements and re-encodes what decoded.
#include <cstdint>
#include <cstring>

#include "ASN1BitString.h"
#include "ASN1Boolean.h"
#include "ASN1Integer.h"
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "ASN1Set.h"
#include "SequenceOf.h"
#include "SETCodeBase.h"

namespace {

void walk(const unsigned char* p, int n, bool copy, int depth) {
    if (depth > 12) return;
    ASN1Sequence seq;
    if (seq.fromASN1Object(p, n, copy) == 0) {
        for (int i = 0; i < seq.getComponentCount(); ++i) {
            unsigned char* cp = nullptr;
            int cl = 0;
            if (seq.getComponent(i, &cp, &cl) == 0) walk(cp, cl, copy, depth + 1);
            seq.getTag(i);
            seq.getOptionNo(i);
        }
        seq.getOptionComponent(0);
        seq.toASN1Object();
    }
    ASN1Sequence imp;
    imp.setImplicitType();
    if (imp.fromASN1Object(p, n, copy) == 0) imp.toASN1Object();

    ASN1Object any;
    if (any.fromASN1Object(p, n, copy) == 0) {
        any.getValue();
        if (any.getTag() == 0xFF) any.setTag(4);
        any.toASN1Object();
    }
    ASN1Integer i;
    if (i.fromASN1Object(p, n, copy) == 0) {
        i.getInteger();
        B514Q::ByteString big;
        i.getBigInteger(big, false);
        i.toASN1Object();
    }
    ASN1BitString b;
    if (b.fromASN1Object(p, n, copy) == 0) {
        int unused = 0;
        b.getBitString(&unused);
    }
    ASN1OctetString o;
    if (o.fromASN1Object(p, n, copy) == 0) o.toASN1Object();
    ASN1ObjectIdentifier oid;
    if (oid.fromASN1Object(p, n, copy) == 0) {
        B514Q::ByteString text = oid.getOID(' ');
        ASN1ObjectIdentifier back;
        back.setOID(text);
    }
    ASN1Boolean bo;
    if (bo.fromASN1Object(p, n, copy) == 0) bo.getBoolean();
    SequenceOf list;
    if (list.fromASN1Object(p, n, copy) == 0) {
        list.get(0);
        list.toASN1Object();
    }
}

class Probe : public SETCodeBase {
public:
    using SETCodeBase::skipTagLength;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // An exact-size copy so that any read past the end is caught.
    unsigned char* buf = new unsigned char[size ? size : 1];
    if (size) std::memcpy(buf, data, size);
    walk(buf, static_cast<int>(size), true, 0);
    walk(buf, static_cast<int>(size), false, 0);
    ASN1ObjectIdentifier oid;
    oid.setOID(buf, static_cast<int>(size));
    B514Q::ByteString hex(buf, static_cast<long>(size));
    hex.str2bin();
    Probe probe;
    unsigned char* p = buf;
    int rem = static_cast<int>(size);
    if (size) probe.skipTagLength(&p, &rem);
    delete[] buf;
    return 0;
}
