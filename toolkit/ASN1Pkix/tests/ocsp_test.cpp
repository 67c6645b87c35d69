// OCSP requests and responses made by the openssl command line (committed by
// data/make_ocsp.sh, and made afresh on every run): every level decodes, by
// copy and by reference, and re-encodes byte for byte; the fields equal what
// `openssl ocsp -req_text/-resp_text` reports; the kept ResponseData is the
// signed part; requests and responses built with the setters are read and
// verified by openssl. Then the refused inputs and the edge cases of each
// record, with their codes and messages.
#include <gtest/gtest.h>

// GCC 12 with the address sanitizer reports a false -Wmaybe-uninitialized
// inside std::regex's own std::function members.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <string>
#include <vector>

#include "ByteStringHex.h"
#include "CaseName.h"
#include "ErrorChain.h"
#include "OpensslCa.h"
#include "RAcceptableResponses.h"
#include "RBasicOCSPResponse.h"
#include "RCertStatus.h"
#include "RCertificate.h"
#include "RExtension.h"
#include "ROCSPCertID.h"
#include "ROCSPRequest.h"
#include "ROCSPResponse.h"
#include "RRequest.h"
#include "RResponderID.h"
#include "RResponseBytes.h"
#include "RResponseData.h"
#include "RRevokedInfo.h"
#include "RSignature.h"
#include "RSingleResponse.h"
#include "RTBSRequest.h"
#include "TestUtil.h"

namespace {

using qxtest::bsHex;
using qxtest::bsOf;
using qxtest::hexOf;
using qxtest::textOf;

const std::string kData = std::string(QX_TEST_DATA_DIR) + "/ocsp/";

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Every "<label>: <value>" line of openssl's text output, in order.
std::vector<std::string> valuesOf(const std::string& text, const std::string& label) {
    std::vector<std::string> out;
    std::regex re("\\n\\s*" + label + ": ?([^\\n]*)");
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.push_back((*it)[1].str());
    return out;
}

template <class R>
void expectReencodes(R& r, const B514Q::ByteString& input, const char* what) {
    B514Q::ByteString out = r.toASN1Object();
    EXPECT_EQ(r.getErrorCode(), 0) << what << ": " << textOf(r.getErrorInfo());
    EXPECT_EQ(hexOf(out), hexOf(input)) << what;
}

// ----------------------------------------------------------------------------
// Requests made by openssl.

struct RequestCase {
    const char* name;
    int requests;
    bool signedRequest;
    int certs;
    bool nonce;
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

const RequestCase kRequests[] = {
    {"req_good", 1, false, 0, true},          {"req_nononce", 1, false, 0, false},
    {"req_three", 3, false, 0, true},         {"req_sha256", 1, false, 0, true},
    {"req_signed", 1, true, 1, true},         {"req_signed_certs", 1, true, 2, true},
    {"req_signed_nocerts", 1, true, 0, true},
};

class OpensslRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(OpensslRequest, EveryLevelReadsAndReencodes) {
    const RequestCase& c = GetParam();
    const std::string path = kData + c.name + ".der";
    B514Q::ByteString der = bsOf(qxtest::readFile(path));
    ASSERT_GT(der.getLength(), 0);
    std::string text;
    ASSERT_EQ(qxtest::openssl("ocsp -reqin " + path + " -req_text", &text), 0) << text;
    const auto nameHashes = valuesOf(text, "Issuer Name Hash");
    const auto keyHashes = valuesOf(text, "Issuer Key Hash");
    // (a signed request's certificates print their serials after these)
    const auto serials = valuesOf(text, "Serial Number");
    const auto algs = valuesOf(text, "Hash Algorithm");
    ASSERT_GE(static_cast<int>(serials.size()), c.requests);

    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "reference");
        B514Q::ByteString input = der;
        ROCSPRequest req;
        ASSERT_EQ(req.fromASN1Object(input.getBuffer(), static_cast<int>(input.getLength()), copy), 0)
            << textOf(req.getErrorInfo());
        EXPECT_EQ(req.getBitMask(), c.signedRequest ? 1 : 0);
        expectReencodes(req, der, "OCSPRequest");
        RTBSRequest* tbs = req.getTBSRequest();
        EXPECT_EQ(tbs->getVersion(), 0);
        EXPECT_EQ(tbs->getBitMask() & 0x04, c.nonce ? 4 : 0);
        ASSERT_EQ(tbs->getRequestListCount(), c.requests);
        for (int i = 0; i < c.requests; ++i) {
            B514Q::ByteString one = tbs->getRequestList(i);
            ASSERT_EQ(tbs->getErrorCode(), 0);
            RRequest r(one);
            ASSERT_EQ(r.getErrorCode(), 0) << textOf(r.getErrorInfo());
            expectReencodes(r, one, "Request");
            ROCSPCertID* id = r.getReqCert();
            EXPECT_EQ(upper(hexOf(id->getIssuerNameHash())), nameHashes[i]);
            EXPECT_EQ(upper(hexOf(id->getIssuerKeyHash())), keyHashes[i]);
            EXPECT_EQ(upper(hexOf(id->getSerialNumber())), serials[i]);
            EXPECT_EQ(textOf(id->getHashAlgorithm()->getAlgorithm()),
                      algs[i] == "sha256" ? "2 16 840 1 101 3 4 2 1" : "1 3 14 3 2 26");
        }
        EXPECT_EQ(tbs->getRequestList(c.requests).getLength(), 0);
        EXPECT_EQ(tbs->getErrorCode(), 1);
        if (c.nonce) {
            ASSERT_EQ(tbs->getRequestExtensions()->count(), 1);
            RExtension ext(tbs->getRequestExtensions()->get(0));
            EXPECT_EQ(textOf(ext.getExtensionID()), "1 3 6 1 5 5 7 48 1 2");
        }
        if (c.signedRequest) {
            RSignature* sig = req.getSignature();
            EXPECT_EQ(sig->getTaggedType(), 2);
            EXPECT_EQ(sig->getOptionTagNo(), 0);
            EXPECT_EQ(sig->getCertCount(), c.certs);
            EXPECT_EQ(sig->getSignature().getLength(), 256);
            EXPECT_EQ(textOf(sig->getSignatureAlgorithm()->getAlgorithm()), "1 2 840 113549 1 1 11");
            if (c.certs > 0) {
                RCertificate cert(sig->getCert(0));
                EXPECT_EQ(cert.getErrorCode(), 0);
                EXPECT_EQ(hexOf(cert.getOrgCert()), hexOf(bsOf(qxtest::readFile(kData + "good.der"))));
            }
            sig->getCert(c.certs);
            EXPECT_EQ(sig->getErrorCode(), 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Committed, OpensslRequest, ::testing::ValuesIn(kRequests), qxtest::ByName());

// ----------------------------------------------------------------------------
// Responses made by openssl.

struct ResponseCase {
    const char* name;
    int responses;
    bool byKey;
    int certs;
    const char* signer;  // certificate whose key signed
    bool nonce = true;
};
void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }

const ResponseCase kResponses[] = {
    {"resp_good", 1, false, 1, "responder"},
    {"resp_three", 3, false, 1, "responder"},
    {"resp_revoked_sha256", 1, false, 1, "responder"},
    {"resp_bykey_nocerts", 1, true, 0, "responder", false},
    {"resp_ca_signed", 1, false, 1, "ca"},
};

class OpensslResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(OpensslResponse, EveryLevelReadsAndReencodes) {
    const ResponseCase& c = GetParam();
    const std::string path = kData + c.name + ".der";
    B514Q::ByteString der = bsOf(qxtest::readFile(path));
    ASSERT_GT(der.getLength(), 0);
    std::string text;
    ASSERT_EQ(qxtest::openssl("ocsp -respin " + path + " -resp_text -noverify", &text), 0) << text;
    const auto statuses = valuesOf(text, "Cert Status");
    const auto serials = valuesOf(text, "Serial Number");
    const auto reasons = valuesOf(text, "Revocation Reason");
    ASSERT_EQ(static_cast<int>(statuses.size()), c.responses);
    qxtest::TempDir dir;

    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "reference");
        B514Q::ByteString input = der;
        ROCSPResponse resp;
        ASSERT_EQ(resp.fromASN1Object(input.getBuffer(), static_cast<int>(input.getLength()), copy), 0)
            << textOf(resp.getErrorInfo());
        EXPECT_EQ(resp.getResponseStatus(), 0);
        EXPECT_EQ(resp.getBitMask(), 1);
        expectReencodes(resp, der, "OCSPResponse");
        RResponseBytes* bytes = resp.getResponseBytes();
        EXPECT_EQ(textOf(bytes->getResponseType()), "1 3 6 1 5 5 7 48 1 1");
        B514Q::ByteString basicDer = bytes->getResponse();
        RBasicOCSPResponse basic;
        ASSERT_EQ(basic.fromASN1Object(basicDer.getBuffer(), static_cast<int>(basicDer.getLength()), copy), 0)
            << textOf(basic.getErrorInfo());
        expectReencodes(basic, basicDer, "BasicOCSPResponse");
        EXPECT_EQ(basic.getCertsCount(), c.certs);
        EXPECT_EQ(basic.getBitMask(), c.certs > 0 ? 1 : 0);

