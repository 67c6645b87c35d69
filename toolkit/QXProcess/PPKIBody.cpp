#include "PPKIBody.h"

#include "ObjectIdentifiers.h"
#include "PCMPCodeBase.h"
#include "PCertUtil2.h"
#include "PCryptUtil.h"
#include "PIdentifyDataUtil.h"
#include "RAttributeTypeAndValue.h"
#include "RCertId.h"
#include "RCertReqMsg.h"
#include "RCertRequest.h"
#include "RCertTemplate.h"
#include "RControls.h"
#include "RGeneralName.h"
#include "ROptionalValidity.h"
#include "RPKIArchiveOptions.h"
#include "RPOPOPrivKey.h"
#include "RProofOfPossession.h"
#include "RRDNSequence.h"
#include "UDNSettings.h"

using B514Q::ByteString;

namespace {

const char kPlaceholderDN[] = "cn=csr, o=pki, c=KR";
const int kSHA1Random = 2020;
const int kDES = 3000;
const int kOFB = 6;
const unsigned char kNull[] = {0x05, 0x00};

bool keepValidity(PCMPCodeBase* session, int type) {
    return type == PPKIBody::kKeyUpdateRequest && (session->m_nReqCertTemplate & 1) != 0;
}

}  // namespace

PPKIBody::PPKIBody() { m_pszClassName = "PPKIBody"; }

PPKIBody::~PPKIBody() {}

int PPKIBody::addOldCertId(RControls* controls, ByteString& issuerDN, ByteString& serial, int base) {
    RGeneralName issuer;
    if (issuer.setDirectoryName(issuerDN) != 0) return fail("generalName", base, issuer.getErrorInfo());
    RCertId certId;
    if (certId.setIssuer(&issuer) != 0) return fail("oldCertId", base + 1, certId.getErrorInfo());
    if (certId.setSerialNumber(serial) != 0) return fail("oldCertId", base + 2, certId.getErrorInfo());
    RAttributeTypeAndValue control;
    if (control.setType(qx::oid::kRegCtrlOldCertId) != 0) {
        return fail("attributeTypeAndValue", base + 3, control.getErrorInfo());
    }
    ByteString der = certId.toASN1Object();
    if (certId.getErrorCode() != 0 || der.getLength() == 0) return fail("oldCertId", base + 4, certId.getErrorInfo());
    control.setValue(der);
    if (controls->add(&control) != 0) return fail("controls", base + 5, controls->getErrorInfo());
    return 0;
}

int PPKIBody::addArchiveOptions(RControls* controls, PCMPCodeBase* session, ByteString& key, int base) {
    PCryptUtil cryptUtil;
    ByteString value, symmKey;
    const int rc = cryptUtil.makeEncryptedValue(kSHA1Random, kDES, kOFB, session->m_bsCaPubKeyInfo, key, &value,
                                                &symmKey);
    symmKey.erase();
    if (rc != 0) return fail("cryptUtil", base, cryptUtil.getErrorInfo());
    RPKIArchiveOptions options;
    if (options.setEncryptedPrivKey(value) != 0) return fail("pkiArchiveOptions", base + 1, options.getErrorInfo());
    RAttributeTypeAndValue control;
    if (control.setType(qx::oid::kRegCtrlPkiArchiveOptions) != 0) {
        return fail("attributeTypeAndValue", base + 2, control.getErrorInfo());
    }
    ByteString der = options.toASN1Object();
    if (options.getErrorCode() != 0 || der.getLength() == 0) {
        return fail("pkiArchiveOptions", base + 3, options.getErrorInfo());
    }
    control.setValue(der);
    if (controls->add(&control) != 0) return fail("controls", base + 4, controls->getErrorInfo());
    return 0;
}

int PPKIBody::addRegInfo(RCertReqMsg* msg, const char* oid, ByteString& value, int typeCode, int addCode) {
    RAttributeTypeAndValue attr;
    if (attr.setType(oid) != 0) return fail("attrTypeAndValue", typeCode, attr.getErrorInfo());
    attr.setValue(value);
    if (msg->addRegInfo(&attr) != 0) return fail("pCertReqMsg", addCode, msg->getErrorInfo());
    return 0;
}

