/*
 * Decodes an authority key identifier and turns its optional parts into one display text, keeping
 * the decoded values in members for the getters. A presence mask decides which parts are handled,
 * in the order key identifier, issuer names, serial number. Issuer names go through
 * PGeneralNameUtil one at a time. Members are not reset on entry, so an object used for a second
 * value can still hold parts of the first.
 */
#include "PAuthKeyIdentUtil.h"

#include "PGeneralNameUtil.h"
#include "RAuthorityKeyIdentifier.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"

namespace {

// "인증서 발급자: " (certificate issuer), code page 949.
const char kIssuerHeading[] = "\xc0\xce\xc1\xf5\xbc\xad \xb9\xdf\xb1\xde\xc0\xda: \r\n";

}  // namespace

PAuthKeyIdentUtil::PAuthKeyIdentUtil() { m_pszClassName = "PAuthKeyIdentUtil"; }

PAuthKeyIdentUtil::~PAuthKeyIdentUtil() {}

int PAuthKeyIdentUtil::parseAuthorityKeyIdentifer(B514Q::ByteString& bsValue, B514Q::ByteString* pText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseAuthorityKeyIdentifer", kLastEntered);
    B514Q::ByteString scratch;
    B514Q::ByteString& text = pText ? *pText : scratch;
    RAuthorityKeyIdentifier aki;
    if (aki.fromASN1Object(bsValue.getBuffer(), static_cast<int>(bsValue.getLength()), false) != 0) {
        return fail("authorityKeyIdentifier", 1, aki.getErrorInfo());
    }
    text.empty();
    // One bit for each optional field: a mask of 5 (1 + 4) gives the key identifier and the serial
    // number with no issuer block.
    const unsigned char mask = aki.getBitMask();
    if (mask & 0x01) {
        m_bsKeyIdentifier = aki.getKeyIdentifier();
        text = "KeyID=";
        text += m_bsKeyIdentifier.bin2str();
    }
    if (mask & 0x02) {
        if (!text.isEmpty()) text += "\r\n";
        text += kIssuerHeading;
        RGeneralNames* names = aki.getAuthorityCertIssuer();
        const int count = names->count();
        for (int i = 0; i < count; ++i) {
            B514Q::ByteString label, value;
            unsigned char choice = 0;
            PGeneralNameUtil util;
            const int rc = util.parseGeneralNameAt(*names, i, nullptr, &choice, &label, &value);
            if (rc < 0) return fail("pGeneralNames", 2, names->getErrorInfo());
            // The name parser's 5 becomes 4 here; its other positive codes become 3.
            if (rc != 0) return fail("generalName", rc == 5 ? 4 : 3, util.getErrorInfo());
            if (choice == RGeneralName::CHOICE_OTHERNAME) label = "Other Name=";
            m_bsAuthorityCertIssuer = value;
            text += label;
            text += PGeneralNameUtil::displayValue(choice, value);
            if (i + 1 < count) text += "\r\n";
        }
    }
    if (mask & 0x04) {
        B514Q::ByteString serial = aki.getAuthorityCertSerialNumber();
        // Checked before the member is assigned, so an unreadable serial number leaves the earlier
        // one in place.
        if (aki.getErrorCode() != 0) return fail("authorityKeyIdentifier", 1, aki.getErrorInfo());
        m_bsAuthorityCertSerialNumber = serial;
        text += text.isEmpty() ? "Certificate SerialNumber=" : "\r\nCertificate SerialNumber=";
        text += serial.bin2str();
    }
    return 0;
}
