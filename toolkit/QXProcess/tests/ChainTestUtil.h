// One run of the national-profile validator the way the certificate
// verification drives it: compose, check the root, initial policies and
// time, validate.
#pragma once
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "ByteString.h"
#include "PChainValidation.h"
#include "PathTestUtil.h"

namespace qxchain {

struct ChainInputs {
    std::vector<std::string> initialPolicies;  // dotted OIDs
    time_t validationTime = 1577836800;        // 2020-01-01T00:00:00Z
    int certType = 0;
    int mode = 0;
    bool mandatory = false;
};

struct ChainOutcome {
    int composeCode = -1;
    int rootCode = -1;
    int verifyCode = -1;
    int certCnt = 0;
    std::string errForUser;
    std::string errorInfo;
    bool valid() const { return composeCode == 0 && rootCode == 0 && verifyCode == 0; }
    // "valid", "compose", "root" or "verify:0x1004"-style.
    std::string summary() const {
        if (composeCode != 0) return "compose";
        if (rootCode != 0) return "root";
        if (verifyCode == 0) return "valid";
        char buf[32];
        std::snprintf(buf, sizeof buf, "verify:0x%x", verifyCode);
        return buf;
    }
};

inline std::string text(B514Q::ByteString& bs) {
    return std::string(reinterpret_cast<const char*>(bs.getBuffer()), static_cast<size_t>(bs.getLength()));
}

inline ChainOutcome runChain(B514Q::ByteString anchor, const std::vector<B514Q::ByteString>& cas,
                             B514Q::ByteString ee, const ChainInputs& in) {
    ChainOutcome out;
    PChainValidation v;
    v.setCertType(in.certType);
    if (in.mandatory) v.setCheckMandatory();
    B514Q::ByteString set = qxpath::caSet(cas);
    out.composeCode = v.composeCertPath(set, ee, in.mode);
    out.certCnt = v.getCertCnt();
    if (out.composeCode != 0) {
        out.errForUser = text(v.getErrForUser());
        out.errorInfo = text(v.getErrorInfo());
        return out;
    }
    out.rootCode = v.checkRootCert(anchor);
    for (const std::string& p : in.initialPolicies) v.addIPS(p.c_str(), '.');
    v.setTime(static_cast<long>(in.validationTime));
    out.verifyCode = v.pathValidation();
    out.errForUser = text(v.getErrForUser());
    out.errorInfo = text(v.getErrorInfo());
    return out;
}

}  // namespace qxchain