int PPKIBody::composePKIBody(RCertReqMsg* msg, PCMPCodeBase* session, int type, ByteString& pop) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composePKIBody");
    if (!msg || !session) return fail("pCertReqMsg", 11, "The message or the session is null.");
    RCertRequest certReq;
    certReq.setCertReqId(0);
    RCertTemplate tmpl;
    if (tmpl.setPublicKey(session->m_bsSignPubKeyInfo) != 0) return fail("certTemplate", 1, tmpl.getErrorInfo());
    if (type == kKeyUpdateRequest) {
        if (keepValidity(session, type) && setValidity2CertTemplate(session->m_bsOldSignCert, &tmpl) != 0) {
            ByteString inner = m_bsErrorInfo;
            return fail("this", 2, inner);
        }
        RControls controls;
        int rc = addOldCertId(&controls, session->m_bsIssuer, session->m_bsOldSignSerial, 3);
        if (rc != 0) return rc;
        if (certReq.setControls(&controls) != 0) return fail("certRequest", 9, certReq.getErrorInfo());
    }
    if (certReq.setCertTemplate(&tmpl) != 0) return fail("certRequest", 10, certReq.getErrorInfo());
    if (msg->setCertReq(&certReq) != 0) return fail("pCertReqMsg", 11, msg->getErrorInfo());
    if (msg->setPop(pop) != 0) return fail("pCertReqMsg", 12, msg->getErrorInfo());
    if (session->m_bsIDN.getLength() != 0) {
        ByteString idn;
        if (session->m_nCAType != 1) idn = session->m_bsIDN;
        PIdentifyDataUtil idUtil;
        ByteString encryptedVID;
        const int rc = idUtil.makeEncryptedVID(session->m_bsCaKmCert, session->m_bsRandomNum, idn,
                                               session->m_nHashAlg, &encryptedVID);
        idn.erase();
        if (rc != 0) return fail("idUtil", 13, idUtil.getErrorInfo());
        const int added = addRegInfo(msg, qx::oid::kEncryptedVid, encryptedVID, 13, 14);
        if (added != 0) return added;
    }
    if (session->m_bKeyPairByHSM) {
        ByteString null(kNull, sizeof kNull);
        const int added = addRegInfo(msg, qx::oid::kKeyPairByHsm, null, 15, 16);
        if (added != 0) return added;
    }
    return 0;
}

int PPKIBody::composePKIBody(RCertReqMsg* msg, PCMPCodeBase* session, int type) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composePKIBody");
    if (!msg || !session) return fail("pCertReqMsg", 17, "The message or the session is null.");
    ByteString key, pop, noCertReq;
    session->getSignPrivateKeyInfo(&key);
    PCryptUtil cryptUtil;
    const int rc = cryptUtil.makePOP(key, session->m_bsSignPubKeyInfo, noCertReq, &pop, session->m_nHashAlg);
    key.erase();
    if (rc != 0) return fail("cryptUtil", 16, cryptUtil.getErrorInfo());
    if (composePKIBody(msg, session, type, pop) != 0) {
        ByteString inner = m_bsErrorInfo;
        return fail("this", 17, inner);
    }
    return 0;
}

