/*
 * Turns a certificatePolicies value into display text and collects the policy OIDs.
 * parseCertificatePolicies hands each policy to makePolicyInformationMessage, which hands each
 * qualifier to makePolicyQualifierInfoMessage, and these append to m_bsDisplayMessage as they go.
 * The OIDs are stored DER encoded in m_pSEQ, whose component count also supplies the policy number
 * in the text. The OID getters read that sequence, so a parse has to come first.
 */
#include "PPolicyUtil.h"

#include <new>

#include "ASN1IA5String.h"
#include "ASN1ObjectIdentifier.h"
#include "ASN1Sequence.h"
#include "ObjectIdentifiers.h"
#include "RCertificatePolicies.h"
#include "RDisplayText.h"
#include "RNoticeReference.h"
#include "RPolicyInformation.h"
#include "RPolicyQualifierInfo.h"
#include "RUserNotice.h"
#include "UUTF8String.h"
#include "UUnicode.h"

namespace {

// "모든 발급 정책" (every issuance policy), code page 949.
const char kAnyPolicyName[] = "\xb8\xf0\xb5\xe7 \xb9\xdf\xb1\xde \xc1\xa4\xc3\xa5";

}  // namespace

// Swaps the two bytes of every pair, so AC 00 becomes 00 AC. An odd length returns 1 before out is
// assigned; an empty input succeeds.
int changePosition(B514Q::ByteString& in, B514Q::ByteString& out) {
    const long n = in.getLength();
    if (n % 2 != 0) return 1;
    B514Q::ByteString swapped(in);
    unsigned char* p = swapped.getBuffer();
    for (long i = 0; i + 1 < n; i += 2) {
        const unsigned char t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
    out = swapped;
    return 0;
}

PPolicyUtil::PPolicyUtil() : m_pSEQ(nullptr) { m_pszClassName = "PPolicyUtil"; }

PPolicyUtil::~PPolicyUtil() {
    delete m_pSEQ;
    m_pSEQ = nullptr;
}

// Returns 1 when the value does not decode, 2 without memory, 3 when an entry can't be read and 4
// when its text can't be built. On 3 or 4 the display text keeps what was appended up to that
// point.
int PPolicyUtil::parseCertificatePolicies(B514Q::ByteString& bsValue, char separator) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseCertificatePolicies", kLastEntered);
    RCertificatePolicies policies;
    if (policies.fromASN1Object(bsValue.getBuffer(), static_cast<int>(bsValue.getLength()), false) != 0) {
        return fail("certificatePolicies", 1, policies.getErrorInfo());
    }
    // Done after decoding, so a value that does not decode leaves the previous display text in
    // place.
    m_bsDisplayMessage.empty();
    // Created before the loop, so a value without policies still leaves a sequence and
    // getPolicyOids gets past its first check.
    if (!m_pSEQ) {
        m_pSEQ = new (std::nothrow) ASN1Sequence();
        if (!m_pSEQ) return fail("m_pSEQ", 2, "The memory allocation is failed.");
    }
    for (int i = 0; i < policies.count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (policies.get(i, &p, &len) != 0) {
            // An earlier round may have run makePolicyInformationMessage, which opens its own
            // scope on the same m_pszFuncName; hence the reenter before reporting here, as on the
            // other exits after a nested call.
            funcScope.reenter();
            return fail("certificatePolicies", 3, policies.getErrorInfo());
        }
        B514Q::ByteString info(p, len);
        if (makePolicyInformationMessage(info, separator) != 0) {
            funcScope.reenter();
            return fail("this", 4, m_bsErrorInfo);
        }
    }
    funcScope.reenter();
    return 0;
}

