// Feeds arbitrary bytes, as the value of any extension, to every extension
// formatter and to the getters and address splitters that read what a parse
// kept. The first octet picks the hex grouping of the subject alternative
// names and the policy separator.
#include <cstddef>
#include <cstdint>

#include "ASN1BitString.h"
#include "ByteString.h"
#include "PAuthKeyIdentUtil.h"
#include "PAuthorityInfoAccess.h"
#include "PBasicConstraintsUtil.h"
#include "PCRLDistPointsUtil.h"
#include "PExtKeyUsageUtil.h"
#include "PGeneralNameUtil.h"
#include "PIssAltNameUtil.h"
#include "PKeyUsageUtil.h"
#include "PNameConstraintsUtil.h"
#include "PPolicyConstraintsUtil.h"
#include "PPolicyMappingsUtil.h"
#include "PPolicyUtil.h"
#include "PSubAltNameUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    const unsigned char selector = size > 0 ? data[0] : 0;
    B514Q::ByteString value(data, static_cast<long>(size)), text;

    PAuthKeyIdentUtil aki;
    aki.parseAuthorityKeyIdentifer(value, &text);

    PAuthorityInfoAccess aia;
    aia.parseAuthorityInfoAccess(value, &text);
    for (int slot = 0; slot <= 5; ++slot) {
        B514Q::ByteString host, path;
        int port = 0, transport = 0;
        aia.getURL(slot);
        aia.getURL(&host, &port, &path, (slot & 1) ? &transport : nullptr, slot);
    }

    PCRLDistPointsUtil cdp;
    cdp.parseCRLDistributionPoint(value, &text);
    for (int i = -1; i <= cdp.getURLCount(); ++i) cdp.getURL(i);
    {
        B514Q::ByteString host, path;
        int port = 0, transport = 0;
        cdp.getURL(&transport, &host, &port, &path);
        cdp.getCRLIssuer(false);
        cdp.getCRLIssuer(true);
    }

    PIssAltNameUtil().parseIssuerAlternativeName(value, &text);
    PSubAltNameUtil plain, grouped(2 + (selector & 0x07), (selector & 0x08) ? 32 : 0);
    plain.parseSubjectAlternativeName(value, &text);
    grouped.parseSubjectAlternativeName(value, &text);
    B514Q::ByteString identifyData;
    plain.getIdentifydata(value, &identifyData);

    PNameConstraintsUtil().parseNameConstraints(value, &text);

    PPolicyUtil policies;
    policies.parseCertificatePolicies(value, (selector & 0x10) ? '.' : ' ');
    policies.parseCertificatePolicies(value, '.');
    for (int i = -1; i <= policies.getPolicyOidCount(); ++i) policies.getPolicyOid(i, '.');
    B514Q::ByteString oids;
    policies.getPolicyOids(&oids);
    B514Q::ByteString swapped;
    changePosition(value, swapped);

    PPolicyMappingsUtil().parsePolicymapping(value, &text);
    PPolicyConstraintsUtil().parsePolicyConstraints(value, &text);
    PKeyUsageUtil().parseKeyUsage(value, &text);
    ASN1BitString bits;
    int unused = 0;
    if (bits.fromASN1Object(value) == 0) {
        B514Q::ByteString octets = bits.getBitString(&unused);
        PKeyUsageUtil().parseKeyUsage(octets, &text);
    }
    PExtKeyUsageUtil eku;
    eku.parseExtKeyUsage(value, &text);
    int found = 0;
    eku.checkExtKeyUsage(value, "1 3 6 1 5 5 7 3 8", &found);
    PBasicConstraintsUtil().parseBasicConstraints(value, &text, (selector & 0x20) != 0);
    PGeneralNameUtil::ipAddressText(value);
    return 0;
}
