#include "PGeneralNameUtil.h"

#include <new>

#include "ASN1Object.h"
#include "ObjectIdentifiers.h"
#include "PIdentifyDataUtil.h"
#include "RAlgorithmIdentifier.h"
#include "RAnotherName.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RVID.h"

namespace {

// Labels and texts in code page 949: "디렉토리 주소" (directory address),
// "실명" (real name), "일련번호" (serial number), "해쉬 알고리즘" (hash
// algorithm).
const char kDirectoryLabel[] = "\xb5\xf0\xb7\xba\xc5\xe4\xb8\xae \xc1\xd6\xbc\xd2:\r\n\t";
const char kRealName[] = "          \xbd\xc7\xb8\xed=";
const char kSerialNumber[] = "     \xc0\xcf\xb7\xc3\xb9\xf8\xc8\xa3=";
const char kHashAlgorithm[] = "             \xc7\xd8\xbd\xac \xbe\xcb\xb0\xed\xb8\xae\xc1\xf2=";

struct TextRow {
    const char* oid;
    const char* text;
};

// Prefixes of the X.520 attribute types shown by name.
const TextRow kAttributeTexts[] = {
    {qx::oid::kCommonName, "     cn="},
    {qx::oid::kSerialNumber, kSerialNumber},
    {qx::oid::kCountryName, "     c="},
    {qx::oid::kOrganizationName, "     o="},
    {qx::oid::kOrganizationalUnitName, "     ou="},
};

const TextRow kHashNames[] = {
    {qx::oid::kSha1, "SHA1"},
    {qx::oid::kSha256, "SHA256"},
    {qx::oid::kMd5, "MD5"},
    {qx::oid::kHas160, "HAS160"},
};

}  // namespace

PGeneralNameUtil::PGeneralNameUtil() : PGeneralNameUtil(0, 0) {}

PGeneralNameUtil::PGeneralNameUtil(int nHexGroup, int nHexLine)
    : m_nHexGroup(nHexGroup), m_nHexLine(nHexLine), m_pGeneralNames(nullptr) {
    m_pszClassName = "PGeneralNameUtil";
}

PGeneralNameUtil::~PGeneralNameUtil() {
    delete m_pGeneralNames;
    m_pGeneralNames = nullptr;
}

B514Q::ByteString PGeneralNameUtil::hexText(B514Q::ByteString& value) {
    return m_nHexGroup != 0 ? value.bin2str(m_nHexGroup, m_nHexLine) : value.bin2str();
}

int PGeneralNameUtil::parseGeneralName(B514Q::ByteString& bsGeneralName, unsigned char* pChoice,
                                       B514Q::ByteString* pLabel, B514Q::ByteString* pValue) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseGeneralName", kLastEntered);
    RGeneralName generalName;
    if (generalName.fromASN1Object(bsGeneralName.getBuffer(), static_cast<int>(bsGeneralName.getLength()), false) !=
        0) {
        return fail("generalName", 1, generalName.getErrorInfo());
    }
    const unsigned char choice = generalName.getBitMask();
    if (pChoice) *pChoice = choice;
    const char* label = nullptr;
    B514Q::ByteString value;
    switch (choice) {
        case RGeneralName::CHOICE_OTHERNAME:
            label = "Other Name:\r\n";
            value = generalName.getOtherName();
            break;
        case RGeneralName::CHOICE_RFC822NAME:
            label = "RFC822 Name=";
            value = generalName.getRFC822Name();
            break;
        case RGeneralName::CHOICE_DNSNAME:
            label = "DNS Name=";
            value = generalName.getDNSName();
            break;
        case RGeneralName::CHOICE_DIRECTORYNAME:
            label = kDirectoryLabel;
            value = generalName.getDNformDirectoryName();
            break;
        case RGeneralName::CHOICE_URI:
            label = "URL=";
            value = generalName.getUniformResourceIdentifier();
            break;
        case RGeneralName::CHOICE_IPADDRESS:
            label = "IP Address=";
            value = generalName.getIPAddress();
            break;
        case RGeneralName::CHOICE_REGISTEREDID:
            label = "Registered ID=";
            value = generalName.getRegisteredID();
            break;
        default: {
            B514Q::ByteString msg;
            msg.format2K("GeneralName Choice(%d) is UNKNOWN", static_cast<int>(choice));
            return fail("generalName", 4, msg);
        }
    }
    if (pLabel) *pLabel = label;
    if (pValue) *pValue = value;
    if (generalName.getErrorCode() != 0) return fail("generalName", 5, generalName.getErrorInfo());
    return 0;
}

int PGeneralNameUtil::parseGeneralNameAt(RGeneralNames& names, int nIndex, B514Q::ByteString* pDer,
                                         unsigned char* pChoice, B514Q::ByteString* pLabel, B514Q::ByteString* pValue) {
    unsigned char* p = nullptr;
    int len = 0;
    if (names.get(nIndex, &p, &len) != 0) return -1;
    B514Q::ByteString der(p, len);
    if (pDer) *pDer = der;
    return parseGeneralName(der, pChoice, pLabel, pValue);
}