// Appends one policy: its numbered heading, its OID and its qualifiers. Codes are 1 and 2 for
// decoding, 3 and 4 for storing the OID, and 5 when a qualifier fails, with the qualifier's error
// text passed on.
int PPolicyUtil::makePolicyInformationMessage(B514Q::ByteString& bsPolicyInfo, char separator) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makePolicyInformationMessage", kLastEntered);
    RPolicyInformation info;
    if (info.fromASN1Object(bsPolicyInfo.getBuffer(), static_cast<int>(bsPolicyInfo.getLength()), false) != 0) {
        return fail("policyInfo", 1, info.getErrorInfo());
    }
    B514Q::ByteString oid = info.getPolicyIdentifier();
    if (info.getErrorCode() != 0 || oid.isEmpty()) return fail("policyInfo", 2, info.getErrorInfo());
    // Also created here, so this method works without parseCertificatePolicies having run.
    if (!m_pSEQ) {
        m_pSEQ = new (std::nothrow) ASN1Sequence();
        if (!m_pSEQ) return fail("asnObject", 4, "The memory allocation is failed.");
    }
    ASN1ObjectIdentifier asnOid;
    if (asnOid.setOID(oid) != 0) return fail("asnObject", 3, asnOid.getErrorInfo());
    // The OID is stored before the heading is written because the heading takes its number from
    // the component count. With one OID already stored, this one raises the count to 2 and is
    // shown as "[2]"; getPolicyOid finds it at index 1.
    B514Q::ByteString oidDer = asnOid.toASN1Object();
    if (asnOid.getErrorCode() != 0 || m_pSEQ->addComponent(oidDer, -1) != 0) {
        return fail("asnObject", 4, m_pSEQ->getErrorInfo());
    }
    B514Q::ByteString shown;
    // anyPolicy is shown by name and the separator plays no part. For other policies each space in
    // the OID text is replaced, so "1 2 3" with '.' is shown as "1.2.3".
    if (oid == qx::oid::kAnyPolicy) {
        shown = kAnyPolicyName;
    } else {
        shown = oid;
        unsigned char* p = shown.getBuffer();
        for (long i = 0; i < shown.getLength(); ++i)
            if (p[i] == ' ') p[i] = static_cast<unsigned char>(separator);
    }
    B514Q::ByteString line;
    line.format2K("[%d] Certificate Policy : \r\n\tPolicyIdentifier=", m_pSEQ->getComponentCount());
    m_bsDisplayMessage += line;
    m_bsDisplayMessage += shown;
    m_bsDisplayMessage += "\r\n";
    for (int q = 0; q < info.getPolicyQualifierInfoCnt(); ++q) {
        B514Q::ByteString qualifier = info.getPolicyQualifierInfo(q);
        // Qualifiers are numbered from 1 within their policy.
        if (makePolicyQualifierInfoMessage(qualifier, q + 1) != 0) {
            funcScope.reenter();
            return fail("this", 5, m_bsErrorInfo);
        }
    }
    funcScope.reenter();
    return 0;
}

// Converts one DisplayText choice for the display message. nBaseCode keeps the failure codes of
// different callers apart: for text that can't be read, base 5 gives 5 visible, 6 BMP, 7 UTF-8 and
// 9 IA5, while base 11 gives 11, 12, 13 and 15. pOut is assigned only after reading and conversion
// have succeeded.
int PPolicyUtil::displayText(RDisplayText* pText, int nBaseCode, B514Q::ByteString* pOut) {
    switch (pText->getBitMask()) {
        case RDisplayText::CHOICE_VISIBLE: {
            B514Q::ByteString value = pText->getVisibleString();
            if (pText->getErrorCode() != 0) return fail("pDisplayText", nBaseCode, pText->getErrorInfo());
            *pOut = value;
            return 0;
        }
        case RDisplayText::CHOICE_BMP: {
            B514Q::ByteString value = pText->getBMPString();
            if (pText->getErrorCode() != 0) return fail("pDisplayText", nBaseCode + 1, pText->getErrorInfo());
            // An odd number of octets is no BMPString: refused, never
            // converted from whatever an earlier swap left behind.
            B514Q::ByteString little;
            // A BMPString stores the high octet of each character first; Unicode2KSC is given the
            // low octet first.
            if (changePosition(value, little) != 0) {
                return fail("pDisplayText", nBaseCode + 1, "The BMPString has an odd number of octets.");
            }
            B514Q::ByteString ksc;
            if (UUnicode::Unicode2KSC(little, &ksc) != 0) {
                return fail("UUnicode::Unicode2KSC", 6, "Unicode Decoding failed.");
            }
            *pOut = ksc;
            return 0;
        }
        case RDisplayText::CHOICE_UTF8: {
            B514Q::ByteString value = pText->getUTF8String(true);
            if (pText->getErrorCode() != 0) return fail("pDisplayText", nBaseCode + 2, pText->getErrorInfo());
            B514Q::ByteString ksc;
            // Converted so that the text matches the code page 949 bytes around it in the display
            // message. Visible and IA5 strings are ASCII and go in as they are.
            if (UUTF8String::UTF8ToKSC(value, &ksc) != 0) {
                return fail("UUTF8String::UTF8ToKSC()", nBaseCode + 3, "Make KSC by UTF8String is failed.");
            }
            *pOut = ksc;
            return 0;
        }
        case RDisplayText::CHOICE_IA5: {
            B514Q::ByteString value = pText->getIA5String();
            if (pText->getErrorCode() != 0) return fail("pDisplayText", nBaseCode + 4, pText->getErrorInfo());
            *pOut = value;
            return 0;
        }
        default:
            return 0;
    }
}

