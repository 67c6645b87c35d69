#include "PExtKeyUsageUtil.h"

#include "ObjectIdentifiers.h"
#include "RExtKeyUsageSyntax.h"

namespace {

struct PurposeName {
    const char* oid;
    const char* name;
};

const PurposeName kPurposes[] = {
    {qx::oid::kKpServerAuth, "id-kp-serverAuth"},         {qx::oid::kKpClientAuth, "id-kp-clientAuth"},
    {qx::oid::kKpCodeSigning, "id-kp-codeSigning"},       {qx::oid::kKpEmailProtection, "id-kp-emailProtection"},
    {qx::oid::kKpIpsecEndSystem, "id-kp-ipsecEndSystem"}, {qx::oid::kKpIpsecTunnel, "id-kp-ipsecTunnel"},
    {qx::oid::kKpIpsecUser, "id-kp-ipsecUser"},           {qx::oid::kKpTimeStamping, "id-kp-timeStamping"},
    {qx::oid::kKpOcspSigning, "id-kp-OCSPSigning"},       {qx::oid::kKeyPairByHsm, "id-kisa-HSM"},
};

}  // namespace

PExtKeyUsageUtil::PExtKeyUsageUtil() { m_pszClassName = "PExtKeyUsageUtil"; }

PExtKeyUsageUtil::~PExtKeyUsageUtil() {}

int PExtKeyUsageUtil::parseExtKeyUsage(B514Q::ByteString& bsValue, B514Q::ByteString* pText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseExtKeyUsage", kLastEntered);
    B514Q::ByteString scratch;
    B514Q::ByteString& text = pText ? *pText : scratch;
    RExtKeyUsageSyntax eku;
    if (eku.fromASN1Object(bsValue.getBuffer(), static_cast<int>(bsValue.getLength()), false) != 0) {
        return fail("extKeyUsage", 1, eku.getErrorInfo());
    }
    text.empty();
    for (int i = 0; i < eku.count(); ++i) {
        B514Q::ByteString oid = eku.getOid(i);
        if (eku.getErrorCode() != 0) return fail("extKeyUsage", 2, eku.getErrorInfo());
        if (i > 0) text += "\r\n";
        const char* name = nullptr;
        for (const PurposeName& p : kPurposes)
            if (oid == p.oid) name = p.name;
        if (name)
            text += name;
        else
            text += oid;
    }
    return 0;
}

int PExtKeyUsageUtil::checkExtKeyUsage(B514Q::ByteString& bsValue, const char* pszPurpose, int* pResult) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "checkExtKeyUsage", kLastEntered);
    RExtKeyUsageSyntax eku;
    if (eku.fromASN1Object(bsValue.getBuffer(), static_cast<int>(bsValue.getLength()), false) != 0) {
        return fail("extKeyUsage", 1, eku.getErrorInfo());
    }
    int found = 0;
    for (int i = 0; i < eku.count() && !found; ++i) {
        B514Q::ByteString oid = eku.getOid(i);
        if (eku.getErrorCode() != 0) return fail("extKeyUsage", 2, eku.getErrorInfo());
        if (pszPurpose && oid == pszPurpose) found = 1;
    }
    if (pResult) *pResult = found;
    return 0;
}