int PGeneralNameUtil::parseOtherName(B514Q::ByteString& bsOtherName, B514Q::ByteString* pText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseOtherName", kLastEntered);
    // The [0] of the GeneralName read as the SEQUENCE of an AnotherName.
    B514Q::ByteString otherName = bsOtherName;
    if (otherName.getLength() > 0) otherName.setAt(0, 0x30);
    RAnotherName anotherName;
    if (anotherName.fromASN1Object(otherName) != 0) return fail("anotherName", 1, anotherName.getErrorInfo());
    B514Q::ByteString typeId = anotherName.getTypeId();
    if (anotherName.getErrorCode() != 0) return fail("asnObj", 2, anotherName.getErrorInfo());
    // The value's [0] read as a SEQUENCE: its contents are the inner TLV.
    B514Q::ByteString wrapped = anotherName.getValue();
    if (wrapped.getLength() > 0) wrapped.setAt(0, 0x30);
    ASN1Object asnObj;
    if (asnObj.fromASN1Object(wrapped) != 0) return fail("asnObj", 2, asnObj.getErrorInfo());
    B514Q::ByteString value = asnObj.getValue();

    B514Q::ByteString text;
    if (typeId == qx::oid::kIdentifyData) {
        PIdentifyDataUtil identifyDataUtil;
        B514Q::ByteString realName, vidDer;
        if (identifyDataUtil.parseIdentifyData(value, &realName, &vidDer) != 0) {
            text = "     identifyData=";
            text += hexText(value);
        } else {
            text = "     identifyData:\r\n";
            text += kRealName;
            text += realName;
            if (vidDer.getLength() > 0) {
                RVID vid;
                if (vid.fromASN1Object(vidDer) != 0) return fail("vid", 3, vid.getErrorInfo());
                RAlgorithmIdentifier* pHashAlg = vid.getHashAlg();
                B514Q::ByteString hashOid = pHashAlg->getAlgorithm();
                if (pHashAlg->getErrorCode() != 0) return fail("vid", 4, pHashAlg->getErrorInfo());
                const char* hashName = nullptr;
                for (const TextRow& r : kHashNames)
                    if (hashOid == r.oid) hashName = r.text;
                text += "\r\n";
                text += "          VID:\r\n";
                text += kHashAlgorithm;
                text += hashName ? B514Q::ByteString(hashName) : hashOid;
                text += "\r\n";
                text += "             virtualID=";
                B514Q::ByteString virtualID = vid.getVirtualID();
                text += hexText(virtualID);
            }
        }
    } else {
        const char* prefix = nullptr;
        for (const TextRow& r : kAttributeTexts)
            if (typeId == r.oid) prefix = r.text;
        if (prefix) {
            text = prefix;
        } else {
            text = "     ";
            text += typeId;
            text += "=";
        }
        text += hexText(value);
    }
    if (pText) *pText = text;
    return 0;
}

int PGeneralNameUtil::parseGeneralNames(B514Q::ByteString& bsGeneralNames, int* pCount) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseGeneralNames", kLastEntered);
    if (!m_pGeneralNames) {
        m_pGeneralNames = new (std::nothrow) RGeneralNames();
        if (!m_pGeneralNames) return fail("m_pGeneralNames", 1, "Memory alloc(m_pGeneralNames) is fail.");
    }
    // The kept list changes only for one that decodes.
    RGeneralNames trial;
    if (trial.fromASN1Object(bsGeneralNames) != 0) return fail("m_pGeneralNames", 1, trial.getErrorInfo());
    if (m_pGeneralNames->fromASN1Object(bsGeneralNames) != 0) {
        return fail("m_pGeneralNames", 2, m_pGeneralNames->getErrorInfo());
    }
    if (pCount) *pCount = m_pGeneralNames->count();
    return 0;
}

int PGeneralNameUtil::getGeneralName(int nIndex, B514Q::ByteString* pGeneralName) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getGeneralName", kLastEntered);
    if (!m_pGeneralNames) return fail("m_pGeneralNames", 1, "You must use parseGeneralNames() first.");
    B514Q::ByteString element = m_pGeneralNames->get(nIndex);
    if (m_pGeneralNames->getErrorCode() != 0) return fail("m_pGeneralNames", 1, m_pGeneralNames->getErrorInfo());
    if (pGeneralName) *pGeneralName = element;
    return 0;
}

namespace {

void appendIPv4(const unsigned char* p, B514Q::ByteString* out) {
    B514Q::ByteString part;
    part.format2K("%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
    *out += part;
}

void appendIPv6(const unsigned char* p, B514Q::ByteString* out) {
    unsigned groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = (static_cast<unsigned>(p[2 * i]) << 8) | p[2 * i + 1];
    // The first longest run of at least two zero groups.
    int bestStart = -1, bestLen = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        if (j - i > bestLen && j - i >= 2) {
            bestStart = i;
            bestLen = j - i;
        }
        i = j;
    }
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            *out += "::";
            i += bestLen - 1;
            continue;
        }
        if (i > 0 && i != bestStart + bestLen) *out += ":";
        B514Q::ByteString part;
        part.format2K("%x", groups[i]);
        *out += part;
    }
}

void appendAddress(const unsigned char* p, long n, B514Q::ByteString* out) {
    if (n == 4)
        appendIPv4(p, out);
    else
        appendIPv6(p, out);
}

}  // namespace

B514Q::ByteString PGeneralNameUtil::ipAddressText(const B514Q::ByteString& octets) {
    const long n = octets.getLength();
    const unsigned char* p = octets.getBuffer();
    B514Q::ByteString text;
    if (n == 4 || n == 16) {
        appendAddress(p, n, &text);
    } else if (n == 8 || n == 32) {
        appendAddress(p, n / 2, &text);
        text += "/";
        appendAddress(p + n / 2, n / 2, &text);
    } else {
        B514Q::ByteString copy(octets);
        text = copy.bin2str();
    }
    return text;
}

B514Q::ByteString PGeneralNameUtil::displayValue(unsigned char choice, const B514Q::ByteString& value) {
    if (choice == RGeneralName::CHOICE_IPADDRESS) return ipAddressText(value);
    if (choice == RGeneralName::CHOICE_OTHERNAME) {
        B514Q::ByteString copy(value);
        return copy.bin2str();
    }
    return value;
}