// Appends one qualifier. Codes: 1 and 2 decoding, 3 CPS, 4 user notice, from 5 the organization,
// 10 a notice number, from 11 the notice text. A qualifier id that is neither CPS nor user notice
// is shown as its OID without a Qualifier section, and the result is still 0.
int PPolicyUtil::makePolicyQualifierInfoMessage(B514Q::ByteString& bsQualifierInfo, int nNumber) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makePolicyQualifierInfoMessage", kLastEntered);
    RPolicyQualifierInfo info;
    if (info.fromASN1Object(bsQualifierInfo.getBuffer(), static_cast<int>(bsQualifierInfo.getLength()), false) != 0) {
        return fail("ploicyQualifierInfo", 1, info.getErrorInfo());
    }
    B514Q::ByteString id = info.getPolicyQualifierId();
    if (info.getErrorCode() != 0 || id.isEmpty()) return fail("ploicyQualifierInfo", 2, info.getErrorInfo());
    const bool cps = id == qx::oid::kQtCps;
    const bool notice = id == qx::oid::kQtUnotice;
    B514Q::ByteString line;
    // The pair is policy number and qualifier number: "[2,1]" is the first qualifier of the second
    // stored policy. Without a sequence the policy number is 0.
    line.format2K("\t[%d,%d] Policy Qualifier Info:\r\n\t\tPolicy Qualifier Id=", m_pSEQ ? m_pSEQ->getComponentCount() : 0,
                  nNumber);
    m_bsDisplayMessage += line;
    m_bsDisplayMessage += cps ? B514Q::ByteString("CPS") : notice ? B514Q::ByteString("User Notice") : id;
    m_bsDisplayMessage += "\r\n";
    B514Q::ByteString qualifier = info.getQualifier();
    if (cps) {
        ASN1IA5String ia5;
        if (ia5.fromASN1Object(qualifier) != 0) return fail("asnCPS", 3, ia5.getErrorInfo());
        // Overwritten by each CPS qualifier, so getCPSAddress returns the last one, while the
        // display message keeps them all. The organization and notice text members work the same
        // way.
        m_bsCPSAddress = ia5.getValue();
        m_bsDisplayMessage += "\t\tQualifier:\r\n";
        m_bsDisplayMessage += "\t\t\t";
        m_bsDisplayMessage += m_bsCPSAddress;
        m_bsDisplayMessage += "\r\n";
    } else if (notice) {
        RUserNotice userNotice;
        if (userNotice.fromASN1Object(qualifier) != 0) return fail("userNotice", 4, userNotice.getErrorInfo());
        m_bsDisplayMessage += "\t\tQualifier:\r\n";
        // Both parts of a user notice are optional and tested separately. The bit is tested before
        // ref is fetched and dereferenced.
        if (userNotice.getBitMask() & 0x01) {
            RNoticeReference* ref = userNotice.getNoticeRef();
            const int rc = displayText(ref->getOrganization(), 5, &m_bsOrganization);
            // displayText has already recorded the error and opens no scope of its own, so its
            // code is returned unchanged.
            if (rc != 0) return rc;
            m_bsDisplayMessage += "\t\t\t";
            m_bsDisplayMessage += "Notice Reference:\r\n";
            m_bsDisplayMessage += "\t\t\t\t";
            m_bsDisplayMessage += "Organization=";
            m_bsDisplayMessage += m_bsOrganization;
            m_bsDisplayMessage += "\r\n";
            m_bsDisplayMessage += "\t\t\t\t";
            m_bsDisplayMessage += "Notice Number=";
            for (int n = 0; n < ref->getNoticeNumberCount(); ++n) {
                long number = 0;
                if (ref->getNoticeNumber(n, &number) != 0) return fail("pNoticeRef", 10, ref->getErrorInfo());
                B514Q::ByteString digits;
                // The separator goes in front of every number but the first, giving "1, 2, 3" with
                // no trailing comma.
                digits.format2K(n == 0 ? "%ld" : ", %ld", number);
                m_bsDisplayMessage += digits;
            }
            m_bsDisplayMessage += "\r\n";
        }
        if (userNotice.getBitMask() & 0x02) {
            const int rc = displayText(userNotice.getExplicitText(), 11, &m_bsUserNoticeText);
            if (rc != 0) return rc;
            m_bsDisplayMessage += "\t\t\t";
            m_bsDisplayMessage += "Notice Text=";
            m_bsDisplayMessage += m_bsUserNoticeText;
            m_bsDisplayMessage += "\r\n";
        }
    }
    return 0;
}

