/*
 * Decodes a certificate's CRL distribution points into display text and, in the same pass,
 * collects the addresses and the CRL issuer name needed to fetch a CRL. parseCRLDistributionPoint
 * walks the list and hands each point to makeDistributionPointMessage, which fills the URL and
 * issuer members; the getters then read those members, so parsing has to come first. One getter
 * splits the chosen address into transport, host, port and path. Another turns the stored issuer
 * name into DN text on demand.
 */
#include "PCRLDistPointsUtil.h"

#include "PGeneralNameUtil.h"
#include "PUrlSplit.h"
#include "RCRLDistPointsSyntax.h"
#include "RDistributionPoint.h"
#include "RDistributionPointName.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RRDNSequence.h"
#include "UDNSettings.h"

namespace {

struct ReasonName {
    unsigned bit;
    const char* text;
};

// The masks follow the DER bit order of ReasonFlags with the first octet in the high byte: bit 0
// is 0x8000, and bit 8, the first of the second octet, is 0x0080. Table order is output order.
// Each text brings its own leading space and trailing comma, and the caller relies on that comma.
const ReasonName kReasons[] = {
    {0x8000, " unused,"},
    {0x4000, " keyCompromise,"},
    {0x2000, " cACompromise,"},
    {0x1000, " affiliationChanged,"},
    {0x0800, " superseded,"},
    {0x0400, " cessationOfOperation,"},
    {0x0200, " certificateHold,"},
    {0x0100, " privilegeWithdrawn,"},
    {0x0080, " aACompromise,"},
};

}  // namespace

PCRLDistPointsUtil::PCRLDistPointsUtil() : m_nURLCount(0) { m_pszClassName = "PCRLDistPointsUtil"; }

PCRLDistPointsUtil::~PCRLDistPointsUtil() {}

int PCRLDistPointsUtil::parseCRLDistributionPoint(B514Q::ByteString& bsValue, B514Q::ByteString* pText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseCRLDistributionPoint", kLastEntered);
    m_nURLCount = 0;
    B514Q::ByteString scratch;
    // Without a text buffer the walk still runs in full, so a caller who wants just the addresses
    // and the issuer may pass null.
    B514Q::ByteString& text = pText ? *pText : scratch;
    RCRLDistPointsSyntax points;
    if (points.fromASN1Object(bsValue.getBuffer(), static_cast<int>(bsValue.getLength()), false) != 0) {
        return fail("crlDistributionPointsSyntax", 1, points.getErrorInfo());
    }
    // Cleared only once the list has decoded; after failure 1 the caller's text is as it was.
    text.empty();
    for (int i = 0; i < points.count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (points.get(i, &p, &len) != 0) {
            funcScope.reenter();
            return fail("crlDistributionPointsSyntax", 2, points.getErrorInfo());
        }
        if (i > 0) text += "\r\n";
        B514Q::ByteString pointText;
        const int rc = makeDistributionPointMessage(i + 1, p, len, &pointText);
        // Added before rc is tested, so on failure 3 the caller keeps the text of the earlier
        // points and whatever the failing one had produced.
        text += pointText;
        if (rc != 0) {
            funcScope.reenter();
            return fail("tihs", 3, m_bsErrorInfo);
        }
    }
    funcScope.reenter();
    return 0;
}

