// Decodes arbitrary bytes with the CMP and CRMF content records (status,
// free text, PBM parameters, general and error contents, certificate request
// messages with their templates, proofs of possession, encrypted values and
// archive options), by copy and by reference, reads their fields,
// re-encodes what decoded and reads that back. An input shaped like a
// PKIMessage is also walked: its body goes to the record of its tag, the
// header's protection parameters, free text and general info to theirs.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "DerCursor.h"
#include "RCAKeyUpdAnnContent.h"
#include "RCertReqMessages.h"
#include "RCertReqMsg.h"
#include "RControls.h"
#include "RErrorMsgContent.h"
#include "RGenMsgContent.h"
#include "RInfoTypeAndValue.h"
#include "RPBMParameter.h"
#include "RPKIArchiveOptions.h"
#include "RPKIFreeText.h"
#include "RPKIStatusInfo.h"
#include "RoundTrip.h"

namespace {

// Offers one input to each group of record decoders in both copy modes, and first walks it as a
// PKIMessage to reach the same helpers with inner elements. The helpers feed each other: requests
// passes each message to request, which re-encodes the proof for pop and offers each control to
// encryptedValue. A helper tries several types on the same bytes and reads fields only after
// fromASN1Object returned 0. This limit caps the list walks.
const int kMaxItems = 16;

// CHOICE records write their alternative's own tag: their re-encoding
// carries that identifier, so every failure to read it back counts.
template <class R>
void redecodesChoice(R& r, const char* name) {
    qxfuzz::redecodes(r, name, [](R&) {});
}

void freeText(RPKIFreeText& t) {
    bool utf8 = false;
    for (int i = 0; i < t.count() && i < kMaxItems; ++i) {
        t.getUTF8String(i, true);
        t.getUTF8String(i, false);
        t.getUTF8String(i, &utf8);
    }
    // -1 and count() lie just outside the valid indexes 0 to count() - 1. They are asked for even
    // when the list is empty, so the getters must handle both.
    t.getUTF8String(-1, true);
    t.getUTF8String(t.count(), &utf8);
}

// Tries the bytes as a status, as bare free text and as an error message, so callers can pass any
// of the three without knowing which it is.
void statusInfo(const unsigned char* p, int n, bool copy) {
    RPKIStatusInfo s;
    if (s.fromASN1Object(p, n, copy) == 0) {
        s.getPKIStatus();
        s.getPKIFailureInfo();
        // Dereferenced without a presence test, so the getter must return a list even when the
        // status carried no free text.
        freeText(*s.getPKIFreeText());
        qxfuzz::redecodes(s, "status");
    }
    RPKIFreeText t;
    if (t.fromASN1Object(p, n, copy) == 0) {
        freeText(t);
        qxfuzz::redecodes(t, "freeText");
    }
    RErrorMsgContent e;
    if (e.fromASN1Object(p, n, copy) == 0) {
        e.getErrorDetailsCode();
        e.getPKIStatusInfo()->getPKIFailureInfo();
        freeText(*e.getErrorDetails());
        qxfuzz::redecodes(e, "error");
    }
}

void infoTypeAndValue(const unsigned char* p, int n, bool copy) {
    RInfoTypeAndValue v;
    if (v.fromASN1Object(p, n, copy) == 0) {
        v.getInfoType();
        v.getInfoValue();
        qxfuzz::redecodes(v, "itav");
    }
}

void generalContent(const unsigned char* p, int n, bool copy) {
    RGenMsgContent g;
    if (g.fromASN1Object(p, n, copy) == 0) {
        for (int i = 0; i < g.count() && i < kMaxItems; ++i) {
            // entry holds the bytes for the whole call, so the record decoded from it by reference
            // is gone before entry is.
            B514Q::ByteString entry = g.get(i);
            infoTypeAndValue(entry.getBuffer(), static_cast<int>(entry.getLength()), copy);
        }
        qxfuzz::redecodes(g, "genm");
    }
    // The whole input is also tried as a single item, which covers bytes that are not wrapped in a
    // list.
    infoTypeAndValue(p, n, copy);
    RCAKeyUpdAnnContent ann;
    if (ann.fromASN1Object(p, n, copy) == 0) {
        ann.getNewWithNew()->getSignature();
        qxfuzz::redecodes(ann, "ckuann");
    }
}

// Takes no copy flag because it decodes from a ByteString of its own.
void pbm(const unsigned char* p, int n) {
    B514Q::ByteString bytes(p, n);
    RPBMParameter params;
    if (params.fromASN1Object(bytes) == 0) {
        params.getIterationCount();
        params.getSalt();
        params.getOWF()->getAlgorithm();
        params.getMAC()->getAlgorithm();
        qxfuzz::redecodes(params, "pbm");
    }
}

void encryptedValue(const unsigned char* p, int n, bool copy) {
    REncryptedValue v;
    if (v.fromASN1Object(p, n, copy) == 0) {
        v.getEncValue();
        v.getEncSymmKey();
        v.getValueHint();
        v.getIntendedAlg()->getAlgorithm();
        qxfuzz::redecodes(v, "encValue");
    }
    RPKIArchiveOptions o;
    if (o.fromASN1Object(p, n, copy) == 0) {
        o.getKeyGenParameters();
        o.getArchiveRemGenPrivKey();
        // The getters of all three alternatives run whichever one was decoded, so the unused ones
        // must still return something that can be read.
        o.getEncryptedPrivKey()->getEncValue();
        redecodesChoice(o, "archiveOptions");
    }
}

// Asks for every alternative's fields regardless of the one chosen, following nested records
// without null tests. The parts of a proof are then tried on the same bytes as records of their
// own.
void pop(const unsigned char* p, int n, bool copy) {
    RProofOfPossession pop;
    if (pop.fromASN1Object(p, n, copy) == 0) {
        pop.getRaVerified();
        RPOPOSigningKey* sk = pop.getSignature();
        sk->getSignature();
        sk->getAlgorithmIdentifier()->getAlgorithm();
        RPOPOSigningKeyInput* in = sk->getPOPOSigningKeyInput();
        in->getPublicKey()->getSubjectPublicKey();
        in->getPublicKeyMAC()->getValue();
        in->getSender()->getDNformDirectoryName();
        pop.getKeyEncipherment()->getSubsequentMessage();
        pop.getKeyEncipherment()->getThisMessage();
        pop.getKeyAgreement()->getDH_MAC();
        redecodesChoice(pop, "pop");
    }
    RPOPOPrivKey key;
    if (key.fromASN1Object(p, n, copy) == 0) {
        key.getSubsequentMessage();
        redecodesChoice(key, "popoPrivKey");
    }
    RPOPOSigningKeyInput in;
    if (in.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(in, "poposkInput");
    RPKMACValue mac;
    if (mac.fromASN1Object(p, n, copy) == 0) {
        mac.getValue();
        qxfuzz::redecodes(mac, "pkmac");
    }
}

// Template fields are optional, yet none is tested for presence: each nested getter must return a
// usable record even for an empty template. The two validity bounds are asked for in different
// time forms, so a getter may meet a time stored in the other form.
void certTemplate(RCertTemplate& t) {
    t.getVersion();
    t.getSerialNumber();
    t.getIntSerialNumber();
    t.getIssuerUniqueID();
    t.getSubjectUniqueID();
    t.getSigningAlg()->getAlgorithm();
    t.getPublicKey()->getSubjectPublicKey();
    ROptionalValidity* v = t.getValidity();
    v->getNotBeforeGeneralizedTime();
    v->getNotAfterUTCTime();
    for (int i = 0; i < t.getExtensions()->count() && i < kMaxItems; ++i) t.getExtensions()->get(i);
}

void request(const unsigned char* p, int n, bool copy) {
    RCertReqMsg m;
    if (m.fromASN1Object(p, n, copy) == 0) {
        RCertRequest* r = m.getCertReq();
        r->getCertReqId();
        certTemplate(*r->getCertTemplate());
        for (int i = 0; i < r->getControls()->count() && i < kMaxItems; ++i) {
            B514Q::ByteString control = r->getControls()->get(i);
            // Every control is offered as an encrypted value and as archive options, whatever its
            // type; those that are neither should simply fail to decode.
            encryptedValue(control.getBuffer(), static_cast<int>(control.getLength()), copy);
        }
        for (int i = 0; i < m.getRegInfoCount() && i < kMaxItems; ++i) m.getRegInfo(i);
        m.getRegInfo(-1);
        // Encodes the proof afresh and reads it through pop with copy true. The error code is
        // tested after encoding, because a proof that could not be encoded leaves no valid bytes
        // to pass on.
        B514Q::ByteString popDer = m.getPop()->toASN1Object();
        if (m.getPop()->getErrorCode() == 0) pop(popDer.getBuffer(), static_cast<int>(popDer.getLength()), true);
        qxfuzz::redecodes(m, "certReqMsg");
    }
    // From here on the same bytes are tried as the inner parts of a request, so these decoders run
    // even when no complete message decodes.
    RCertRequest r;
    if (r.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(r, "certRequest");
    RControls controls;
    if (controls.fromASN1Object(p, n, copy) == 0) {
        for (int i = 0; i < controls.count() && i < kMaxItems; ++i) controls.get(i);
        qxfuzz::redecodes(controls, "controls");
    }
    RCertTemplate t;
    if (t.fromASN1Object(p, n, copy) == 0) {
        certTemplate(t);
        qxfuzz::redecodes(t, "certTemplate");
    }
    ROptionalValidity v;
    if (v.fromASN1Object(p, n, copy) == 0) {
        v.getNotBeforeUTCTime();
        qxfuzz::redecodes(v, "validity");
    }
}

void requests(const unsigned char* p, int n, bool copy) {
    RCertReqMessages list;
    if (list.fromASN1Object(p, n, copy) == 0) {
        for (int i = 0; i < list.count() && i < kMaxItems; ++i) {
            unsigned char* e = nullptr;
            int len = 0;
            // e and len are used only when get succeeds; a failed element is skipped and the walk
            // continues.
            if (list.get(i, &e, &len) == 0) request(e, len, copy);
        }
        qxfuzz::redecodes(list, "certReqMessages");
    }
}

// The parts of a PKIMessage that these records read.
void message(const unsigned char* p, int n, bool copy) {
    qx::DerCursor in(p, n);
    qx::DerElement msg, header, body, content, f, inner;
    // Only a constructed outer element is walked. Its first child is taken as the header and the
    // second as the body; anything after them is ignored.
    if (!in.next(&msg) || !msg.constructed()) return;
    qx::DerCursor parts(msg.content, msg.contentLength);
    if (!parts.next(&header) || !parts.next(&body)) return;
    qx::DerCursor fields(header.content, header.contentLength);
    for (int i = 0; i < 16 && !fields.atEnd() && fields.next(&f); ++i) {
        // Optional header fields are explicitly tagged, so only constructed context-specific
        // elements are opened; the version INTEGER, for one, is passed over.
        if (f.tagClass() != 0x80 || !f.constructed()) continue;
        qx::DerCursor wrapped(f.content, f.contentLength);
        if (!wrapped.next(&inner)) continue;
        // The record gets the element inside the tag, header included. For A7 04 30 02 05 00 the
        // field number is 7 and inner is the four bytes 30 02 05 00, so len is 4 and statusInfo
        // receives them.
        const int len = static_cast<int>(inner.tlvLength);
        if (f.tagNumber == 1) {
            RAlgorithmIdentifier alg;
            if (alg.fromASN1Object(inner.tlv, len, copy) == 0) {
                B514Q::ByteString params = alg.getParameters();
                pbm(params.getBuffer(), static_cast<int>(params.getLength()));
            }
        } else if (f.tagNumber == 7) {
            // Free text goes to statusInfo because that helper also tries its bytes as a bare
            // RPKIFreeText.
            statusInfo(inner.tlv, len, copy);
        } else if (f.tagNumber == 8) {
            generalContent(inner.tlv, len, copy);
        }
    }
    qx::DerCursor wrapped(body.content, body.contentLength);
    // The body's tag number names the message type, so an element of another class has no type to
    // dispatch on.
    if (body.tagClass() != 0x80 || !wrapped.next(&content)) return;
    const int len = static_cast<int>(content.tlvLength);
    switch (body.tagNumber) {
        // Initial, certification, key update, key recovery and cross-certification requests share
        // one content type, a list of certificate request messages.
        case 0:
        case 2:
        case 7:
        case 9:
        case 13:
            requests(content.tlv, len, copy);
            break;
        // A CA key update announcement; generalContent tries that record after the general message
        // forms.
        case 15:
            generalContent(content.tlv, len, copy);
            break;
        case 21:
        case 22:
            generalContent(content.tlv, len, copy);
            break;
        case 23:
            statusInfo(content.tlv, len, copy);
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 16)) return 0;
    const unsigned char* p = data;
    const int n = static_cast<int>(size);
    // Records decoded by reference point straight into data, which stays valid for this call; they
    // are locals of the helpers and do not outlive it.
    for (bool copy : {true, false}) {
        message(p, n, copy);
        requests(p, n, copy);
        request(p, n, copy);
        pop(p, n, copy);
        encryptedValue(p, n, copy);
        statusInfo(p, n, copy);
        generalContent(p, n, copy);
    }
    // Outside the loop because pbm has no copy mode, so a second run would repeat the first.
    pbm(p, n);
    return 0;
}