        // The kept signed part verifies with the signer's key (openssl).
        B514Q::ByteString tbs = basic.getOrgTBSResponseData();
        RResponseData* data = basic.getTBSResponseData();
        expectReencodes(*data, tbs, "ResponseData");
        qxtest::writeFile(dir.file("tbs.der"), qxtest::vecOf(tbs));
        qxtest::writeFile(dir.file("sig.bin"), qxtest::vecOf(basic.getSignature()));
        std::string out;
        ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + kData + c.signer + ".der -pubkey -noout -out " +
                                      dir.file("pub.pem"),
                                  &out),
                  0)
            << out;
        EXPECT_EQ(qxtest::openssl("dgst -sha256 -verify " + dir.file("pub.pem") + " -signature " + dir.file("sig.bin") +
                                      " " + dir.file("tbs.der"),
                                  &out),
                  0)
            << out;

        EXPECT_EQ(data->getVersion(), 0);
        EXPECT_EQ(data->getBitMask(), c.nonce ? 2 : 0);  // no version; the nonce extension
        EXPECT_EQ(data->getResponderID()->getBitMask(), c.byKey ? 2 : 1);
        if (c.byKey) {
            EXPECT_EQ(data->getResponderID()->getByKey().getLength(), 20);
        }
        EXPECT_GT(data->getProducedAt(), 1700000000);
        ASSERT_EQ(data->getResponsesCount(), c.responses);
        int reason = 0;
        for (int i = 0; i < c.responses; ++i) {
            B514Q::ByteString one = data->getResponses(i);
            RSingleResponse single;
            ASSERT_EQ(single.fromASN1Object(one.getBuffer(), static_cast<int>(one.getLength()), copy), 0)
                << textOf(single.getErrorInfo());
            expectReencodes(single, one, "SingleResponse");
            EXPECT_EQ(upper(hexOf(single.getCertID()->getSerialNumber())), serials[i]);
            EXPECT_EQ(single.getBitMask(), 1);
            EXPECT_EQ(single.getNextUpdateTime() - single.getThisUpdateTime(), 7 * 86400);
            const int expected = statuses[i] == "good" ? 1 : statuses[i] == "revoked" ? 2 : 3;
            RCertStatus* status = single.getCertStatus();
            EXPECT_EQ(status->getBitMask(), expected) << statuses[i];
            if (expected == 2) {
                EXPECT_EQ(textOf(status->getRevoked()->getRevocationTime()), "20240102030405Z");
                EXPECT_EQ(status->getRevoked()->getRevocationTimeTime(), 1704164645);
                EXPECT_EQ(reasons.at(reason++), "keyCompromise (0x1)");
                EXPECT_EQ(status->getRevoked()->getRevocationReason(), 1);
                EXPECT_EQ(status->getRevoked()->getBitMask(), 1);
            }
        }
        data->getResponses(c.responses);
        EXPECT_EQ(data->getErrorCode(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Committed, OpensslResponse, ::testing::ValuesIn(kResponses), qxtest::ByName());

TEST(OpensslResponse, UnsuccessfulStatusesHaveNoBytes) {
    for (const char* name : {"resp_trylater", "resp_malformed"}) {
        B514Q::ByteString der = bsOf(qxtest::readFile(kData + name + ".der"));
        ROCSPResponse resp(der);
        ASSERT_EQ(resp.getErrorCode(), 0) << name;
        EXPECT_EQ(resp.getBitMask(), 0);
        EXPECT_EQ(resp.getResponseStatus(), std::string(name) == "resp_trylater" ? 3 : 1);
        expectReencodes(resp, der, name);
    }
}

// The kept signed part is the received bytes, also where a re-encoding would
// differ: a BER long-form length inside the ResponseData.
TEST(OpensslResponse, KeptResponseDataIsTheReceivedBytes) {
    B514Q::ByteString der = bsOf(qxtest::readFile(kData + "resp_good.der"));
    ROCSPResponse resp(der);
    ASSERT_EQ(resp.getErrorCode(), 0);
    RBasicOCSPResponse basic(resp.getResponseBytes()->getResponse());
    ASSERT_EQ(basic.getErrorCode(), 0);
    std::vector<uint8_t> tbs = qxtest::vecOf(basic.getOrgTBSResponseData());
    // producedAt 18 0f ... written with a long-form length 18 81 0f.
    std::vector<uint8_t> ber;
    bool done = false;
    for (size_t i = 0; i < tbs.size(); ++i) {
        if (!done && tbs[i] == 0x18 && i + 1 < tbs.size() && tbs[i + 1] == 0x0f) {
            ber.push_back(0x18);
            ber.push_back(0x81);
            done = true;
            continue;
        }
        ber.push_back(tbs[i]);
    }
    ASSERT_TRUE(done);
    // Outer ResponseData length grows by one (short form below 128 is not
    // expected here: openssl's ResponseData is longer).
    ASSERT_EQ(ber[1] & 0x80, 0x80);
    const int lenOctets = ber[1] & 0x7f;
    unsigned long len = 0;
    for (int k = 0; k < lenOctets; ++k) len = (len << 8) | ber[2 + k];
    ++len;
    for (int k = lenOctets - 1; k >= 0; --k, len >>= 8) ber[2 + k] = static_cast<uint8_t>(len & 0xff);
    RBasicOCSPResponse fresh;
    ASSERT_EQ(fresh.setTBSResponseData(basic.getTBSResponseData()), 0);
    // The whole BasicOCSPResponse with the BER ResponseData.
    B514Q::ByteString sigAlg = basic.getSignatureAlgorithm()->toASN1Object();
    ASN1Sequence outer;
    B514Q::ByteString berBs = bsOf(ber);
    outer.addComponent(berBs, -1);
    outer.addComponent(sigAlg, -1);
    B514Q::ByteString sigBits = bsHex("0300");
    outer.addComponent(sigBits, -1);
    B514Q::ByteString whole = outer.toASN1Object();
    RBasicOCSPResponse reread(whole);
    ASSERT_EQ(reread.getErrorCode(), 0) << textOf(reread.getErrorInfo());
    EXPECT_EQ(hexOf(reread.getOrgTBSResponseData()), hexOf(berBs));
    EXPECT_NE(hexOf(reread.getTBSResponseData()->toASN1Object()), hexOf(berBs));
}

// ----------------------------------------------------------------------------
// Built with the setters, read by openssl.

class BuiltForOpenssl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ca.ok()) << ca.error();
        ASSERT_TRUE(ca.issue("leaf", "rsa:2048", "/CN=OCSP leaf", "4097")) << ca.error();
        ASSERT_TRUE(ca.issue("resp", "rsa:2048", "/CN=OCSP responder", "0x5005",
                             "basicConstraints=CA:FALSE\nextendedKeyUsage=OCSPSigning\n"))
            << ca.error();
        std::string out;
        ASSERT_EQ(qxtest::openssl("ocsp -issuer " + ca.certFile() + " -cert " + dir.file("leaf.pem") +
                                      " -no_nonce -reqout " + dir.file("ossl_req.der"),
                                  &out),
                  0)
            << out;
        std::string subject;
        qxtest::runCommand("openssl x509 -in " + dir.file("leaf.pem") + " -noout -subject -nameopt compat | sed 's/^subject=//'",
                           &subject);
        while (!subject.empty() && subject.back() == '\n') subject.pop_back();
        qxtest::writeFile(dir.file("index.txt"), "V\t351231000000Z\t\t1001\tunknown\t" + subject + "\n");
    }
    qxtest::TempDir dir;
    qxtest::OpensslCa ca{dir, "rsa:2048", "/CN=OCSP built CA"};
};

