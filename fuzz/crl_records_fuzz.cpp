// Decodes arbitrary bytes with the CRL, distribution point, name constraint,
// certificate policy, policy mapping/constraint and trust list records, by
// copy and by reference; reads their fields, walks their lists and entries,
// copies lists between records and re-encodes what decoded.
#include <cstdint>
#include <cstring>

#include "RCRLDistPointsSyntax.h"
#include "RCertificateList.h"
#include "RCertificatePolicies.h"
#include "RCertificateTrustList.h"
#include "RDisplayText.h"
#include "RDistributionPoint.h"
#include "RDistributionPointName.h"
#include "RExtension.h"
#include "RGeneralSubtree.h"
#include "RGeneralSubtrees.h"
#include "RIssuingDistributionPoint.h"
#include "RNameConstraints.h"
#include "RNoticeReference.h"
#include "RPolicyConstraints.h"
#include "RPolicyInformation.h"
#include "RPolicyMappings.h"
#include "RPolicyQualifierInfo.h"
#include "RQualifier.h"
#include "RRevokedCertificate.h"
#include "RRevokedCertificates.h"
#include "RSubjectUsage.h"
#include "RTBSCertList.h"
#include "RTrustedCertificate.h"
#include "RTrustedCertificateAttributes.h"
#include "RUserNotice.h"
#include "RoundTrip.h"