int PPKIBody::composeKmKeyGen(RCertReqMsg* msg, PCMPCodeBase* session, int type, ByteString& pop) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeKmKeyGen");
    if (!msg || !session) return fail("pCertReqMsg", 28, "The message or the session is null.");
    RCertRequest certReq;
    certReq.setCertReqId(1);
    RControls controls;
    if (type == kKeyUpdateRequest) {
        // Codes 1 to 6 in the order of the sign request's 3 to 8.
        const int rc = addOldCertId(&controls, session->m_bsIssuer, session->m_bsOldKmSerial, 1);
        if (rc != 0) return rc;
    }

    if (!session->m_bKmKeyGenUser) {
        // The CA makes the key and sends it encrypted to the sign key.
        RAttributeTypeAndValue encrKey;
        if (encrKey.setType(qx::oid::kRegCtrlProtocolEncrKey) != 0) {
            return fail("attributeTypeAndValue", 7, encrKey.getErrorInfo());
        }
        encrKey.setValue(session->m_bsSignPubKeyInfo);
        if (controls.add(&encrKey) != 0) return fail("controls", 8, controls.getErrorInfo());
        if (type == kKeyUpdateRequest && !session->m_bKeyUpdateWithNewKey) {
            ByteString oldKey;
            session->getOldKmPrivateKeyInfo(&oldKey);
            const int rc = addArchiveOptions(&controls, session, oldKey, 9);
            oldKey.erase();
            if (rc != 0) return rc;
            if (msg->setPop(pop) != 0) return fail("pCertReqMsg", 14, msg->getErrorInfo());
        }
        if (certReq.setControls(&controls) != 0) return fail("certRequest", 15, certReq.getErrorInfo());
        if (msg->setCertReq(&certReq) != 0) return fail("pCertReqMsg", 28, msg->getErrorInfo());
        return 0;
    }

    RCertTemplate tmpl;
    if (tmpl.setPublicKey(session->m_bsKmPubKeyInfo) != 0) return fail("certTemplate", 16, tmpl.getErrorInfo());
    if (keepValidity(session, type) && setValidity2CertTemplate(session->m_bsOldKmCert, &tmpl) != 0) {
        ByteString inner = m_bsErrorInfo;
        return fail("this", 17, inner);
    }
    if (certReq.setCertTemplate(&tmpl) != 0) return fail("certRequest", 17, certReq.getErrorInfo());
    if (session->m_bCaBackup) {
        ByteString key;
        session->getKmPrivateKeyInfo(&key);
        const int rc = addArchiveOptions(&controls, session, key, 19);
        key.erase();
        if (rc != 0) return rc;
    }
    if (controls.count() != 0 && certReq.setControls(&controls) != 0) {
        return fail("certRequest", 24, certReq.getErrorInfo());
    }
    if (session->m_nCAType == 3) {
        // The CA returns the certificate encrypted to the new key.
        RPOPOPrivKey privKey;
        RProofOfPossession encrCert;
        if (privKey.setSubsequentMessage(0) != 0 || encrCert.setKeyEncipherment(&privKey) != 0) {
            return fail("pop", 25, encrCert.getErrorInfo());
        }
        if (msg->setPop(&encrCert) != 0) return fail("pCertReqMsg", 26, msg->getErrorInfo());
    } else if (msg->setPop(pop) != 0) {
        return fail("pCertReqMsg", 27, msg->getErrorInfo());
    }
    if (msg->setCertReq(&certReq) != 0) return fail("pCertReqMsg", 28, msg->getErrorInfo());
    return 0;
}

int PPKIBody::composeKmKeyGen(RCertReqMsg* msg, PCMPCodeBase* session, int type) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeKmKeyGen");
    if (!msg || !session) return fail("pCertReqMsg", 4, "The message or the session is null.");
    ByteString pop, noCertReq;
    if (session->m_bKmKeyGenUser) {
        if (session->m_nCAType != 3) {
            ByteString key;
            session->getKmPrivateKeyInfo(&key);
            PCryptUtil cryptUtil;
            const int rc = cryptUtil.makePOP(key, session->m_bsKmPubKeyInfo, noCertReq, &pop, session->m_nHashAlg);
            key.erase();
            if (rc != 0) return fail("cryptUtil", 1, cryptUtil.getErrorInfo());
        }
    } else if (type == kKeyUpdateRequest && !session->m_bKeyUpdateWithNewKey) {
        // Only this form carries the POP: the old KM key stays.
        PCertUtil2 certUtil;
        ByteString oldPub = certUtil.getSubjectPublicKeyInfo(session->m_bsOldKmCert);
        if (certUtil.getErrorCode() != 0) return fail("certUtil", 2, certUtil.getErrorInfo());
        ByteString key;
        session->getOldKmPrivateKeyInfo(&key);
        PCryptUtil cryptUtil;
        const int rc = cryptUtil.makePOP(key, oldPub, noCertReq, &pop, session->m_nHashAlg);
        key.erase();
        if (rc != 0) return fail("cryptUtil", 3, cryptUtil.getErrorInfo());
    }
    if (composeKmKeyGen(msg, session, type, pop) != 0) {
        ByteString inner = m_bsErrorInfo;
        return fail("this", 4, inner);
    }
    return 0;
}