TEST_F(BuiltForOpenssl, RequestEqualsOpensslsAndIsAnswered) {
    B514Q::ByteString osslReq = bsOf(qxtest::readFile(dir.file("ossl_req.der")));
    ROCSPRequest theirs(osslReq);
    ASSERT_EQ(theirs.getErrorCode(), 0);
    RRequest theirRequest(theirs.getTBSRequest()->getRequestList(0));
    ROCSPCertID* theirId = theirRequest.getReqCert();

    ROCSPCertID id;
    ASSERT_EQ(id.setHashAlgorithm(theirId->getHashAlgorithm()), 0);
    ASSERT_EQ(id.setIssuerNameHash(theirId->getIssuerNameHash()), 0);
    ASSERT_EQ(id.setIssuerKeyHash(theirId->getIssuerKeyHash()), 0);
    ASSERT_EQ(id.setSerialNumber(4097), 0);
    RRequest request;
    ASSERT_EQ(request.setReqCert(&id), 0);
    RTBSRequest tbs;
    ASSERT_EQ(tbs.addRequestList(&request), 0);
    ROCSPRequest req;
    ASSERT_EQ(req.setTBSRequest(&tbs), 0);
    B514Q::ByteString mine = req.toASN1Object();
    ASSERT_EQ(req.getErrorCode(), 0);
    EXPECT_EQ(hexOf(mine), hexOf(osslReq));

    // With a nonce and acceptable responses, answered by the openssl responder.
    RAcceptableResponses accept;
    ASSERT_EQ(accept.add("1 3 6 1 5 5 7 48 1 1"), 0);
    RExtension acceptExt, nonceExt;
    ASSERT_EQ(acceptExt.setExtensionID("1 3 6 1 5 5 7 48 1 4"), 0);
    ASSERT_EQ(acceptExt.setExtensionValue(accept.toASN1Object()), 0);
    B514Q::ByteString nonce = bsHex("0410a1a2a3a4a5a6a7a8a9aaabacadaeafb0");
    ASSERT_EQ(nonceExt.setExtensionID("1 3 6 1 5 5 7 48 1 2"), 0);
    ASSERT_EQ(nonceExt.setExtensionValue(nonce), 0);
    RExtensions exts;
    ASSERT_EQ(exts.add(&nonceExt), 0);
    ASSERT_EQ(exts.add(&acceptExt), 0);
    ASSERT_EQ(tbs.setRequestExtensions(&exts), 0);
    EXPECT_EQ(tbs.getBitMask(), 4);
    ASSERT_EQ(req.setTBSRequest(&tbs), 0);
    qxtest::writeFile(dir.file("mine.der"), qxtest::vecOf(req.toASN1Object()));
    std::string out;
    ASSERT_EQ(qxtest::openssl("ocsp -reqin " + dir.file("mine.der") + " -req_text", &out), 0) << out;
    EXPECT_NE(out.find("Serial Number: 1001"), std::string::npos) << out;
    EXPECT_NE(out.find("OCSP Nonce"), std::string::npos) << out;
    EXPECT_NE(out.find("Acceptable OCSP Responses"), std::string::npos) << out;
    EXPECT_NE(out.find("Basic OCSP Response"), std::string::npos) << out;
    ASSERT_EQ(qxtest::openssl("ocsp -index " + dir.file("index.txt") + " -CA " + ca.certFile() + " -rsigner " +
                                  dir.file("resp.pem") + " -rkey " + dir.file("resp.key") + " -reqin " +
                                  dir.file("mine.der") + " -respout " + dir.file("answer.der"),
                              &out),
              0)
        << out;
    B514Q::ByteString answerDer = bsOf(qxtest::readFile(dir.file("answer.der")));
    ROCSPResponse answer(answerDer);
    ASSERT_EQ(answer.getErrorCode(), 0);
    RBasicOCSPResponse basic(answer.getResponseBytes()->getResponse());
    ASSERT_EQ(basic.getErrorCode(), 0);
    RSingleResponse single(basic.getTBSResponseData()->getResponses(0));
    ASSERT_EQ(single.getErrorCode(), 0);
    EXPECT_EQ(single.getCertStatus()->getBitMask(), RCertStatus::CHOICE_GOOD);
    EXPECT_EQ(single.getCertID()->getIntSerialNumber(), 4097);
    // The nonce comes back.
    RExtensions* back = basic.getTBSResponseData()->getResponseExtensions();
    ASSERT_EQ(back->count(), 1);
    RExtension echoed(back->get(0));
    EXPECT_EQ(hexOf(echoed.getExtensionValue()), hexOf(nonce));
}

