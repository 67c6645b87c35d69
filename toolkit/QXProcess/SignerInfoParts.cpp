#include "SignerInfoParts.h"

#include "ASN1OctetString.h"
#include "RAttributes.h"
#include "RCertificate.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RTBSCertificate.h"

using B514Q::ByteString;

namespace {

const char kOidSubjectKeyIdentifier[] = "2 5 29 14";

}  // namespace

namespace qx {

int SignerInfoParts::subjectKeyIdOf(RCertificate& cert, ByteString* pKeyId, bool* pFound, const char** pLabel,
                                    ByteString* pInfo) {
    *pFound = false;
    RExtensions* pExtensions = cert.getTBSCertificate()->getExtensions();
    for (int i = 0; i < pExtensions->count(); ++i) {
        ByteString der = pExtensions->get(i);
        RExtension ext;
        if (pExtensions->getErrorCode() != 0 || ext.fromASN1Object(der) != 0) {
            *pLabel = "ext";
            *pInfo = ext.getErrorInfo();
            return 1;
        }
        ByteString id = ext.getExtensionID();
        if (ext.getErrorCode() != 0) {
            *pLabel = "ext";
            *pInfo = ext.getErrorInfo();
            return 1;
        }
        if (id != kOidSubjectKeyIdentifier) continue;
        ByteString value = ext.getExtensionValue();
        ASN1OctetString octets;
        if (ext.getErrorCode() != 0 || octets.fromASN1Object(value) != 0) {
            *pLabel = "subjectKeyId";
            *pInfo = octets.getErrorInfo();
            return 2;
        }
        *pKeyId = octets.getValue();
        *pFound = true;
        return 0;
    }
    return 0;
}

int SignerInfoParts::copyAttributes(RAttributes* pFrom, RAttributes* pTo) {
    for (int i = 0; i < pFrom->count(); ++i) {
        ByteString der = pFrom->get(i);
        if (pFrom->getErrorCode() != 0 || pTo->add(der) != 0) return 1;
    }
    return 0;
}

}  // namespace qx
