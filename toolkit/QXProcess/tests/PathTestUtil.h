// Helpers of the path-validation tests: certificate files, CA sets and one
// run of the validator the way the certificate-verification export drives it.
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "ASN1Sequence.h"
#include "ByteString.h"
#include "PRFC3280_PathValidation.h"
#include "TestUtil.h"

namespace qxpath {

inline B514Q::ByteString fileBytes(const std::string& path) {
    const std::vector<uint8_t> data = qxtest::readFile(path);
    return B514Q::ByteString(data.data(), static_cast<long>(data.size()));
}

// DER SEQUENCE OF Certificate.
inline B514Q::ByteString caSet(std::vector<B514Q::ByteString> certs) {
    ASN1Sequence seq;
    for (B514Q::ByteString& c : certs) seq.addComponent(c, -1);
    return seq.toASN1Object();
}

struct PathInputs {
    std::vector<std::string> initialPolicies;  // dotted OIDs
    bool explicitPolicy = false;
    bool inhibitMapping = false;
    bool inhibitAny = false;
    time_t validationTime = 1577836800;  // 2020-01-01T00:00:00Z
    int certType = 0;
    int mode = 0;
};

struct PathOutcome {
    int composeCode = -1;
    bool trusted = false;
    int verifyCode = -1;
    int userErrCode = 0;
    std::string errForUser;
    std::string errorInfo;
    bool valid() const { return composeCode == 0 && trusted && verifyCode == 0; }
};

// anchor: the trust anchor; cas: the CA set handed to composition (the
// anchor among them); ee: the certificate to verify; pPath: the validator
// to run (it keeps the path for later questions), a local one when null.
inline PathOutcome runPath(B514Q::ByteString anchor, const std::vector<B514Q::ByteString>& cas, B514Q::ByteString ee,
                           const PathInputs& in, PRFC3280_PathValidation* pPath = nullptr) {
    PathOutcome out;
    PRFC3280_PathValidation local;
    PRFC3280_PathValidation& v = pPath ? *pPath : local;
    for (const std::string& p : in.initialPolicies) v.addUser_initial_policy(p.c_str(), '.');
    if (!in.initialPolicies.empty() || in.explicitPolicy) v.setInitial_explicit_policy(0);
    if (in.inhibitMapping) v.setInitial_policy_mapping_inhibit(0);
    if (in.inhibitAny) v.setInitial_anyPolicy_inhibit();
    v.setCertType(in.certType);
    v.setValidationTime(in.validationTime);
    v.addTrustAnchor(anchor);
    B514Q::ByteString set = caSet(cas);
    out.composeCode = v.composeCertPath(ee, set);
    if (out.composeCode != 0) {
        out.errorInfo = static_cast<char*>(v.getErrorInfo());
        return out;
    }
    v.trustRootCert(&out.trusted);
    out.verifyCode = v.verifyCert(in.mode);
    out.userErrCode = v.getUserErrCode();
    out.errForUser = static_cast<char*>(v.getErrForUser());
    out.errorInfo = static_cast<char*>(v.getErrorInfo());
    return out;
}

}  // namespace qxpath