TEST_F(BuiltForOpenssl, SignedResponseVerifiesInOpenssl) {
    B514Q::ByteString osslReq = bsOf(qxtest::readFile(dir.file("ossl_req.der")));
    ROCSPRequest theirs(osslReq);
    RRequest theirRequest(theirs.getTBSRequest()->getRequestList(0));
    B514Q::ByteString respDer = bsOf(qxtest::readFile(dir.file("resp.der")));
    RCertificate respCert(respDer);
    ASSERT_EQ(respCert.getErrorCode(), 0);

    const long now = static_cast<long>(time(nullptr));
    RSingleResponse single;
    ASSERT_EQ(single.setCertID(theirRequest.getReqCert()), 0);
    RCertStatus good;
    good.setGood();
    ASSERT_EQ(single.setCertStatus(&good), 0);
    ASN1GeneralizedTime t;
    t.setGMTTime(now - 60, 0);
    single.setThisUpdate(t.getValue());
    t.setGMTTime(now + 3600, 0);
    single.setNextUpdate(t.getValue());
    EXPECT_EQ(single.getBitMask(), 1);
    EXPECT_EQ(single.getThisUpdateTime(), 0);

    RResponderID rid;
    ASSERT_EQ(rid.setByName(respCert.getTBSCertificate()->getSubject()), 0);
    RResponseData data;
    ASSERT_EQ(data.setResponderID(&rid), 0);
    ASSERT_EQ(data.setProducedAt(now), 0);
    ASSERT_EQ(data.addResponses(&single), 0);
    B514Q::ByteString tbs = data.toASN1Object();
    ASSERT_EQ(data.getErrorCode(), 0) << textOf(data.getErrorInfo());
    qxtest::writeFile(dir.file("tbs.der"), qxtest::vecOf(tbs));
    std::string out;
    ASSERT_EQ(qxtest::openssl("dgst -sha256 -sign " + dir.file("resp.key") + " -out " + dir.file("sig.bin") + " " +
                                  dir.file("tbs.der"),
                              &out),
              0)
        << out;

    RAlgorithmIdentifier alg;
    ASSERT_EQ(alg.setAlgorithm("1 2 840 113549 1 1 11", true), 0);
    B514Q::ByteString nullParams = bsHex("0500");
    alg.setParameters(nullParams);
    RBasicOCSPResponse basic;
    ASSERT_EQ(basic.setTBSResponseData(&data), 0);
    ASSERT_EQ(basic.setSignatureAlgorithm(&alg), 0);
    B514Q::ByteString sig = bsOf(qxtest::readFile(dir.file("sig.bin")));
    ASSERT_EQ(basic.setSignature(sig), 0);
    ASSERT_EQ(basic.addCerts(&respCert), 0);
    RResponseBytes bytes;
    ASSERT_EQ(bytes.setResponseType("1 3 6 1 5 5 7 48 1 1"), 0);
    ASSERT_EQ(bytes.setResponse(basic.toASN1Object()), 0);
    ROCSPResponse resp;
    ASSERT_EQ(resp.setResponseStatus(0), 0);
    ASSERT_EQ(resp.setResponseBytes(&bytes), 0);
    B514Q::ByteString built = resp.toASN1Object();
    ASSERT_EQ(resp.getErrorCode(), 0) << textOf(resp.getErrorInfo());
    qxtest::writeFile(dir.file("built.der"), qxtest::vecOf(built));
    ASSERT_EQ(qxtest::openssl("ocsp -respin " + dir.file("built.der") + " -CAfile " + ca.certFile() + " -issuer " +
                                  ca.certFile() + " -cert " + dir.file("leaf.pem") + " -no_nonce",
                              &out),
              0)
        << out;
    EXPECT_NE(out.find("Response verify OK"), std::string::npos) << out;
    EXPECT_NE(out.find("leaf.pem: good"), std::string::npos) << out;

    // Read back, the same bytes at every level.
    ROCSPResponse back(built);
    ASSERT_EQ(back.getErrorCode(), 0);
    RBasicOCSPResponse backBasic(back.getResponseBytes()->getResponse());
    ASSERT_EQ(backBasic.getErrorCode(), 0);
    EXPECT_EQ(hexOf(backBasic.getOrgTBSResponseData()), hexOf(tbs));
    EXPECT_EQ(backBasic.getTBSResponseData()->getProducedAt(), now);
    EXPECT_EQ(hexOf(backBasic.getCerts(0)), hexOf(respDer));
}