int PCRLDistPointsUtil::makeDistributionPointMessage(int nNumber, const unsigned char* pData, int nLength,
                                                     B514Q::ByteString* pText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeDistributionPointMessage", kLastEntered);
    B514Q::ByteString scratch;
    B514Q::ByteString& text = pText ? *pText : scratch;
    RDistributionPoint point;
    if (point.fromASN1Object(pData, nLength, false) != 0) return fail("distributionPoint", 1, point.getErrorInfo());
    text.format2K("[%d] CRL Distribution Point\r\n", nNumber);
    // The mask tells which optional parts are present: 0x01 the point name, 0x02 the reasons, 0x04
    // the CRL issuer. A part that is absent adds no text.
    const unsigned char mask = point.getBitMask();
    if (mask & 0x01) {
        text += "     Distribution Point Name:\r\n";
        RDistributionPointName* dpName = point.getDistributionPoint();
        if (dpName->getBitMask() == RDistributionPointName::CHOICE_FULL_NAME) {
            text += "\t     Full Name: \r\n";
            RGeneralNames* names = dpName->getFullName();
            const int count = names->count();
            for (int i = 0; i < count; ++i) {
                B514Q::ByteString label, value;
                unsigned char choice = 0;
                PGeneralNameUtil util;
                const int rc = util.parseGeneralNameAt(*names, i, nullptr, &choice, &label, &value);
                // A negative rc is reported from the name list's own error info, a positive one
                // from the utility that parsed the name; the two chains must not be swapped.
                if (rc < 0) return fail("pGeneralNames", 2, names->getErrorInfo());
                if (rc != 0) return fail("generalNameUtil", 3, util.getErrorInfo());
                if (choice == RGeneralName::CHOICE_URI) setURL(value);
                // Keeps the first three values over all points of one parse, whatever kind of name
                // they are; later ones appear only in the text. The count restarts in
                // parseCRLDistributionPoint, not here, so the points share the three places.
                if (m_nURLCount < 3) m_bsURL[m_nURLCount++] = value;
                // The label is written once, before the first name; later names follow on lines of
                // their own without it.
                if (i == 0) {
                    text += "\t          ";
                    text += label;
                }
                if (choice == RGeneralName::CHOICE_DIRECTORYNAME) text += "               ";
                text += PGeneralNameUtil::displayValue(choice, value);
                if (i + 1 < count) text += "\r\n";
            }
        } else if (dpName->getBitMask() == RDistributionPointName::CHOICE_RELATIVE_NAME) {
            // A name relative to the issuer gives just this heading and adds no address.
            text += "\t     ";
            text += "Issuer RDN \r\n";
        }
    }
    if (mask & 0x02) {
        text += "\r\n";
        text += "     ";
        text += "CRL Reason=";
        B514Q::ByteString flags;
        int unused = 0;
        if (point.getReasons(&flags, &unused) != 0) return fail("distributionPoint", 4, point.getErrorInfo());
        unsigned bits = 0;
        // A first octet of 0x60 becomes 0x6000, which matches 0x4000 and 0x2000 and prints "
        // keyCompromise, cACompromise,". With one octet the low byte stays 0, so aACompromise
        // cannot match.
        if (flags.getLength() > 0) bits = static_cast<unsigned>(flags.getBuffer()[0]) << 8;
        if (flags.getLength() > 1) bits |= flags.getBuffer()[1];
        for (const ReasonName& r : kReasons)
            if (bits & r.bit) text += r.text;
        // Turns the comma after the last reason into a space.
        text.setAt(text.getLength() - 1, ' ');
    }
    if (mask & 0x04) {
        text += "\r\n";
        text += "     ";
        text += "CRL Issuer:";
        text += "\r\n";
        RGeneralNames* names = point.getCRLIssuer();
        const int count = names->count();
        for (int i = 0; i < count; ++i) {
            B514Q::ByteString name, label, value;
            unsigned char choice = 0;
            PGeneralNameUtil util;
            const int rc = util.parseGeneralNameAt(*names, i, &name, &choice, &label, &value);
            if (rc < 0) return fail("pGeneralNames", 2, names->getErrorInfo());
            if (rc != 0) {
                // Result 5 for a directory name gets its own code 4; other parse failures share
                // code 3.
                const int code = (rc == 5 && choice == RGeneralName::CHOICE_DIRECTORYNAME) ? 4 : 3;
                return fail("generalNameUtil", code, util.getErrorInfo());
            }
            if (i == 0) {
                text += "\t     ";
                text += label;
            }
            if (choice == RGeneralName::CHOICE_DIRECTORYNAME) {
                text += "          ";
                // Keeps the encoded name rather than the display value, because getCRLIssuer
                // decodes it again as an RDNSequence. With several directory names the last one
                // stays.
                m_bsCRLIssuer = name;
            }
            text += PGeneralNameUtil::displayValue(choice, value);
            if (i + 1 < count) text += "\r\n";
        }
        if (m_bsCRLIssuer.isEmpty()) return fail("m_bsCRLIssuer", 5, "The ");
    }
    return 0;
}

