#include "RGeneralName.h"

#include "ASN1IA5String.h"
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "DerCursor.h"
#include "UDNSettings.h"

namespace {

const unsigned char kContextClass = 0x80;
const unsigned char kConstructed = 0x20;

// The identifiers of the alternatives this record reads: [0] otherName,
// [1] rfc822Name, [2] dNSName, [4] directoryName, [6] uniformResourceIdentifier,
// [7] iPAddress, [8] registeredID (primitive or constructed).
bool isKnownAlternative(unsigned char id) {
    const int tagNo = id & 0x1F;
    return (id & 0xC0) == kContextClass &&
           (tagNo == 0 || tagNo == 1 || tagNo == 2 || tagNo == 4 || tagNo == 6 || tagNo == 7 || tagNo == 8);
}

}  // namespace

RGeneralName::RGeneralName() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RGeneralName"; }

RGeneralName::RGeneralName(B514Q::ByteString& encoding) : RGeneralName() { m_nErrorCode = fromASN1Object(encoding); }

RGeneralName::~RGeneralName() {}

int RGeneralName::fromASN1Object(B514Q::ByteString& encoding) {
    if (encoding.getLength() > 0x7FFFFFFFL) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
        m_ucBitMask = CHOICE_NONE;
        m_value.empty();
        return fail("asnObj", 2, "Wrong length.");
    }
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: the alternative is kept as its TLV, chosen by a context tag
// number among the supported ones only, and a parent's [n] is taken off only
// when it wraps exactly one such alternative (else the input is read as it
// stands), a conditional unwrapping neither CHOICE table has.
int RGeneralName::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    // A tag set by the parent is written as a constructed [n] around the
    // alternative: such a wrapper holding exactly one alternative is taken
    // off, so that the record reads what it writes. Without the wrapper the
    // alternative is read as it stands.
    if (m_ucTaggedType != 0) {
        qx::DerCursor in(data, length);
        qx::DerElement wrapper, alternative;
        if (in.next(&wrapper) && wrapper.constructed() && wrapper.tagClass() == (m_ucClass & 0xC0) &&
            wrapper.tagNumber == static_cast<unsigned long>(m_nOptionTagNo)) {
            qx::DerCursor inside(wrapper.content, wrapper.contentLength);
            if (inside.next(&alternative) && inside.atEnd() && isKnownAlternative(alternative.identifier)) {
                data = alternative.tlv;
                length = static_cast<int>(alternative.tlvLength);
            }
        }
    }
    ASN1Object asnObj;
    if (asnObj.fromASN1Object(data, length, copy) != 0) return fail("asnObj", 2, asnObj.getErrorInfo());
    long extent = qx::elementLength(data, length);
    if (extent <= 0) return fail("asnObj", 2, "ASN1 Format(Length) Error");
    const int tagNo = data[0] & 0x1F;
    if (!isKnownAlternative(data[0])) return fail("m_ucBitMask", 3, "Any component is not chosen.");
    if (m_value.setBuffer(data, extent) != 0) return fail("m_value", 3, "The memory allocation is failed.");
    m_ucBitMask = static_cast<unsigned char>(tagNo + 1);
    return 0;
}

B514Q::ByteString& RGeneralName::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    if (m_ucBitMask == CHOICE_NONE) {
        failAndSetErrorCode("m_ucBitMask", 1, "Any component does not chosen.");
        return m_bsOutput;
    }
    if (m_ucTaggedType == 0) return m_value;
    // A tag given by the parent is a constructed [n] around the alternative.
    ASN1Object asnObj;
    asnObj.setValue(m_value);
    asnObj.setExplicit(static_cast<int>(m_nOptionTagNo), static_cast<unsigned char>(m_ucClass & 0xC0));
    m_bsOutput = asnObj.toASN1Object();
    if (asnObj.getErrorCode() != 0 || m_bsOutput.getLength() == 0) {
        failAndSetErrorCode("asnObj", 2, asnObj.getErrorInfo());
        m_bsOutput.empty();
    }
    return m_bsOutput;
}

int RGeneralName::setIA5Alternative(B514Q::ByteString& text, int tagNo, const char* label) {
    ASN1IA5String asnStr;
    if (asnStr.setValue(text) != 0) return fail(label, 1, asnStr.getErrorInfo());
    asnStr.setImplicit(tagNo, kContextClass);
    B514Q::ByteString& enc = asnStr.toASN1Object();
    if (asnStr.getErrorCode() != 0 || enc.getLength() == 0) return fail(label, 2, asnStr.getErrorInfo());
    m_value = enc;
    m_ucBitMask = static_cast<unsigned char>(tagNo + 1);
    return 0;
}