// ----------------------------------------------------------------------------
// Refused inputs: the code, and the label and message in the chain.

struct Refused {
    const char* name;
    const char* record;
    const char* hex;
    int code;
    const char* chainPart;  // found in the error chain
};
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

// A CertID: 30 len { sha1 alg, 04 00, 04 00, 02 01 01 }.
#define CERTID "3010" "300706052b0e03021a" "0400" "0400" "020101"

int decodeAs(const std::string& record, B514Q::ByteString& in, std::string* chain) {
    auto run = [&](auto r) {
        int rc = r.fromASN1Object(in);
        *chain = qxtest::noLines(r.getErrorInfo());
        return rc;
    };
    if (record == "ROCSPRequest") return run(ROCSPRequest());
    if (record == "RTBSRequest") return run(RTBSRequest());
    if (record == "RRequest") return run(RRequest());
    if (record == "ROCSPCertID") return run(ROCSPCertID());
    if (record == "RSignature") return run(RSignature());
    if (record == "ROCSPResponse") return run(ROCSPResponse());
    if (record == "RResponseBytes") return run(RResponseBytes());
    if (record == "RBasicOCSPResponse") return run(RBasicOCSPResponse());
    if (record == "RResponseData") return run(RResponseData());
    if (record == "RResponderID") return run(RResponderID());
    if (record == "RSingleResponse") return run(RSingleResponse());
    if (record == "RCertStatus") return run(RCertStatus());
    if (record == "RRevokedInfo") return run(RRevokedInfo());
    ADD_FAILURE() << record;
    return -1;
}

const Refused kRefused[] = {
    {"certid_three", "ROCSPCertID", "300b" "300706052b0e03021a" "0400", 2, "-asnSeq(2),The number of components is not 4."},
    {"certid_five", "ROCSPCertID", "3012" "300706052b0e03021a" "0400" "0400" "020101" "0400", 2,
     "The number of components is not 4."},
    {"certid_serial_octets", "ROCSPCertID", "3010" "300706052b0e03021a" "0400" "0400" "040101", 14,
     "-asnSeq(14),serialNumber component is not ASN1_TAG_INTEGER."},
    {"certid_alg_oid", "ROCSPCertID", "300e" "06052b0e03021a" "0400" "0400" "020101", 5,
     "hashAlgorithm component is not ASN1_TAG_SEQUENCE."},
    {"certid_namehash_int", "ROCSPCertID", "3010" "300706052b0e03021a" "0200" "0400" "020101", 8,
     "issuerNameHash component is not ASN1_TAG_OCTETSTRING."},
    {"tbsrequest_only_version", "RTBSRequest", "3005a003020100", 11,
     "-asnSeq(11),requestList component is not ASN1_TAG_SEQUENCE."},
    {"tbsrequest_empty", "RTBSRequest", "3000", 2, "-nCount(2),At least 1 component is required."},
    // Request extensions under a primitive [2]: refused (they would not read back).
    {"tbsrequest_primitive_ext", "RTBSRequest", "3006" "30023000" "8200", 13, "-m_requestExtensions(13),"},
    {"request_not_seq", "RRequest", "30030201 01", 5, "-m_reqCert(5),reqCert component is not ASN1_TAG_SEQUENCE."},
    {"request_empty", "RRequest", "3000", 2, "At least 1 components is required."},
    {"request_bad_certid", "RRequest", "3002" "3000", 4, "-m_reqCert(4),"},
    {"signature_one", "RSignature", "3009300706052b0e03021a", 2, "-asnSeq(2),At least 2 components are required."},
    {"signature_octets", "RSignature", "300d300706052b0e03021a" "0402abcd", 8,
     "signature component is not ASN1_TAG_BITSTRING."},
    {"ocsprequest_empty", "ROCSPRequest", "3000", 2, "At least 1 component is required."},
    {"ocsprequest_int", "ROCSPRequest", "3003020101", 5, "tbsRequest component is not ASN1_TAG_SEQUENCE."},
    {"ocsprequest_not_seq", "ROCSPRequest", "0400", 1, "-asnSeq(1),"},
    {"response_empty", "ROCSPResponse", "3000", 2, "At least 1 component is required."},
    {"response_int_status", "ROCSPResponse", "3003020100", 5,
     "-asnSeq(5),responseStatus component is not ASN1_TAG_ENUMERATED."},
    {"responsebytes_three", "RResponseBytes", "300f06092b0601050507300101" "0400" "0400", 2,
     "-asnSeq(2),The number of components is not 2."},
    {"responsebytes_not_octets", "RResponseBytes", "300e06092b0601050507300101" "0201 00", 8,
     "response component ASN1_TAG_OCTETSTRING."},
    {"responsebytes_no_oid", "RResponseBytes", "30040400 0400", 5, "responseType component is not ASN1_TAG_OID."},
    {"basic_two", "RBasicOCSPResponse", "30043000 3000", 2, "-nCount(2),At least 3 components are required."},
    {"basic_sig_octets", "RBasicOCSPResponse",
     "3024" "3017a2020400180f32303236303130313030303030305a3000" "300706052b0e03021a" "0400", 11,
     "signature component is not ASN1_TAG_BITSTRING."},
    {"responsedata_two", "RResponseData", "30043000 3000", 2, "-nCount(2),At least 3 components are required."},
    // Three components, the first a [0] version: read as the ResponderID.
    {"responsedata_version_as_id", "RResponseData", "3018a003020100" "180f32303236303130313030303030305a" "3000", 6,
     "-m_responderID(6),"},
    {"responsedata_bad_time", "RResponseData", "3017a2020400" "180f32303236313333313030303030305a" "3000", 8,
     "-m_producedAt(8),"},
    {"responderid_bare_seq", "RResponderID", "3000", 4, "-m_ucBitMask(4),Unknown component is chosen."},
    {"certstatus_null", "RCertStatus", "0500", 3, "-m_ucBitMask(3),CHOICE error."},
    {"certstatus_revoked_badtime", "RCertStatus", "a111180f32303236313333313030303030305a", 2, "-m_revoked(2),"},
    {"revokedinfo_empty", "RRevokedInfo", "3000", 2, "-nCount(2),At least 1 component is required."},
    {"revokedinfo_bad_time", "RRevokedInfo", "3011180f32303236313333313030303030305a", 4, "-m_revocationTime(4),"},
    {"revokedinfo_utctime", "RRevokedInfo", "300f170d3236303130313030303030305a", 5,
     "revocationTime component is not ASN1_TAG_GENERALIZEDTIME."},
    {"single_two", "RSingleResponse", "3014" CERTID "8000", 2, "At least 3 components are required."},
    {"single_bad_status", "RSingleResponse", "3025" CERTID "0500" "180f32303236303130313030303030305a", 7,
     "-m_certStatus(7),"},
    {"single_bad_revocation", "RSingleResponse",
     "3036" CERTID "a111180f32303236313333313030303030305a" "180f32303236303130313030303030305a", 7,
     "-m_certStatus(7),"},
    {"single_bad_next", "RSingleResponse",
     "3038" CERTID "8000" "180f32303236303130313030303030305a" "a011180f32303236313333313030303030305a", 12,
     "-m_nextUpdate(12),"},
};