int PPKIBody::composeOtherPKIBody(RCertReqMsg* msg, PCMPCodeBase* session, int type, int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeOtherPKIBody");
    if (!session || index < 0 || index >= session->m_nOtherCertCnt) {
        return fail("nIndex", 2, "The index exceed the OtherCertCnt.");
    }
    if (!msg) return fail("pCertReqMsg", 15, "The message is null.");
    RCertRequest certReq;
    certReq.setCertReqId(index + 2);
    RCertTemplate tmpl;
    ByteString dn(kPlaceholderDN);
    RRDNSequence name;
    if (UDNSettings::Str2RDN(dn, &name, 1) != 0) {
        return fail("UDNSettings::Str2RDN", 2, "Making RDN sequence is failed.");
    }
    if (tmpl.setSubject(&name) != 0) return fail("certTemplate", 3, tmpl.getErrorInfo());
    if (tmpl.setIssuer(&name) != 0) return fail("certTemplate", 5, tmpl.getErrorInfo());
    if (tmpl.setPublicKey(session->m_pOtherPubKeyInfo[index]) != 0) return fail("certTemplate", 1, tmpl.getErrorInfo());
    if (certReq.setCertTemplate(&tmpl) != 0) return fail("certRequest", 6, certReq.getErrorInfo());
    if (type == kKeyUpdateRequest) {
        RRDNSequence issuerName;
        if (UDNSettings::Str2RDN(session->m_bsIssuer, &issuerName, 1) != 0) {
            return fail("UDNSettings::Str2RDN", 7, "Making RDN sequence is failed.");
        }
        RGeneralName issuer;
        if (issuer.setDirectoryName(&issuerName) != 0) return fail("generalName", 8, issuer.getErrorInfo());
        RCertId certId;
        if (certId.setIssuer(&issuer) != 0) return fail("oldCertId", 9, certId.getErrorInfo());
        PCertUtil2 certUtil;
        ByteString serial = certUtil.getSerialNo(session->m_pOtherOldCert[index], false);
        if (certUtil.getErrorCode() != 0) return fail("certUtil", 10, certUtil.getErrorInfo());
        if (certId.setSerialNumber(serial) != 0) return fail("oldCertId", 11, certId.getErrorInfo());
        RAttributeTypeAndValue control;
        if (control.setType(qx::oid::kRegCtrlOldCertId) != 0) {
            return fail("attributeTypeAndValue", 12, control.getErrorInfo());
        }
        ByteString der = certId.toASN1Object();
        if (certId.getErrorCode() != 0 || der.getLength() == 0) return fail("oldCertId", 13, certId.getErrorInfo());
        control.setValue(der);
        RControls controls;
        if (controls.add(&control) != 0) return fail("controls", 14, controls.getErrorInfo());
        if (certReq.setControls(&controls) != 0) return fail("certRequest", 15, certReq.getErrorInfo());
    }
    if (msg->setCertReq(&certReq) != 0) return fail("pCertReqMsg", 15, msg->getErrorInfo());
    ByteString certReqDer = certReq.toASN1Object();
    if (certReq.getErrorCode() != 0 || certReqDer.getLength() == 0) {
        return fail("certRequest", 16, certReq.getErrorInfo());
    }
    ByteString key, pop;
    if (session->getOtherPrivateKeyInfo(index, &key) != 0) return fail("pCMPCodeBase", 16, session->getErrorInfo());
    PCryptUtil cryptUtil;
    const int rc = cryptUtil.makePOP(key, session->m_pOtherPubKeyInfo[index], certReqDer, &pop, session->m_nHashAlg);
    key.erase();
    if (rc != 0) return fail("cryptUtil", 16, cryptUtil.getErrorInfo());
    if (msg->setPop(pop) != 0) return fail("pCertReqMsg", 17, msg->getErrorInfo());
    return 0;
}

int PPKIBody::setValidity2CertTemplate(ByteString& cert, RCertTemplate* tmpl) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setValidity2CertTemplate");
    PCertUtil2 certUtil;
    if (certUtil.setCertificate(cert) != 0) return fail("certUtil", 1, certUtil.getErrorInfo());
    long notBefore = 0, notAfter = 0;
    if (certUtil.getValidityNotBefore_value(&notBefore) != 0) return fail("certUtil", 2, certUtil.getErrorInfo());
    if (certUtil.getValidityNotAfter_value(&notAfter) != 0) return fail("certUtil", 3, certUtil.getErrorInfo());
    ROptionalValidity validity;
    if (validity.setNotBeforeUTCTime(notBefore) != 0) return fail("validity", 4, validity.getErrorInfo());
    if (validity.setNotAfterUTCTime(notAfter) != 0) return fail("validity", 5, validity.getErrorInfo());
    if (!tmpl || tmpl->setValidity(&validity) != 0) {
        return fail("pCertTemplate", 6, tmpl ? static_cast<const char*>(tmpl->getErrorInfo()) : "null");
    }
    return 0;
}