int RGeneralName::setRFC822Name(B514Q::ByteString& text) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRFC822Name");
    return setIA5Alternative(text, 1, "asnRFC822Name");
}

int RGeneralName::setDNSName(B514Q::ByteString& text) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setDNSName");
    return setIA5Alternative(text, 2, "asnDNSName");
}

int RGeneralName::setUniformResourceIdentifier(B514Q::ByteString& text) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setUniformResourceIdentifier");
    return setIA5Alternative(text, 6, "asnUniformResId");
}

int RGeneralName::setIPAddress(B514Q::ByteString& octets) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setIPAddress");
    ASN1OctetString asnIPAddr;
    asnIPAddr.setValue(octets);
    asnIPAddr.setImplicit(7, kContextClass);
    B514Q::ByteString& enc = asnIPAddr.toASN1Object();
    if (asnIPAddr.getErrorCode() != 0 || enc.getLength() == 0) return fail("asnIPAddr", 2, asnIPAddr.getErrorInfo());
    m_value = enc;
    m_ucBitMask = CHOICE_IPADDRESS;
    return 0;
}

int RGeneralName::setRegisteredID(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRegisteredID");
    if (!oid) return fail("asnRegisteredID", 1, "The argument is NULL pointer.");
    B514Q::ByteString text(oid);
    return setRegisteredID(text);
}

int RGeneralName::setRegisteredID(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRegisteredID");
    ASN1ObjectIdentifier asnRegisteredID;
    if (asnRegisteredID.setOID(oid) != 0) return fail("asnRegisteredID", 1, asnRegisteredID.getErrorInfo());
    asnRegisteredID.setImplicit(8, kContextClass);
    B514Q::ByteString& enc = asnRegisteredID.toASN1Object();
    if (asnRegisteredID.getErrorCode() != 0 || enc.getLength() == 0) {
        return fail("asnRegisteredID", 2, asnRegisteredID.getErrorInfo());
    }
    m_value = enc;
    m_ucBitMask = CHOICE_REGISTEREDID;
    return 0;
}

int RGeneralName::storeDirectoryName(RRDNSequence& name, int code, const char* label) {
    name.setExplicit(4, kContextClass);
    B514Q::ByteString& enc = name.toASN1Object();
    if (name.getErrorCode() != 0 || enc.getLength() == 0) return fail(label, code, name.getErrorInfo());
    m_value = enc;
    m_ucBitMask = CHOICE_DIRECTORYNAME;
    return 0;
}

int RGeneralName::setDirectoryName(B514Q::ByteString& dnText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setDirectoryName");
    RRDNSequence rdnSequence;
    if (UDNSettings::Str2RDN(dnText, &rdnSequence, 1) != 0) return fail("UDNSettings::Str2RDN", 1, "");
    return storeDirectoryName(rdnSequence, 2, "rdnSequence");
}

int RGeneralName::setDirectoryName(RRDNSequence* name) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setDirectoryName");
    if (!name) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = name->toASN1Object();
    if (name->getErrorCode() > 0) return fail("data", 1, name->getErrorInfo());
    RRDNSequence rdnSequence;
    if (rdnSequence.fromASN1Object(m_bsOutput) != 0) return fail("rdnSequence", 2, rdnSequence.getErrorInfo());
    return storeDirectoryName(rdnSequence, 3, "rdnSequence");
}

int RGeneralName::setOtherName(B514Q::ByteString& typeId, B514Q::ByteString& valueTlv) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOtherName");
    RAnotherName anotherName;
    if (anotherName.setTypeId(typeId) != 0) return fail("anotherName", 1, anotherName.getErrorInfo());
    if (anotherName.setValue(valueTlv) != 0) return fail("anotherName", 2, anotherName.getErrorInfo());
    anotherName.setImplicit(0, kContextClass);
    B514Q::ByteString& enc = anotherName.toASN1Object();
    if (anotherName.getErrorCode() != 0 || enc.getLength() == 0) {
        return fail("anotherName", 3, anotherName.getErrorInfo());
    }
    m_value = enc;
    m_ucBitMask = CHOICE_OTHERNAME;
    return 0;
}