class RefusedOcsp : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedOcsp, CodeAndChain) {
    const Refused& c = GetParam();
    B514Q::ByteString in = bsHex(c.hex);
    std::string chain;
    EXPECT_EQ(decodeAs(c.record, in, &chain), c.code) << chain;
    EXPECT_NE(chain.find(c.chainPart), std::string::npos) << chain;
    EXPECT_NE(chain.find(std::string(c.record) + "::fromASN1Object"), std::string::npos) << chain;
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedOcsp, ::testing::ValuesIn(kRefused), qxtest::ByName());

// ----------------------------------------------------------------------------
// Edge cases of the records.

TEST(OcspRecords, CertIdSerialOctets) {
    ROCSPCertID id;
    B514Q::ByteString serial = bsHex("8001");
    ASSERT_EQ(id.setSerialNumber(serial), 0);
    EXPECT_EQ(hexOf(id.getSerialNumber()), "8001");
    EXPECT_EQ(id.getIntSerialNumber(), 32769);
    B514Q::ByteString hash = bsHex("0102");
    id.setIssuerNameHash(hash);
    id.setIssuerKeyHash(hash);
    RAlgorithmIdentifier sha1;
    sha1.setAlgorithm("1 3 14 3 2 26", true);
    ASSERT_EQ(id.setHashAlgorithm(&sha1), 0);
    EXPECT_EQ(hexOf(id.toASN1Object()), "3016300706052b0e03021a0402010204020102020300" "8001");
}

TEST(OcspRecords, TbsRequestPresenceBits) {
    struct Case {
        const char* hex;
        unsigned char bits;
    } cases[] = {
        {"3004" "30023000", 0},
        {"301f" "a003020101" "a10e820c6578616d706c652e74657374" "30023000" "a20430023000", 7},
        {"3014" "a10e820c6578616d706c652e74657374" "30023000", 2},
    };
    for (const auto& c : cases) {
        B514Q::ByteString in = bsHex(c.hex);
        RTBSRequest tbs(in);
        ASSERT_EQ(tbs.getErrorCode(), 0) << c.hex << textOf(tbs.getErrorInfo());
        EXPECT_EQ(tbs.getBitMask(), c.bits) << c.hex;
        EXPECT_EQ(hexOf(tbs.toASN1Object()), hexOf(in)) << c.hex;
    }
}

TEST(OcspRecords, RequestorNameWrittenUnderOneA1) {
    RGeneralName name;
    B514Q::ByteString dns = qxtest::bsText("example.test");
    ASSERT_EQ(name.setDNSName(dns), 0);
    B514Q::ByteString nameDer = name.toASN1Object();
    RTBSRequest tbs;
    ASSERT_EQ(tbs.setRequestorName(&name), 0);
    RRequest request;
    B514Q::ByteString certId = bsHex(CERTID);
    ROCSPCertID id(certId);
    ASSERT_EQ(request.setReqCert(&id), 0);
    ASSERT_EQ(tbs.addRequestList(&request), 0);
    B514Q::ByteString der = tbs.toASN1Object();
    ASSERT_EQ(tbs.getErrorCode(), 0) << textOf(tbs.getErrorInfo());
    EXPECT_EQ(hexOf(der).substr(4, 4 + hexOf(nameDer).size()), "a10e" + hexOf(nameDer));
    RTBSRequest back(der);
    ASSERT_EQ(back.getErrorCode(), 0);
    EXPECT_EQ(back.getBitMask(), 2);
    EXPECT_EQ(textOf(back.getRequestorName()->getDNSName()), "example.test");
    // Copied from the decoded request into another: still one A1.
    RTBSRequest copy;
    ASSERT_EQ(copy.setRequestorName(back.getRequestorName()), 0);
    ASSERT_EQ(copy.addRequestList(&request), 0);
    EXPECT_EQ(hexOf(copy.toASN1Object()), hexOf(der));
}

TEST(OcspRecords, SignatureWithOtherThirdElement) {
    B514Q::ByteString in = bsHex("3011300706052b0e03021a" "03020000" "a1020500");
    RSignature sig(in);
    ASSERT_EQ(sig.getErrorCode(), 0);
    EXPECT_EQ(sig.getBitMask(), 0);
    EXPECT_EQ(hexOf(sig.toASN1Object()), hexOf(in));
    B514Q::ByteString empty = bsHex("300c300706052b0e03021a" "030100");
    RSignature noBits(empty);
    ASSERT_EQ(noBits.getErrorCode(), 0);
    EXPECT_EQ(noBits.getSignature().getLength(), 0);
    EXPECT_EQ(noBits.getErrorCode(), 1);
}

