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

#define QX_PROC_FAIL(member, code, inner) \
    setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, (member), (code), (inner))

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
    if (issuer.setDirectoryName(issuerDN) != 0) {
        QX_PROC_FAIL("generalName", base, issuer.getErrorInfo());
        return base;
    }
    RCertId certId;
    if (certId.setIssuer(&issuer) != 0) {
        QX_PROC_FAIL("oldCertId", base + 1, certId.getErrorInfo());
        return base + 1;
    }
    if (certId.setSerialNumber(serial) != 0) {
        QX_PROC_FAIL("oldCertId", base + 2, certId.getErrorInfo());
        return base + 2;
    }
    RAttributeTypeAndValue control;
    if (control.setType(qx::oid::kRegCtrlOldCertId) != 0) {
        QX_PROC_FAIL("attributeTypeAndValue", base + 3, control.getErrorInfo());
        return base + 3;
    }
    ByteString der = certId.toASN1Object();
    if (certId.getErrorCode() != 0 || der.getLength() == 0) {
        QX_PROC_FAIL("oldCertId", base + 4, certId.getErrorInfo());
        return base + 4;
    }
    control.setValue(der);
    if (controls->add(&control) != 0) {
        QX_PROC_FAIL("controls", base + 5, controls->getErrorInfo());
        return base + 5;
    }
    return 0;
}

int PPKIBody::addArchiveOptions(RControls* controls, PCMPCodeBase* session, ByteString& key, int base) {
    PCryptUtil cryptUtil;
    ByteString value, symmKey;
    const int rc = cryptUtil.makeEncryptedValue(kSHA1Random, kDES, kOFB, session->m_bsCaPubKeyInfo, key, &value,
                                                &symmKey);
    symmKey.erase();
    if (rc != 0) {
        QX_PROC_FAIL("cryptUtil", base, cryptUtil.getErrorInfo());
        return base;
    }
    RPKIArchiveOptions options;
    if (options.setEncryptedPrivKey(value) != 0) {
        QX_PROC_FAIL("pkiArchiveOptions", base + 1, options.getErrorInfo());
        return base + 1;
    }
    RAttributeTypeAndValue control;
    if (control.setType(qx::oid::kRegCtrlPkiArchiveOptions) != 0) {
        QX_PROC_FAIL("attributeTypeAndValue", base + 2, control.getErrorInfo());
        return base + 2;
    }
    ByteString der = options.toASN1Object();
    if (options.getErrorCode() != 0 || der.getLength() == 0) {
        QX_PROC_FAIL("pkiArchiveOptions", base + 3, options.getErrorInfo());
        return base + 3;
    }
    control.setValue(der);
    if (controls->add(&control) != 0) {
        QX_PROC_FAIL("controls", base + 4, controls->getErrorInfo());
        return base + 4;
    }
    return 0;
}

int PPKIBody::addRegInfo(RCertReqMsg* msg, const char* oid, ByteString& value, int typeCode, int addCode) {
    RAttributeTypeAndValue attr;
    if (attr.setType(oid) != 0) {
        QX_PROC_FAIL("attrTypeAndValue", typeCode, attr.getErrorInfo());
        return typeCode;
    }
    attr.setValue(value);
    if (msg->addRegInfo(&attr) != 0) {
        QX_PROC_FAIL("pCertReqMsg", addCode, msg->getErrorInfo());
        return addCode;
    }
    return 0;
}

