// CAKeyUpdAnnContent: the three certificates of a CA key update.
#pragma once
#include "RCertificate.h"
#include "SETCodeBase.h"

class RCAKeyUpdAnnContent : public SETCodeBase {
public:
    RCAKeyUpdAnnContent();
    explicit RCAKeyUpdAnnContent(B514Q::ByteString& encoding);
    ~RCAKeyUpdAnnContent() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();

    RCertificate* getOldWithNew() { return &m_oldWithNew; }
    RCertificate* getNewWithOld() { return &m_newWithOld; }
    RCertificate* getNewWithNew() { return &m_newWithNew; }
    int setOldWithNew(RCertificate* cert);
    int setNewWithOld(RCertificate* cert);
    int setNewWithNew(RCertificate* cert);

private:
    static const qx::RecordLayout& layout();

    RCertificate m_oldWithNew;
    RCertificate m_newWithOld;
    RCertificate m_newWithNew;
};