TEST(OcspRecords, AcceptableResponses) {
    RAcceptableResponses list;
    ASSERT_EQ(list.add("1 3 6 1 5 5 7 48 1 1"), 0);
    EXPECT_EQ(hexOf(list.get(0)), "06092b0601050507300101");
    EXPECT_EQ(textOf(list.getOid(0)), "1 3 6 1 5 5 7 48 1 1");
    B514Q::ByteString before = list.getOid(0);
    list.getOid(1);
    EXPECT_EQ(list.getErrorCode(), 1);
    EXPECT_EQ(hexOf(list.getOid(0)), hexOf(before));
    EXPECT_EQ(list.add("not an oid"), 1);
    B514Q::ByteString notOid = bsHex("0400");
    list.add(notOid);
    B514Q::ByteString raw = bsHex("30020400");
    RAcceptableResponses odd(raw);
    ASSERT_EQ(odd.getErrorCode(), 0);
    odd.getOid(0);
    EXPECT_EQ(odd.getErrorCode(), 2);
    EXPECT_EQ(hexOf(list.toASN1Object()), "300b06092b0601050507300101");
}

TEST(OcspRecords, RequestWithoutAndWithSignature) {
    B514Q::ByteString tbsDer = bsHex("3004" "30023000");
    ROCSPRequest req;
    ASSERT_EQ(req.setTBSRequest(tbsDer), 0);
    EXPECT_EQ(hexOf(req.toASN1Object()), "3006" "300430023000");
    B514Q::ByteString sigDer = bsHex("300e300706052b0e03021a" "03030001ff");
    RSignature sig(sigDer);
    ASSERT_EQ(sig.getErrorCode(), 0);
    EXPECT_EQ(hexOf(sig.getSignature()), "01ff");
    ASSERT_EQ(req.setSignature(&sig), 0);
    EXPECT_EQ(req.getBitMask(), 1);
    EXPECT_EQ(hexOf(req.toASN1Object()), "3018" "300430023000" "a010" "300e300706052b0e03021a03030001ff");
    B514Q::ByteString bad = bsHex("3000");
    EXPECT_EQ(req.setTBSRequest(bad), 1);
}

TEST(OcspRecords, ResponseStatusSetter) {
    ROCSPResponse resp;
    for (long ok : {0L, 1L, 2L, 3L, 5L, 6L}) EXPECT_EQ(resp.setResponseStatus(ok), 0) << ok;
    for (long bad : {4L, 7L, -1L}) {
        EXPECT_EQ(resp.setResponseStatus(bad), 1) << bad;
        EXPECT_NE(textOf(resp.getErrorInfo()).find("Unknown responseStatus."), std::string::npos);
        EXPECT_EQ(resp.getResponseStatus(), 6);
    }
    EXPECT_EQ(hexOf(resp.toASN1Object()), "30030a0106");
    // A status outside the list, or 4, decodes; [1] in place of [0] too.
    for (const char* hex : {"30030a0104", "30030a0109", "30070a0100a1020500"}) {
        B514Q::ByteString in = bsHex(hex);
        ROCSPResponse r(in);
        EXPECT_EQ(r.getErrorCode(), 0) << hex;
        EXPECT_EQ(r.getBitMask(), 0) << hex;
        EXPECT_EQ(hexOf(r.toASN1Object()), hex);
    }
}

TEST(OcspRecords, ResponseDataVersion) {
    const std::string rest = "a2020400" "180f32303236303130313030303030305a" "3000";
    B514Q::ByteString without = bsHex("3017" + rest);
    RResponseData a(without);
    ASSERT_EQ(a.getErrorCode(), 0) << textOf(a.getErrorInfo());
    EXPECT_EQ(a.getVersion(), 0);
    EXPECT_EQ(a.getBitMask(), 0);
    EXPECT_EQ(a.getResponderID()->getBitMask(), 2);
    EXPECT_EQ(hexOf(a.toASN1Object()), hexOf(without));
    B514Q::ByteString with = bsHex("301c" "a003020100" + rest);
    RResponseData b(with);
    ASSERT_EQ(b.getErrorCode(), 0) << textOf(b.getErrorInfo());
    EXPECT_EQ(b.getBitMask(), 1);
    EXPECT_EQ(hexOf(b.toASN1Object()), hexOf(with));
    EXPECT_EQ(b.getProducedAt(), 1767225600);
}

TEST(OcspRecords, ResponderIdAfterFailure) {
    B514Q::ByteString bare = bsHex("3000");
    RResponderID rid(bare);
    EXPECT_EQ(rid.getErrorCode(), 4);
    EXPECT_EQ(rid.getBitMask(), 255);
    EXPECT_EQ(rid.toASN1Object().getLength(), 0);
    EXPECT_EQ(rid.getErrorCode(), 3);
    B514Q::ByteString key = bsHex("0102");
    rid.setByKey(key);
    EXPECT_EQ(hexOf(rid.toASN1Object()), "a20404020102");
}

TEST(OcspRecords, CertStatusSelectors) {
    struct Case {
        const char* hex;
        int code;
        unsigned char selector;
    } cases[] = {{"8000", 0, 1}, {"8200", 0, 3}, {"a111180f32303236303130313030303030305a", 0, 2}, {"0500", 3, 255}};
    for (const auto& c : cases) {
        B514Q::ByteString in = bsHex(c.hex);
        RCertStatus s(in);
        EXPECT_EQ(s.getErrorCode(), c.code) << c.hex;
        EXPECT_EQ(s.getBitMask(), c.selector) << c.hex;
        if (c.code == 0) {
            EXPECT_EQ(hexOf(s.toASN1Object()), c.hex);
        }
    }
    RCertStatus s;
    EXPECT_EQ(s.toASN1Object().getLength(), 0);
    EXPECT_EQ(s.getErrorCode(), 4);
    s.setGood();
    B514Q::ByteString revokedDer = bsHex("3016180f32303236303130313030303030305aa003 0a0101");
    RRevokedInfo revoked(revokedDer);
    ASSERT_EQ(revoked.getErrorCode(), 0);
    EXPECT_EQ(revoked.getBitMask(), 1);
    ASSERT_EQ(s.setRevoked(&revoked), 0);
    EXPECT_EQ(s.getBitMask(), 2);
    EXPECT_EQ(hexOf(s.toASN1Object()), "a116180f32303236303130313030303030305aa0030a0101");
    RRevokedInfo built;
    B514Q::ByteString when = qxtest::bsText("20260101000000Z");
    built.setRevocationTime(when);
    ASSERT_EQ(built.setRevocationReason(4), 0);
    EXPECT_EQ(hexOf(built.toASN1Object()), "3016180f32303236303130313030303030305aa0030a0104");
}