int RGeneralName::setOtherName(const char* typeId, B514Q::ByteString& valueTlv) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOtherName");
    if (!typeId) return fail("anotherName", 1, "The argument is NULL pointer.");
    B514Q::ByteString text(typeId);
    return setOtherName(text, valueTlv);
}

B514Q::ByteString& RGeneralName::getIA5Alternative(const char* func, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1IA5String asnStr;
    if (asnStr.fromASN1Object(m_value) != 0) {
        failAndSetErrorCode(label, 1, asnStr.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnStr.getValue();
    return m_bsOutput;
}

B514Q::ByteString& RGeneralName::getRFC822Name() { return getIA5Alternative("getRFC822Name", "asnRFC822Name"); }

B514Q::ByteString& RGeneralName::getDNSName() { return getIA5Alternative("getDNSName", "asnDNSName"); }

B514Q::ByteString& RGeneralName::getUniformResourceIdentifier() {
    return getIA5Alternative("getUniformResourceIdentifier", "asnUniformResId");
}

B514Q::ByteString& RGeneralName::getIPAddress() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIPAddress");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1OctetString asnIPAddr;
    if (asnIPAddr.fromASN1Object(m_value) != 0) {
        failAndSetErrorCode("asnIPAddr", 1, asnIPAddr.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = asnIPAddr.getValue();
    return m_bsOutput;
}

B514Q::ByteString& RGeneralName::getRegisteredID() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRegisteredID");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1ObjectIdentifier asnRegisteredID;
    if (asnRegisteredID.fromASN1Object(m_value) != 0) {
        failAndSetErrorCode("asnRegisteredID", 1, asnRegisteredID.getErrorInfo());
        return m_bsOutput;
    }
    B514Q::ByteString& text = asnRegisteredID.getOID(' ');
    if (asnRegisteredID.getErrorCode() != 0) {
        failAndSetErrorCode("asnRegisteredID", 1, asnRegisteredID.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = text;
    return m_bsOutput;
}

B514Q::ByteString& RGeneralName::getDNformDirectoryName() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getDNformDirectoryName");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    // Only the constructed [4] is a directoryName: other forms are not read as a
    // name even when their content would parse as one.
    if (m_value.getLength() < 2 || m_value.getBuffer()[0] != (kContextClass | kConstructed | 4)) {
        failAndSetErrorCode("rdnSequence", 1, "The general name is not a directoryName.");
        return m_bsOutput;
    }
    RRDNSequence rdnSequence;
    if (rdnSequence.fromASN1Object(m_value) != 0) {
        failAndSetErrorCode("rdnSequence", 1, rdnSequence.getErrorInfo());
        return m_bsOutput;
    }
    if (rdnSequence.isNullDN()) return m_bsOutput;
    if (UDNSettings::RDN2Str(&rdnSequence, &m_bsOutput) != 0) {
        m_nErrorCode = 1;
        m_bsOutput.empty();
    }
    return m_bsOutput;
}

B514Q::ByteString& RGeneralName::getDirectoryName() {
    m_bsOutput.empty();
    m_nErrorCode = 0;
    return m_value;
}

B514Q::ByteString& RGeneralName::getOtherName() {
    m_bsOutput.empty();
    m_nErrorCode = 0;
    return m_value;
}

B514Q::ByteString& RGeneralName::getOtherName(B514Q::ByteString* typeId) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getOtherName");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    // Only the constructed [0] is an otherName; its identifier becomes the
    // SEQUENCE identifier again so that AnotherName can read it.
    if (m_value.getLength() < 2 || m_value.getBuffer()[0] != (kContextClass | kConstructed | 0)) {
        failAndSetErrorCode("anotherName", 1, "The general name is not an otherName.");
        return m_bsOutput;
    }
    m_bsOutput = m_value;
    m_bsOutput.setAt(0, 0x30);
    RAnotherName anotherName;
    if (anotherName.fromASN1Object(m_bsOutput) != 0) {
        failAndSetErrorCode("anotherName", 1, anotherName.getErrorInfo());
        m_bsOutput.empty();
        return m_bsOutput;
    }
    B514Q::ByteString& oid = anotherName.getTypeId();
    if (anotherName.getErrorCode() != 0) {
        failAndSetErrorCode("anotherName", 2, anotherName.getErrorInfo());
        m_bsOutput.empty();
        return m_bsOutput;
    }
    if (typeId) *typeId = oid;
    m_bsOutput = anotherName.getValue();
    return m_bsOutput;
}