int PPKIBody::composePKIBody(RCertReqMsg* msg, PCMPCodeBase* session, int type, ByteString& pop) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composePKIBody");
    if (!msg || !session) {
        QX_PROC_FAIL("pCertReqMsg", 11, "The message or the session is null.");
        return 11;
    }
    RCertRequest certReq;
    certReq.setCertReqId(0);
    RCertTemplate tmpl;
    if (tmpl.setPublicKey(session->m_bsSignPubKeyInfo) != 0) {
        QX_PROC_FAIL("certTemplate", 1, tmpl.getErrorInfo());
        return 1;
    }
    if (type == kKeyUpdateRequest) {
        if (keepValidity(session, type) && setValidity2CertTemplate(session->m_bsOldSignCert, &tmpl) != 0) {
            ByteString inner = m_bsErrorInfo;
            QX_PROC_FAIL("this", 2, inner);
            return 2;
        }
        RControls controls;
        int rc = addOldCertId(&controls, session->m_bsIssuer, session->m_bsOldSignSerial, 3);
        if (rc != 0) return rc;
        if (certReq.setControls(&controls) != 0) {
            QX_PROC_FAIL("certRequest", 9, certReq.getErrorInfo());
            return 9;
        }
    }
    if (certReq.setCertTemplate(&tmpl) != 0) {
        QX_PROC_FAIL("certRequest", 10, certReq.getErrorInfo());
        return 10;
    }
    if (msg->setCertReq(&certReq) != 0) {
        QX_PROC_FAIL("pCertReqMsg", 11, msg->getErrorInfo());
        return 11;
    }
    if (msg->setPop(pop) != 0) {
        QX_PROC_FAIL("pCertReqMsg", 12, msg->getErrorInfo());
        return 12;
    }
    if (session->m_bsIDN.getLength() != 0) {
        ByteString idn;
        if (session->m_nCAType != 1) idn = session->m_bsIDN;
        PIdentifyDataUtil idUtil;
        ByteString encryptedVID;
        const int rc = idUtil.makeEncryptedVID(session->m_bsCaKmCert, session->m_bsRandomNum, idn,
                                               session->m_nHashAlg, &encryptedVID);
        idn.erase();
        if (rc != 0) {
            QX_PROC_FAIL("idUtil", 13, idUtil.getErrorInfo());
            return 13;
        }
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
    if (!msg || !session) {
        QX_PROC_FAIL("pCertReqMsg", 17, "The message or the session is null.");
        return 17;
    }
    ByteString key, pop, noCertReq;
    session->getSignPrivateKeyInfo(&key);
    PCryptUtil cryptUtil;
    const int rc = cryptUtil.makePOP(key, session->m_bsSignPubKeyInfo, noCertReq, &pop, session->m_nHashAlg);
    key.erase();
    if (rc != 0) {
        QX_PROC_FAIL("cryptUtil", 16, cryptUtil.getErrorInfo());
        return 16;
    }
    if (composePKIBody(msg, session, type, pop) != 0) {
        ByteString inner = m_bsErrorInfo;
        QX_PROC_FAIL("this", 17, inner);
        return 17;
    }
    return 0;
}

int PPKIBody::composeKmKeyGen(RCertReqMsg* msg, PCMPCodeBase* session, int type, ByteString& pop) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeKmKeyGen");
    if (!msg || !session) {
        QX_PROC_FAIL("pCertReqMsg", 28, "The message or the session is null.");
        return 28;
    }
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
            QX_PROC_FAIL("attributeTypeAndValue", 7, encrKey.getErrorInfo());
            return 7;
        }
        encrKey.setValue(session->m_bsSignPubKeyInfo);
        if (controls.add(&encrKey) != 0) {
            QX_PROC_FAIL("controls", 8, controls.getErrorInfo());
            return 8;
        }
        if (type == kKeyUpdateRequest && !session->m_bKeyUpdateWithNewKey) {
            ByteString oldKey;
            session->getOldKmPrivateKeyInfo(&oldKey);
            const int rc = addArchiveOptions(&controls, session, oldKey, 9);
            oldKey.erase();
            if (rc != 0) return rc;
            if (msg->setPop(pop) != 0) {
                QX_PROC_FAIL("pCertReqMsg", 14, msg->getErrorInfo());
                return 14;
            }
        }
        if (certReq.setControls(&controls) != 0) {
            QX_PROC_FAIL("certRequest", 15, certReq.getErrorInfo());
            return 15;
        }
        if (msg->setCertReq(&certReq) != 0) {
            QX_PROC_FAIL("pCertReqMsg", 28, msg->getErrorInfo());
            return 28;
        }
        return 0;
    }

    RCertTemplate tmpl;
    if (tmpl.setPublicKey(session->m_bsKmPubKeyInfo) != 0) {
        QX_PROC_FAIL("certTemplate", 16, tmpl.getErrorInfo());
        return 16;
    }
    if (keepValidity(session, type) && setValidity2CertTemplate(session->m_bsOldKmCert, &tmpl) != 0) {
        ByteString inner = m_bsErrorInfo;
        QX_PROC_FAIL("this", 17, inner);
        return 17;
    }
    if (certReq.setCertTemplate(&tmpl) != 0) {
        QX_PROC_FAIL("certRequest", 17, certReq.getErrorInfo());
        return 17;
    }
    if (session->m_bCaBackup) {
        ByteString key;
        session->getKmPrivateKeyInfo(&key);
        const int rc = addArchiveOptions(&controls, session, key, 19);
        key.erase();
        if (rc != 0) return rc;
    }
    if (controls.count() != 0 && certReq.setControls(&controls) != 0) {
        QX_PROC_FAIL("certRequest", 24, certReq.getErrorInfo());
        return 24;
    }
    if (session->m_nCAType == 3) {
        // The CA returns the certificate encrypted to the new key.
        RPOPOPrivKey privKey;
        RProofOfPossession encrCert;
        if (privKey.setSubsequentMessage(0) != 0 || encrCert.setKeyEncipherment(&privKey) != 0) {
            QX_PROC_FAIL("pop", 25, encrCert.getErrorInfo());
            return 25;
        }
        if (msg->setPop(&encrCert) != 0) {
            QX_PROC_FAIL("pCertReqMsg", 26, msg->getErrorInfo());
            return 26;
        }
    } else if (msg->setPop(pop) != 0) {
        QX_PROC_FAIL("pCertReqMsg", 27, msg->getErrorInfo());
        return 27;
    }
    if (msg->setCertReq(&certReq) != 0) {
        QX_PROC_FAIL("pCertReqMsg", 28, msg->getErrorInfo());
        return 28;
    }
    return 0;
}

