/*
 * Decodes an authority information access value into numbered display text and keeps the addresses
 * it finds for later use. parseAuthorityInfoAccess walks the descriptions, picks a slot by access
 * method and stores the location there. The two getURL overloads read those slots, one returning
 * the stored value and the other splitting it into host, port, path and transport, so parsing has
 * to come first. Slots are not cleared between parses, so an address from an earlier value stays
 * until a description of the same method replaces it.
 */
#include "PAuthorityInfoAccess.h"

#include "ObjectIdentifiers.h"
#include "PGeneralNameUtil.h"
#include "PUrlSplit.h"
#include "RAccessDescription.h"
#include "RAuthorityInfoAccessSyntax.h"
#include "RGeneralName.h"

namespace {

// "인증 기관 발급자" (certification authority issuer), code page 949.
const char kCaIssuersName[] = "\xc0\xce\xc1\xf5 \xb1\xe2\xb0\xfc \xb9\xdf\xb1\xde\xc0\xda(1.3.6.1.5.5.7.48.2)";
// "온라인 인증서 상태 프로토콜" (online certificate status protocol).
const char kOcspName[] =
    "\xbf\xc2\xb6\xf3\xc0\xce \xc0\xce\xc1\xf5\xbc\xad \xbb\xf3\xc5\xc2 \xc7\xc1\xb7\xce\xc5\xe4\xc4\xdd(1.3.6.1.5.5.7.48.1)";

}  // namespace

PAuthorityInfoAccess::PAuthorityInfoAccess() { m_pszClassName = "PAuthorityInfoAccess"; }

PAuthorityInfoAccess::~PAuthorityInfoAccess() {}

int PAuthorityInfoAccess::parseAuthorityInfoAccess(B514Q::ByteString& bsValue, B514Q::ByteString* pText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseAuthorityInfoAccess", kLastEntered);
    // With a null pText the text is built in scratch and dropped, while the slots are still
    // filled.
    B514Q::ByteString scratch;
    B514Q::ByteString& text = pText ? *pText : scratch;
    RAuthorityInfoAccessSyntax aia;
    if (aia.fromASN1Object(bsValue.getBuffer(), static_cast<int>(bsValue.getLength()), false) != 0) {
        return fail("aiaSyntax", 1, aia.getErrorInfo());
    }
    const int count = aia.count();
    if (count == 0) {
        text = "AuthorityInfoAccess :empty";
        return 0;
    }
    text.empty();
    // Text and slots are filled as the loop goes, so a failure in the second description leaves
    // the first one's text and address in place.
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += "\r\n";
        B514Q::ByteString head;
        head.format2K("[%d]AuthorityInfoAccess :", i + 1);
        text += head;
        unsigned char* p = nullptr;
        int len = 0;
        if (aia.get(i, &p, &len) != 0) return fail("aiaSyntax", 2, aia.getErrorInfo());
        RAccessDescription desc;
        if (desc.fromASN1Object(p, len, false) != 0) return fail("accessDesc", 2, desc.getErrorInfo());
        B514Q::ByteString method = desc.getAccessMethod();
        if (desc.getErrorCode() != 0) return fail("accessDesc", 3, desc.getErrorInfo());
        text += "\r\n\tAccess Method = ";
        // Slot 0 stands for a method that is neither of the two known ones: its location is shown
        // in the text but not kept.
        int slot = 0;
        if (method == qx::oid::kAdCaIssuers) {
            text += kCaIssuersName;
            slot = SLOT_CA_ISSUERS;
        } else if (method == qx::oid::kAdOcsp) {
            text += kOcspName;
            slot = SLOT_OCSP;
        } else {
            B514Q::ByteString unknown;
            unknown.format2K("Unknown(%s)", static_cast<char*>(method));
            text += unknown;
        }
        B514Q::ByteString location = desc.getAccessLocation()->toASN1Object();
        PGeneralNameUtil util;
        unsigned char choice = 0;
        B514Q::ByteString label, value;
        if (desc.getAccessLocation()->getErrorCode() != 0 ||
            util.parseGeneralName(location, &choice, &label, &value) != 0) {
            return fail("generalNameUtil", 4, util.getErrorInfo());
        }
        text += "\r\n\tAlternative Name:";
        text += "\r\n\t\tURL=";
        text += PGeneralNameUtil::displayValue(choice, value);
        // Slots count from 1 and the array from 0, so SLOT_OCSP (2) lands in m_bsURL[1]. The
        // parsed value is kept rather than its display form.
        if (slot != 0) m_bsURL[slot - 1] = value;
    }
    return 0;
}

int PAuthorityInfoAccess::parseSubjectInfoAccess(B514Q::ByteString& /*bsValue*/, B514Q::ByteString* /*pText*/) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseSubjectInfoAccess", kLastEntered);
    return fail("this", 1, "This function does not supported.");
}

B514Q::ByteString PAuthorityInfoAccess::getURL(int nSlot) {
    m_bsOutput.empty();
    if (nSlot < 1 || nSlot > 4) return B514Q::ByteString();
    return m_bsURL[nSlot - 1];
}

int PAuthorityInfoAccess::getURL(B514Q::ByteString* pHost, int* pPort, B514Q::ByteString* pPath, int* pTransport,
                                 int nSlot) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getURL", kLastEntered);
    // Cleared before any check, so a failure or an empty slot does not leave the caller with the
    // host, path or port of an earlier call.
    if (pHost) pHost->empty();
    if (pPath) pPath->empty();
    if (pPort) *pPort = 0;
    if (nSlot < 1 || nSlot > 4 || m_bsURL[nSlot - 1].isEmpty()) return 0;
    B514Q::ByteString scheme, host, path;
    int port = 0;
    const int rc = PUrlSplit::split(m_bsURL[nSlot - 1], &scheme, &host, &port, &path);
    if (rc == PUrlSplit::NO_SCHEME) return fail("pszTransPort", 1, "Transport is NOT Specified");
    // The scheme is restricted only when the caller asks for the transport; with a null pTransport
    // another scheme passes and its address is still split.
    if (pTransport) {
        *pTransport = PUrlSplit::transportOf(scheme);
        if (*pTransport == 0) {
            B514Q::ByteString msg;
            msg.format2K("Not Supplied Transport : %s", static_cast<char*>(scheme));
            return fail("pszTransPort", 2, msg);
        }
    }
    // Tested after the transport, so an address with both an unsupported scheme and a bad port
    // gives 2 when pTransport is given and 3 when it is null.
    if (rc == PUrlSplit::BAD_PORT) {
        return fail("pszPort", 3, "The port of the address is not a number from 1 to 65535.");
    }
    // A bad port has already returned, so 0 here means the address named none. The scheme is
    // compared with lower-case text.
    if (port == 0) port = scheme == "http" ? 80 : scheme == "ldap" ? 389 : 0;
    if (pHost) *pHost = host;
    if (pPath) *pPath = path;
    if (pPort) *pPort = port;
    return 0;
}