B514Q::ByteString& PCRLDistPointsUtil::getURL(int nIndex) {
    // An index outside the collected range returns m_bsOutput instead. getCRLIssuer hands out the
    // same member by reference, so a DN text obtained earlier changes with this call.
    if (nIndex >= 0 && nIndex < m_nURLCount && nIndex < 4) return m_bsURL[nIndex];
    m_bsOutput = "";
    return m_bsOutput;
}

// An address in the HTTP member wins over one of another kind, whichever came first in the
// certificate.
B514Q::ByteString& PCRLDistPointsUtil::getURL() { return m_bsHttpURL.isEmpty() ? m_bsOtherURL : m_bsHttpURL; }

// Sorts by the first byte alone, a lower-case h. Each member holds one address, so a later one of
// the same kind replaces the earlier.
void PCRLDistPointsUtil::setURL(B514Q::ByteString& bsURL) {
    if (bsURL.getLength() > 0 && bsURL.getBuffer()[0] == 'h')
        m_bsHttpURL = bsURL;
    else
        m_bsOtherURL = bsURL;
}

int PCRLDistPointsUtil::getURL(int* pTransport, B514Q::ByteString* pHost, int* pPort, B514Q::ByteString* pPath) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getURL", kLastEntered);
    // The outputs are reset first and filled only at the end, so a failure never leaves half an
    // address. Having no address is not an error: the result is 0 with transport 0, which the
    // caller must test before using the host.
    if (pTransport) *pTransport = 0;
    if (pPort) *pPort = 0;
    if (pHost) pHost->empty();
    if (pPath) pPath->empty();
    B514Q::ByteString url = getURL();
    if (url.isEmpty()) return 0;
    B514Q::ByteString scheme, host, rest;
    int port = 0;
    const int rc = PUrlSplit::split(url, &scheme, &host, &port, &rest);
    if (rc == PUrlSplit::NO_SCHEME) return fail("pszTransPort", 1, "Transport is NOT Specified");
    // The transport is judged before the port, so an address wrong in both reports 2, not 3.
    const int transport = PUrlSplit::transportOf(scheme);
    if (transport == 0) {
        B514Q::ByteString msg;
        msg.format2K("Not Supplied Transport : %s", static_cast<char*>(scheme));
        return fail("pszTransPort", 2, msg);
    }
    if (rc == PUrlSplit::BAD_PORT) {
        return fail("pszPort", 3, "The port of the address is not a number from 1 to 65535.");
    }
    B514Q::ByteString path;
    if (transport == TRANSPORT_HTTP) {
        // An HTTP path is given its leading slash here, so an empty rest still asks for "/"; for
        // the other transport the rest is passed on unchanged.
        path = "/";
        path += rest;
    } else {
        path = rest;
    }
    if (pTransport) *pTransport = transport;
    if (pHost) *pHost = host;
    // Port 0 from the split counts as none given and is replaced by 80 for HTTP or 389 otherwise.
    if (pPort) *pPort = port != 0 ? port : (transport == TRANSPORT_HTTP ? 80 : 389);
    if (pPath) *pPath = path;
    return 0;
}

B514Q::ByteString& PCRLDistPointsUtil::getCRLIssuer(bool bDNText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCRLIssuer", kLastEntered);
    // The return value is a reference and cannot signal failure, so the error code is reset here
    // and the caller reads it afterwards: 2 when the stored name does not decode, 3 when no DN
    // text can be made. The DER form, or an empty issuer, returns with code 0.
    m_nErrorCode = 0;
    if (!bDNText || m_bsCRLIssuer.isEmpty()) return m_bsCRLIssuer;
    m_bsOutput.empty();
    RRDNSequence name;
    if (name.fromASN1Object(m_bsCRLIssuer) != 0) {
        m_nErrorCode = 2;
        fail("rdnSequence", 2, name.getErrorInfo());
        return m_bsOutput;
    }
    if (UDNSettings::RDN2Str(&name, &m_bsOutput) != 0) {
        m_nErrorCode = 3;
        fail("UDNSettings::RDN2Str", 3, "Making DN string is failed.");
    }
    return m_bsOutput;
}