TEST(OcspRecords, SingleResponseOptionalFields) {
    const std::string head = std::string(CERTID) + "8000" + "180f32303236303130313030303030305a";
    B514Q::ByteString extOnly = bsHex("3029" + head + "a1023000");
    RSingleResponse a(extOnly);
    ASSERT_EQ(a.getErrorCode(), 0) << textOf(a.getErrorInfo());
    EXPECT_EQ(a.getBitMask(), 2);
    EXPECT_EQ(a.getNextUpdate().getLength(), 0);
    B514Q::ByteString both = bsHex("303c" + head + "a011180f32303236303130323030303030305a" + "a1023000");
    RSingleResponse b(both);
    ASSERT_EQ(b.getErrorCode(), 0) << textOf(b.getErrorInfo());
    EXPECT_EQ(b.getBitMask(), 3);
    EXPECT_EQ(b.getNextUpdateTime() - b.getThisUpdateTime(), 86400);
    EXPECT_EQ(hexOf(b.toASN1Object()), hexOf(both));
    RSingleResponse fresh;
    B514Q::ByteString text = qxtest::bsText("20260101000000Z");
    fresh.setThisUpdate(text);
    EXPECT_EQ(fresh.getThisUpdateTime(), 0);
    EXPECT_EQ(textOf(fresh.getThisUpdate()), "20260101000000Z");
}

TEST(OcspRecords, BasicResponseCertsOutOfRange) {
    B514Q::ByteString in = bsHex("300f" "3000" "300706052b0e03021a" "030100" "a0023000");
    RBasicOCSPResponse basic;
    EXPECT_NE(basic.fromASN1Object(in), 0);  // the ResponseData 30 00 is refused
    RBasicOCSPResponse built;
    B514Q::ByteString cert = bsHex("3000");
    built.addCerts(cert);
    EXPECT_EQ(built.getCertsCount(), 1);
    EXPECT_EQ(built.getCerts(1).getLength(), 0);
    EXPECT_EQ(built.getErrorCode(), 1);
    EXPECT_EQ(built.getOrgTBSResponseData().getLength(), 0);
}

TEST(OcspRecords, DecodedByReferenceReadsTheBuffer) {
    B514Q::ByteString in = bsHex(CERTID);
    std::vector<uint8_t> buf = qxtest::vecOf(in);
    ROCSPCertID byRef, byCopy;
    ASSERT_EQ(byRef.fromASN1Object(buf.data(), static_cast<int>(buf.size()), false), 0);
    ASSERT_EQ(byCopy.fromASN1Object(buf.data(), static_cast<int>(buf.size()), true), 0);
    buf[buf.size() - 1] = 0x05;
    EXPECT_EQ(byRef.getIntSerialNumber(), 5);
    EXPECT_EQ(byCopy.getIntSerialNumber(), 1);
}

// One object reused for several responses, as a caller looping over them
// does: after each decode it answers like a fresh object read from the same
// bytes, whatever the earlier input held.
TEST(OcspRecordReuse, NothingOfAnEarlierResponseSurvives) {
    const char* names[] = {"resp_three", "resp_bykey_nocerts", "resp_trylater", "resp_good"};
    auto snapshot = [](ROCSPResponse& r) {
        std::string s = std::to_string(r.getBitMask()) + "/" + std::to_string(r.getResponseStatus()) + "/" +
                        hexOf(r.toASN1Object());
        RBasicOCSPResponse basic;
        if (r.getBitMask() && basic.fromASN1Object(r.getResponseBytes()->getResponse()) == 0) {
            RResponseData* d = basic.getTBSResponseData();
            s += "/" + std::to_string(basic.getBitMask()) + "/" + std::to_string(d->getBitMask()) + "/" +
                 std::to_string(d->getResponderID()->getBitMask()) + "/" + hexOf(d->getResponderID()->getByKey()) +
                 "/" + std::to_string(d->getResponsesCount()) + "/" + hexOf(basic.getOrgTBSResponseData());
        }
        return s;
    };
    for (const char* first : names) {
        for (const char* second : names) {
            B514Q::ByteString a = bsOf(qxtest::readFile(kData + first + ".der"));
            B514Q::ByteString b = bsOf(qxtest::readFile(kData + second + ".der"));
            ROCSPResponse reused;
            ASSERT_EQ(reused.fromASN1Object(a), 0);
            snapshot(reused);
            ASSERT_EQ(reused.fromASN1Object(b), 0);
            ROCSPResponse fresh(b);
            EXPECT_EQ(snapshot(reused), snapshot(fresh)) << first << " then " << second;
        }
    }
    // A revoked status, then a good one: no revocation survives.
    B514Q::ByteString revoked = bsHex("303b" CERTID "a116180f32303236303130313030303030305aa0030a0101"
                                      "180f32303236303130313030303030305a");
    B514Q::ByteString good = bsHex("3025" CERTID "8000" "180f32303236303130313030303030305a");
    RSingleResponse single(revoked);
    ASSERT_EQ(single.getErrorCode(), 0) << textOf(single.getErrorInfo());
    EXPECT_EQ(single.getCertStatus()->getRevoked()->getRevocationReason(), 1);
    ASSERT_EQ(single.fromASN1Object(good), 0);
    EXPECT_EQ(single.getCertStatus()->getBitMask(), 1);
    EXPECT_EQ(single.getCertStatus()->getRevoked()->getBitMask(), 0);
    EXPECT_EQ(single.getCertStatus()->getRevoked()->getRevocationTime().getLength(), 0);
    EXPECT_EQ(hexOf(single.toASN1Object()), hexOf(good));
}

}  // namespace