int PPKIBody::composeKmKeyGen(RCertReqMsg* msg, PCMPCodeBase* session, int type) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeKmKeyGen");
    if (!msg || !session) {
        QX_PROC_FAIL("pCertReqMsg", 4, "The message or the session is null.");
        return 4;
    }
    ByteString pop, noCertReq;
    if (session->m_bKmKeyGenUser) {
        if (session->m_nCAType != 3) {
            ByteString key;
            session->getKmPrivateKeyInfo(&key);
            PCryptUtil cryptUtil;
            const int rc = cryptUtil.makePOP(key, session->m_bsKmPubKeyInfo, noCertReq, &pop, session->m_nHashAlg);
            key.erase();
            if (rc != 0) {
                QX_PROC_FAIL("cryptUtil", 1, cryptUtil.getErrorInfo());
                return 1;
            }
        }
    } else if (type == kKeyUpdateRequest && !session->m_bKeyUpdateWithNewKey) {
        // Only this form carries the POP: the old KM key stays.
        PCertUtil2 certUtil;
        ByteString oldPub = certUtil.getSubjectPublicKeyInfo(session->m_bsOldKmCert);
        if (certUtil.getErrorCode() != 0) {
            QX_PROC_FAIL("certUtil", 2, certUtil.getErrorInfo());
            return 2;
        }
        ByteString key;
        session->getOldKmPrivateKeyInfo(&key);
        PCryptUtil cryptUtil;
        const int rc = cryptUtil.makePOP(key, oldPub, noCertReq, &pop, session->m_nHashAlg);
        key.erase();
        if (rc != 0) {
            QX_PROC_FAIL("cryptUtil", 3, cryptUtil.getErrorInfo());
            return 3;
        }
    }
    if (composeKmKeyGen(msg, session, type, pop) != 0) {
        ByteString inner = m_bsErrorInfo;
        QX_PROC_FAIL("this", 4, inner);
        return 4;
    }
    return 0;
}