// A reference leaves no room for a return code, so m_nErrorCode is cleared to signal success. The
// reference is to the member itself, so a later parse changes what the caller sees; the three
// getters below behave alike.
B514Q::ByteString& PPolicyUtil::getDisplayMessage() {
    m_nErrorCode = 0;
    return m_bsDisplayMessage;
}

B514Q::ByteString& PPolicyUtil::getCPSAddress() {
    m_nErrorCode = 0;
    return m_bsCPSAddress;
}

B514Q::ByteString& PPolicyUtil::getUserNoticeText() {
    m_nErrorCode = 0;
    return m_bsUserNoticeText;
}

B514Q::ByteString& PPolicyUtil::getOrganization() {
    m_nErrorCode = 0;
    return m_bsOrganization;
}

int PPolicyUtil::getPolicyOidCount() { return m_pSEQ ? m_pSEQ->getComponentCount() : 0; }

// Failure is reported through m_nErrorCode, set by hand because the return value is a reference.
// The output is emptied first, so a failed call doesn't hand back the previous OID.
B514Q::ByteString& PPolicyUtil::getPolicyOid(int nIndex, char separator) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPolicyOid", kLastEntered);
    m_bsOutput.empty();
    if (!m_pSEQ) {
        m_nErrorCode = 1;
        fail("m_pSEQ", 1, "First, use parseCertificatePolicies");
        return m_bsOutput;
    }
    // Indexes start at 0 although the display numbers start at 1: the policy shown as "[1]" is
    // index 0.
    if (nIndex < 0 || nIndex >= m_pSEQ->getComponentCount()) {
        m_nErrorCode = 2;
        fail("index", 2, "Index invalid");
        return m_bsOutput;
    }
    unsigned char* p = nullptr;
    int len = 0;
    ASN1ObjectIdentifier oid;
    // The order matters: p and len are used only after getComponent has succeeded.
    if (m_pSEQ->getComponent(nIndex, &p, &len) != 0 || oid.fromASN1Object(p, len, true) != 0) {
        m_nErrorCode = 3;
        fail("asn1Oid", 3, oid.getErrorInfo());
        return m_bsOutput;
    }
    m_nErrorCode = 0;
    m_bsOutput = oid.getOID(separator);
    return m_bsOutput;
}

// Hands out all collected OIDs as one DER SEQUENCE. A null pOids still checks that the sequence
// exists and encodes.
int PPolicyUtil::getPolicyOids(B514Q::ByteString* pOids) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPolicyOids", kLastEntered);
    if (!m_pSEQ) return fail("m_pSEQ", 1, "First, use parseCertificatePolicies");
    B514Q::ByteString der = m_pSEQ->toASN1Object();
    if (m_pSEQ->getErrorCode() != 0 || der.isEmpty()) return fail("m_pSEQ", 2, m_pSEQ->getErrorInfo());
    if (pOids) *pOids = der;
    return 0;
}
