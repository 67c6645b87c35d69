// TSTInfo: the content of a time-stamp token (version, policy, message
// imprint, serial number, genTime, and the optional accuracy, ordering,
// nonce, [0] EXPLICIT tsa name and [1] IMPLICIT extensions).
//
// genTime holds at most six fraction digits (microseconds); a decode of a
// longer fraction is refused (code 16), and the fraction is handed out and
// taken in microseconds, so ".5" and ".000005" stay different times.
#pragma once
#include "ASN1Boolean.h"
#include "ASN1GeneralizedTime.h"
#include "ASN1Integer.h"
#include "ASN1ObjectIdentifier.h"
#include "RAccuracy.h"
#include "RExtensions.h"
#include "RGeneralName.h"
#include "RMessageImprint.h"
#include "SETCodeBase.h"

class RTSTInfo : public SETCodeBase {
public:
    RTSTInfo();
    explicit RTSTInfo(B514Q::ByteString& encoding);
    ~RTSTInfo() override;

    int fromASN1Object(const unsigned char* data, int length, bool copy);
    int fromASN1Object(B514Q::ByteString& encoding);
    B514Q::ByteString& toASN1Object();
    // 1 accuracy, 2 ordering, 4 nonce, 8 tsa, 16 extensions.
    unsigned char getBitMask() const { return m_ucBitMask; }

    long getVersion() { return m_version.getInteger(); }
    // The policy OID as blank-separated text; error code 1 on failure.
    B514Q::ByteString& getPolicy();
    RMessageImprint* getMessageImprint() { return &m_messageImprint; }
    RAccuracy* getAccuracy() { return &m_accuracy; }
    RGeneralName* getTsa() { return &m_tsa; }
    RExtensions* getExtensions() { return &m_extensions; }
    // The serial's octets (one leading 00 or FF dropped) into *serial: 0; 1
    // for a negative serial, *serial unchanged.
    int getSerialNumber(B514Q::ByteString* serial);
    // genTime in seconds since 1970 (UTC).
    long getGenTime() const { return m_genTime.getGMTTime(); }
    // The fraction of a second of genTime in microseconds (".5" gives 500000,
    // ".000123" gives 123); 0 without a fraction.
    long getGenTimeMicroSecond() const;
    bool getOrdering() const;
    // The nonce's octets with one leading 00 or FF dropped; empty without a nonce.
    B514Q::ByteString& getNonce();

    // Only version 1 is taken.
    int setVersion(long version);
    int setPolicy(B514Q::ByteString& oidText);
    int setMessageImprint(RMessageImprint* imprint);
    int setSerialNumber(B514Q::ByteString& serial);
    // t in seconds since 1970 (UTC) and the fraction in microseconds
    // (0 to 999999), written with as few digits as it needs.
    int setGenTime(long t, long microSeconds);
    int setAccuracy(RAccuracy* accuracy);
    int setOrdering(bool ordering);
    int setNonce(B514Q::ByteString& nonce);
    int setTsa(RGeneralName* tsa);
    int setExtensions(RExtensions* extensions);

    static const int kMaxFractionDigits = 6;

private:
    static const qx::RecordLayout& layout();
    int checkTsaWrapper(const unsigned char* data, int length);

    unsigned char m_ucBitMask;
    ASN1Integer m_version;
    ASN1ObjectIdentifier m_policy;
    RMessageImprint m_messageImprint;
    ASN1Integer m_serialNumber;
    ASN1GeneralizedTime m_genTime;
    RAccuracy m_accuracy;
    ASN1Boolean m_ordering;
    ASN1Integer m_nonce;
    RGeneralName m_tsa;
    RExtensions m_extensions;
};
