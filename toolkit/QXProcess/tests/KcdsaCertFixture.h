// A certificate record around a KCDSA public key, for the CMS tests with
// KCDSA signers: no outside tool issues such certificates, and the CMS code
// reads only the key and the names from it.
#pragma once
#include <gtest/gtest.h>

#include "ByteString.h"
#include "ProcessTestUtil.h"
#include "RAlgorithmIdentifier.h"
#include "RCertificate.h"
#include "RRDNSequence.h"
#include "RSubjectPublicKeyInfo.h"
#include "RTBSCertificate.h"
#include "RValidity.h"
#include "UDNSettings.h"

namespace qxkcdsa {

using qxproc::str;

// A certificate record around the KCDSA public key; its own signature is a
// placeholder (the SignedData code reads the key and names, never checks it).
inline B514Q::ByteString kcdsaCertificate(B514Q::ByteString& spki) {
    RTBSCertificate tbs;
    tbs.setVersion(2);
    EXPECT_EQ(tbs.setSerialNumber(77), 0);
    B514Q::ByteString dn("CN=KCDSA Signer,O=QX Test");
    RRDNSequence name;
    EXPECT_EQ(UDNSettings::Str2RDN(dn, &name, 1), 0);
    EXPECT_EQ(tbs.setIssuer(&name), 0);
    EXPECT_EQ(tbs.setSubject(&name), 0);
    RValidity validity;
    EXPECT_EQ(validity.setNotBeforeUTCTime(1600000000L), 0);
    EXPECT_EQ(validity.setNotAfterUTCTime(1900000000L), 0);
    EXPECT_EQ(tbs.setValidity(&validity), 0);
    RSubjectPublicKeyInfo info;
    EXPECT_EQ(info.fromASN1Object(spki), 0);
    EXPECT_EQ(tbs.setSubjectPublicKeyInfo(&info), 0);
    RAlgorithmIdentifier alg;
    EXPECT_EQ(alg.setAlgorithm("1 2 410 200004 1 22", true), 0);
    EXPECT_EQ(tbs.setSignature(&alg), 0);
    RCertificate cert;
    EXPECT_EQ(cert.setTBSCertificate(&tbs), 0);
    EXPECT_EQ(cert.setSignatureAlgorithm(&alg), 0);
    B514Q::ByteString sig = qxproc::bsHex("00");
    EXPECT_EQ(cert.setSignature(sig), 0);
    B514Q::ByteString der = cert.toASN1Object();
    EXPECT_EQ(cert.getErrorCode(), 0) << str(cert.getErrorInfo());
    return der;
}

}  // namespace qxkcdsa
