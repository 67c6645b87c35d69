// Decodes arbitrary bytes as general names, general-name lists, other names
// and distinguished names (by copy and by reference), reads every form,
// prints and compares the names, and feeds the same bytes as DN text to the
// text conversions and comparisons.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "RAnotherName.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RRDNSequence.h"
#include "UDNSettings.h"
#include "RoundTrip.h"

namespace {

void readGeneralName(RGeneralName& g) {
    g.getRFC822Name();
    g.getDNSName();
    g.getUniformResourceIdentifier();
    g.getIPAddress();
    g.getRegisteredID();
    g.getDNformDirectoryName();
    g.getDirectoryName();
    B514Q::ByteString typeId;
    g.getOtherName(&typeId);
    qxfuzz::redecodes(g, "g");
    // Under a tag set by the parent: written as [3] around the alternative
    // and read back from that.
    g.setExplicit(3, 0x80);
    qxfuzz::redecodes(g, "g [3]", [](RGeneralName& r) { r.setExplicit(3, 0x80); });
}

void names(const unsigned char* p, int n, bool copy) {
    RGeneralName g;
    if (g.fromASN1Object(p, n, copy) == 0) readGeneralName(g);

    RGeneralNames list;
    if (list.fromASN1Object(p, n, copy) == 0) {
        RGeneralNames rebuilt;
        for (int i = 0; i < list.count() && i < 64; ++i) {
            unsigned char* ep;
            int el;
            if (list.get(i, &ep, &el) != 0) continue;
            RGeneralName e;
            if (e.fromASN1Object(ep, el, copy) != 0) continue;
            readGeneralName(e);
            e.setPrimiviteType();
            rebuilt.add(&e);
        }
        qxfuzz::redecodes(rebuilt, "rebuilt");
        qxfuzz::redecodes(list, "list");
    }

    RAnotherName other;
    if (other.fromASN1Object(p, n, copy) == 0) {
        other.getTypeId();
        qxfuzz::redecodes(other, "other");
    }

    RRDNSequence dn;
    if (dn.fromASN1Object(p, n, copy) == 0) {
        B514Q::ByteString text;
        UDNSettings::RDN2Str(&dn, &text);
        UDNSettings::CompareByRDN(&dn, &dn);
        UDNSettings::CompareNameStrict(&dn, &dn);
        UDNSettings::IncludeSubRDN(&dn, &dn);
        B514Q::ByteString value;
        UDNSettings::GetAttributeValue("2 5 4 3", &dn, &value);
        RGeneralName dir;
        if (dir.setDirectoryName(&dn) == 0) dir.getDNformDirectoryName();
    }
}

void texts(const unsigned char* p, size_t n) {
    B514Q::ByteString text(p, static_cast<long>(n));
    for (int utf8 : {0, 1}) {
        RRDNSequence dn;
        if (UDNSettings::Str2RDN(text, &dn, utf8) == 0) {
            B514Q::ByteString back;
            UDNSettings::RDN2Str(&dn, &back);
            UDNSettings::CompareByName(text, back);
            UDNSettings::CompareNameStrict(&dn, &dn);
        }
    }
    B514Q::ByteString search, filter, url;
    UDNSettings::DN2SearchDN(text, &search);
    UDNSettings::EscapeLDAPFilter(text, &filter);
    UDNSettings::EscapeURL(text, &url);
    size_t half = n / 2;
    B514Q::ByteString a(p, static_cast<long>(half)), b(p + half, static_cast<long>(n - half));
    UDNSettings::CompareByName(a, b);
    B514Q::ByteString spaced = text;
    UDNSettings::RemoveSpace(n % 2 == 0, &spaced);
    B514Q::ByteString upper = text;
    UDNSettings::StringConversion(upper);
    static const unsigned char tags[] = {12, 19, 20, 22, 28, 30};
    for (unsigned char tag : tags) {
        B514Q::ByteString v = text;
        UDNSettings::GetValue(tag, &v);
    }
    RGeneralName g;
    g.setDirectoryName(text);
    g.setDNSName(text);
    g.setIPAddress(text);
    g.setRegisteredID(text);
    g.setOtherName("1 3 6 1 4 1 311 20 2 3", text);
    readGeneralName(g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    unsigned char* buf = new unsigned char[size ? size : 1];
    if (size) std::memcpy(buf, data, size);
    names(buf, static_cast<int>(size), true);
    names(buf, static_cast<int>(size), false);
    texts(buf, size);
    delete[] buf;
    return 0;
}