int PPKIBody::composeOtherPKIBody(RCertReqMsg* msg, PCMPCodeBase* session, int type, int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeOtherPKIBody");
    if (!session || index < 0 || index >= session->m_nOtherCertCnt) {
        QX_PROC_FAIL("nIndex", 2, "The index exceed the OtherCertCnt.");
        return 2;
    }
    if (!msg) {
        QX_PROC_FAIL("pCertReqMsg", 15, "The message is null.");
        return 15;
    }
    RCertRequest certReq;
    certReq.setCertReqId(index + 2);
    RCertTemplate tmpl;
    ByteString dn(kPlaceholderDN);
    RRDNSequence name;
    if (UDNSettings::Str2RDN(dn, &name, 1) != 0) {
        QX_PROC_FAIL("UDNSettings::Str2RDN", 2, "Making RDN sequence is failed.");
        return 2;
    }
    if (tmpl.setSubject(&name) != 0) {
        QX_PROC_FAIL("certTemplate", 3, tmpl.getErrorInfo());
        return 3;
    }
    if (tmpl.setIssuer(&name) != 0) {
        QX_PROC_FAIL("certTemplate", 5, tmpl.getErrorInfo());
        return 5;
    }
    if (tmpl.setPublicKey(session->m_pOtherPubKeyInfo[index]) != 0) {
        QX_PROC_FAIL("certTemplate", 1, tmpl.getErrorInfo());
        return 1;
    }
    if (certReq.setCertTemplate(&tmpl) != 0) {
        QX_PROC_FAIL("certRequest", 6, certReq.getErrorInfo());
        return 6;
    }
    if (type == kKeyUpdateRequest) {
        RRDNSequence issuerName;
        if (UDNSettings::Str2RDN(session->m_bsIssuer, &issuerName, 1) != 0) {
            QX_PROC_FAIL("UDNSettings::Str2RDN", 7, "Making RDN sequence is failed.");
            return 7;
        }
        RGeneralName issuer;
        if (issuer.setDirectoryName(&issuerName) != 0) {
            QX_PROC_FAIL("generalName", 8, issuer.getErrorInfo());
            return 8;
        }
        RCertId certId;
        if (certId.setIssuer(&issuer) != 0) {
            QX_PROC_FAIL("oldCertId", 9, certId.getErrorInfo());
            return 9;
        }
        PCertUtil2 certUtil;
        ByteString serial = certUtil.getSerialNo(session->m_pOtherOldCert[index], false);
        if (certUtil.getErrorCode() != 0) {
            QX_PROC_FAIL("certUtil", 10, certUtil.getErrorInfo());
            return 10;
        }
        if (certId.setSerialNumber(serial) != 0) {
            QX_PROC_FAIL("oldCertId", 11, certId.getErrorInfo());
            return 11;
        }
        RAttributeTypeAndValue control;
        if (control.setType(qx::oid::kRegCtrlOldCertId) != 0) {
            QX_PROC_FAIL("attributeTypeAndValue", 12, control.getErrorInfo());
            return 12;
        }
        ByteString der = certId.toASN1Object();
        if (certId.getErrorCode() != 0 || der.getLength() == 0) {
            QX_PROC_FAIL("oldCertId", 13, certId.getErrorInfo());
            return 13;
        }
        control.setValue(der);
        RControls controls;
        if (controls.add(&control) != 0) {
            QX_PROC_FAIL("controls", 14, controls.getErrorInfo());
            return 14;
        }
        if (certReq.setControls(&controls) != 0) {
            QX_PROC_FAIL("certRequest", 15, certReq.getErrorInfo());
            return 15;
        }
    }
    if (msg->setCertReq(&certReq) != 0) {
        QX_PROC_FAIL("pCertReqMsg", 15, msg->getErrorInfo());
        return 15;
    }
    ByteString certReqDer = certReq.toASN1Object();
    if (certReq.getErrorCode() != 0 || certReqDer.getLength() == 0) {
        QX_PROC_FAIL("certRequest", 16, certReq.getErrorInfo());
        return 16;
    }
    ByteString key, pop;
    if (session->getOtherPrivateKeyInfo(index, &key) != 0) {
        QX_PROC_FAIL("pCMPCodeBase", 16, session->getErrorInfo());
        return 16;
    }
    PCryptUtil cryptUtil;
    const int rc = cryptUtil.makePOP(key, session->m_pOtherPubKeyInfo[index], certReqDer, &pop, session->m_nHashAlg);
    key.erase();
    if (rc != 0) {
        QX_PROC_FAIL("cryptUtil", 16, cryptUtil.getErrorInfo());
        return 16;
    }
    if (msg->setPop(pop) != 0) {
        QX_PROC_FAIL("pCertReqMsg", 17, msg->getErrorInfo());
        return 17;
    }
    return 0;
}

int PPKIBody::setValidity2CertTemplate(ByteString& cert, RCertTemplate* tmpl) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setValidity2CertTemplate");
    PCertUtil2 certUtil;
    if (certUtil.setCertificate(cert) != 0) {
        QX_PROC_FAIL("certUtil", 1, certUtil.getErrorInfo());
        return 1;
    }
    long notBefore = 0, notAfter = 0;
    if (certUtil.getValidityNotBefore_value(&notBefore) != 0) {
        QX_PROC_FAIL("certUtil", 2, certUtil.getErrorInfo());
        return 2;
    }
    if (certUtil.getValidityNotAfter_value(&notAfter) != 0) {
        QX_PROC_FAIL("certUtil", 3, certUtil.getErrorInfo());
        return 3;
    }
    ROptionalValidity validity;
    if (validity.setNotBeforeUTCTime(notBefore) != 0) {
        QX_PROC_FAIL("validity", 4, validity.getErrorInfo());
        return 4;
    }
    if (validity.setNotAfterUTCTime(notAfter) != 0) {
        QX_PROC_FAIL("validity", 5, validity.getErrorInfo());
        return 5;
    }
    if (!tmpl || tmpl->setValidity(&validity) != 0) {
        QX_PROC_FAIL("pCertTemplate", 6, tmpl ? static_cast<const char*>(tmpl->getErrorInfo()) : "null");
        return 6;
    }
    return 0;
}