namespace {

// Tries one input as many record types, each from scratch, so a rejection by one type does not
// stop the others. Where a list decodes, its elements are handed to the record for the next level
// down, and what decodes there is read and mostly passed to qxfuzz::redecodes. The entry point
// runs all of this twice over one heap buffer, first with copy true and then false; in the second
// pass records may point into the buffer or into a parent's bytes, so those must outlive them.
// This limit caps each list walk, but nested walks multiply: 64 policies of 64 qualifiers still
// make 4096 steps.
const int kMaxWalk = 64;

// The bit mask says which optional fields were decoded: 0x01 guards the notice reference and 0x02
// the explicit text. A notice with neither is still re-encoded.
void userNotice(RUserNotice& n) {
    if (n.getBitMask() & 0x01) {
        RNoticeReference* r = n.getNoticeRef();
        r->getOrganization()->getUTF8String(false);
        for (int i = 0; i < r->getNoticeNumberCount() && i < kMaxWalk; ++i) {
            long v = 0;
            // Both overloads are called on the same index, one returning the number through a
            // pointer and the other directly.
            r->getNoticeNumber(i, &v);
            r->getNoticeNumber(i);
        }
    }
    if (n.getBitMask() & 0x02) {
        RDisplayText* t = n.getExplicitText();
        t->getIA5String();
        t->getVisibleString();
        t->getBMPString();
        t->getUTF8String(true);
        t->getUTF8String(false);
    }
    qxfuzz::redecodes(n, "n");
}

// Descends from the policy list to each policy, its qualifiers and the qualifier's choice. An
// element that cannot be fetched or decoded is skipped and the walk goes on, but a list that does
// not decode ends the function.
void policies(const unsigned char* p, int n, bool copy) {
    RCertificatePolicies list;
    if (list.fromASN1Object(p, n, copy) != 0) return;
    for (int i = 0; i < list.count() && i < kMaxWalk; ++i) {
        unsigned char* ep;
        int el;
        if (list.get(i, &ep, &el) != 0) continue;
        RPolicyInformation info;
        if (info.fromASN1Object(ep, el, copy) != 0) continue;
        info.getPolicyIdentifier();
        for (int k = 0; k < info.getPolicyQualifierInfoCnt() && k < kMaxWalk; ++k) {
            // q is declared before qi and so destroyed after it, which matters when copy is false
            // and qi refers to q's bytes.
            B514Q::ByteString q = info.getPolicyQualifierInfo(k);
            RPolicyQualifierInfo qi;
            if (qi.fromASN1Object(q.getBuffer(), static_cast<int>(q.getLength()), copy) != 0) continue;
            qi.getPolicyQualifierId();
            B514Q::ByteString& qual = qi.getQualifier();
            RQualifier choice;
            if (choice.fromASN1Object(qual.getBuffer(), static_cast<int>(qual.getLength()), copy) == 0) {
                choice.getCPSuri();
                // Called whichever alternative was decoded, so getUserNotice must return a record
                // even when the qualifier is a CPS URI.
                userNotice(*choice.getUserNotice());
                qxfuzz::redecodes(choice, "choice");
            }
            // Hands the record the very reference it gave out, so the setter has to cope with a
            // source that may be its own field. The encoding that follows shows whether the value
            // survived.
            qi.setQualifier(qual);
            qxfuzz::redecodes(qi, "qi");
        }
        qxfuzz::redecodes(info, "info");
    }
    qxfuzz::redecodes(list, "list");
}

// Decodes each name with copy true, whatever mode the caller uses, and asks for both a DNS name
// and an IP address regardless of the name's kind.
void names(RGeneralNames& list) {
    for (int i = 0; i < list.count() && i < kMaxWalk; ++i) {
        unsigned char* p;
        int n;
        if (list.get(i, &p, &n) != 0) continue;
        RGeneralName g;
        if (g.fromASN1Object(p, n, true) == 0) {
            g.getDNSName();
            g.getIPAddress();
        }
    }
}

// Rebuilds the name in a second record through the setters. The mask is compared with == because a
// CHOICE holds one alternative; if neither matches, copy stays unset and is encoded like that.
void pointName(RDistributionPointName& name) {
    if (name.getBitMask() == RDistributionPointName::CHOICE_FULL_NAME) names(*name.getFullName());
    RDistributionPointName copy;
    if (name.getBitMask() == RDistributionPointName::CHOICE_FULL_NAME) copy.setFullName(name.getFullName());
    if (name.getBitMask() == RDistributionPointName::CHOICE_RELATIVE_NAME)
        copy.setNameRelativeToCRLIssuer(name.getNameRelativeToCRLIssuer());
    qxfuzz::redecodes(copy, "copy");
}

// Reads the same bytes in three independent ways: as a list of distribution points, as an issuing
// distribution point and as a tagged point name.
void distributionPoints(const unsigned char* p, int n, bool copy) {
    RCRLDistPointsSyntax list;
    if (list.fromASN1Object(p, n, copy) == 0) {
        for (int i = 0; i < list.count() && i < kMaxWalk; ++i) {
            unsigned char* ep;
            int el;
            if (list.get(i, &ep, &el) != 0) continue;
            RDistributionPoint dp;
            if (dp.fromASN1Object(ep, el, copy) != 0) continue;
            B514Q::ByteString reasons;
            int unused = 0;
            dp.getReasons(&reasons, &unused);
            if (dp.getBitMask() & 0x01) pointName(*dp.getDistributionPoint());
            if (dp.getBitMask() & 0x04) names(*dp.getCRLIssuer());
            qxfuzz::redecodes(dp, "dp");
            RDistributionPoint other;
            // Unlike the reads above, these setters run without a mask test, so they also receive
            // fields that were absent from dp.
            other.setDistributionPoint(dp.getDistributionPoint());
            other.setCRLIssuer(dp.getCRLIssuer());
            qxfuzz::redecodes(other, "other");
            // Decodes into a record that is already filled, so nothing left from the first
            // decoding may show up in the second encoding.
            dp.fromASN1Object(ep, el, copy);
            qxfuzz::redecodes(dp, "dp");
        }
        qxfuzz::redecodes(list, "list");
    }
    RIssuingDistributionPoint idp;
    if (idp.fromASN1Object(p, n, copy) == 0) {
        idp.getOnlyContainsUserCerts();
        idp.getIndirectCRL();
        B514Q::ByteString reasons;
        int unused = 0;
        idp.getReasons(&reasons, &unused);
        if (idp.getBitMask() & 0x01) pointName(*idp.getDistributionPoint());
        qxfuzz::redecodes(idp, "idp");
    }
    RDistributionPointName tagged;
    // The tag has to be set before decoding, since it decides which identifier the record accepts.
    // The callback below sets the same tag on the record it is given, so that reading back expects
    // what was written.
    tagged.setImplicit(0, 0x80);
    if (tagged.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(tagged, "tagged", [](RDistributionPointName& r) { r.setImplicit(0, 0x80); });
}

void constraints(const unsigned char* p, int n, bool copy) {
    RNameConstraints nc;
    if (nc.fromASN1Object(p, n, copy) == 0) {
        // Both lists belong to nc, so the pointers hold only while nc lives. They are walked here
        // and later copied into copyNc, after which nc itself must still encode.
        RGeneralSubtrees* lists[] = {nc.getPermittedSubtrees(), nc.getExcludedSubtrees()};
        for (RGeneralSubtrees* l : lists) {
            for (int i = 0; i < l->count() && i < kMaxWalk; ++i) {
                unsigned char* ep;
                int el;
                if (l->get(i, &ep, &el) != 0) continue;
                RGeneralSubtree st;
                if (st.fromASN1Object(ep, el, copy) != 0) continue;
                st.getMinimum();
                st.getMaximum();
                st.getBase()->getDNSName();
                qxfuzz::redecodes(st, "st");
            }
        }
        RNameConstraints copyNc;
        copyNc.setPermittedSubtrees(nc.getPermittedSubtrees());
        copyNc.setExcludedSubtrees(nc.getExcludedSubtrees());
        qxfuzz::redecodes(copyNc, "copyNc");
        qxfuzz::redecodes(nc, "nc");
    }
    RPolicyMappings m;
    if (m.fromASN1Object(p, n, copy) == 0) {
        for (int i = 0; i < m.getCount() && i < kMaxWalk; ++i) {
            B514Q::ByteString a, b;
            m.getPolicyMapping(i, &a, &b);
        }
        qxfuzz::redecodes(m, "m");
    }
    RPolicyConstraints pc;
    if (pc.fromASN1Object(p, n, copy) == 0) {
        pc.getRequireExplicitPolicy();
        pc.getInhibitPolicyMapping();
        qxfuzz::redecodes(pc, "pc");
    }
}

// Tries every extension value as an issuing distribution point without looking at its identifier;
// other kinds normally just fail to decode. e is read by reference and depends on the list's
// bytes, while idp takes a copy.
void extensions(RExtensions& list) {
    for (int i = 0; i < list.count() && i < kMaxWalk; ++i) {
        unsigned char* p;
        int n;
        if (list.get(i, &p, &n) != 0) continue;
        RExtension e;
        if (e.fromASN1Object(p, n, false) != 0) continue;
        B514Q::ByteString& v = e.getExtensionValue();
        RIssuingDistributionPoint idp;
        if (idp.fromASN1Object(v.getBuffer(), static_cast<int>(v.getLength()), true) == 0) qxfuzz::redecodes(idp, "idp");
    }
}

// Reads the bytes as a whole CRL, then as a bare TBSCertList, then as a single revoked entry.
void crl(const unsigned char* p, int n, bool copy) {
    RCertificateList c;
    if (c.fromASN1Object(p, n, copy) == 0) {
        c.getSignature();
        c.getOrgTBSCertList();
        RTBSCertList* tbs = c.getTBSCertList();
        tbs->getVersion();
        extensions(*tbs->getCrlExtensions());
        const int count = tbs->getRevokedCertificateCount();
        for (int i = 0; i < count && i < kMaxWalk; ++i) {
            unsigned char* ep;
            int el;
            // Ends the walk at the first entry that cannot be fetched, whereas one that is fetched
            // but does not decode is only skipped.
            if (tbs->getRevokedCertificate(i, &ep, &el) != 0) break;
            RRevokedCertificate e;
            if (e.fromASN1Object(ep, el, false) != 0) continue;
            e.getUserCertificate();
            e.getIntUserCertificate();
            extensions(*e.getCrlEntryExtensions());
            qxfuzz::redecodes(e, "e");
        }
        // count is one past the last valid index, so this asks for an entry that does not exist,
        // or for index 0 of an empty list.
        tbs->getRevokedCertificate(count);
        qxfuzz::redecodes(c, "c");
        // 30 00 is an empty SEQUENCE, an entry with neither serial number nor date. tbs was
        // obtained from c, so the second redecodes runs on c after its inner list has been
        // changed.
        const unsigned char emptyEntry[] = {0x30, 0x00};
        B514Q::ByteString entry(emptyEntry, 2);
        tbs->addRevokedCertificate(entry);
        tbs->getRevokedCertificateCount();
        qxfuzz::redecodes(c, "c");
    }
    RTBSCertList t;
    if (t.fromASN1Object(p, n, copy) == 0) {
        t.getRevokedCertificateCount();
        qxfuzz::redecodes(t, "t");
    }
    RRevokedCertificate e;
    if (e.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(e, "e");
}

// The revoked list read by itself: what it writes indexes again to as many
// entries, before and after one more entry is added.
void revokedList(const unsigned char* p, int n, bool copy) {
    RRevokedCertificates list;
    if (list.fromASN1Object(p, n, copy) != 0) return;
    unsigned char* ep = nullptr;
    int el = 0;
    for (int i = 0; i < list.count() && i < kMaxWalk; ++i) list.get(i, &ep, &el);
    B514Q::ByteString entry;
    // Keeps the first entry as the one to add later. An empty list leaves it empty, and the loop
    // below then ends after its first comparison.
    if (list.count() > 0 && list.get(0, &ep, &el) == 0) entry.setBuffer(ep, el);
    // With three entries, round 0 compares 3 with 3 and adds one, then round 1 compares 4 with 4.
    // The entry added at the end of round 1 is not checked.
    for (int round = 0; round < 2; ++round) {
        B514Q::ByteString first = list.toASN1Object();
        // A list that reports an error while encoding is no fault here; the checks below apply
        // only to an encoding that was produced.
        if (list.getErrorCode() != 0) return;
        RRevokedCertificates again;
        if (again.fromASN1Object(first.getBuffer(), static_cast<int>(first.getLength()), true) != 0)
            qxfuzz::roundTripFault("revoked", "its own encoding does not decode", first);
        if (again.count() != list.count())
            qxfuzz::roundTripFault("revoked", "its own encoding holds another number of entries", first);
        if (entry.getLength() == 0 || list.add(entry) != 0) return;
    }
}

// Walks the trust list down to each trusted certificate, then tries the whole input as a single
// trusted certificate and as an attribute set, so those decoders run even when no list decodes.
void trustList(const unsigned char* p, int n, bool copy) {
    RCertificateTrustList ctl;
    if (ctl.fromASN1Object(p, n, copy) == 0) {
        ctl.getVersion();
        ctl.getSequenceNumber();
        ctl.getIntSequenceNumber();
        ctl.getListIdentifier();
        RSubjectUsage* u = ctl.getSubjectUsage();
        for (int i = 0; i < u->count() && i < kMaxWalk; ++i) u->getOid(i);
        RTrustedSubjects* s = ctl.getTrustedSubjects();
        for (int i = 0; i < s->count() && i < kMaxWalk; ++i) {
            unsigned char* ep;
            int el;
            if (s->get(i, &ep, &el) != 0) continue;
            RTrustedCertificate tc;
            if (tc.fromASN1Object(ep, el, copy) != 0) continue;
            tc.getTrustedCertificateHash();
            tc.getTrustedCertificateAttributes()->count();
            qxfuzz::redecodes(tc, "tc");
        }
        qxfuzz::redecodes(ctl, "ctl");
    }
    RTrustedCertificate tc;
    if (tc.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(tc, "tc");
    RTrustedCertificateAttributes attrs;
    if (attrs.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(attrs, "attrs");
}

void run(const unsigned char* p, int n, bool copy) {
    crl(p, n, copy);
    revokedList(p, n, copy);
    policies(p, n, copy);
    distributionPoints(p, n, copy);
    constraints(p, n, copy);
    trustList(p, n, copy);
    RQualifier q;
    if (q.fromASN1Object(p, n, copy) == 0) qxfuzz::redecodes(q, "q");
    RUserNotice un;
    if (un.fromASN1Object(p, n, copy) == 0) userNotice(un);
    RDisplayText dt;
    if (dt.fromASN1Object(p, n, copy) == 0) dt.getUTF8String(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // Allocates exactly the input's size, so a read past the end leaves the block, where a memory
    // checker can notice it. An empty input still gets one byte.
    unsigned char* buf = new unsigned char[size ? size : 1];
    // data may be null when size is 0, and memcpy must not be given a null pointer even for no
    // bytes.
    if (size) std::memcpy(buf, data, size);
    run(buf, static_cast<int>(size), true);
    run(buf, static_cast<int>(size), false);
    // Freed only after both passes: the records that refer to buf are locals of the functions
    // under run and are gone by now.
    delete[] buf;
    return 0;
}
