// Feeds arbitrary bytes to the time-stamp response and token processor, as a
// response and as a token, then reads every getter (also after a failure,
// where they must answer "not parsed"); the seeds are openssl ts answers and
// tokens, refusals, and tokens signed with openssl cms.
#include <cstddef>
#include <cstdint>

#include "ByteString.h"
#include "PTimeStampResponseProcess.h"

namespace {

void readAll(PTimeStampResponseProcess& p) {
    B514Q::ByteString name, oid, value;
    p.getStatus();
    p.getStatusString();
    p.getFailInfo(&name);
    p.getPolicy();
    p.getHashAlg();
    p.getHashedMsg();
    p.getMessageImprint();
    p.getSerialNum();
    p.getNonce();
    long a = 0, b = 0, c = 0;
    p.getGenTime(&a, &b);
    p.getAccuracy(&a, &b, &c);
    p.getOrdering();
    int n = 0;
    p.getExtensionCnt(&n);
    for (int i = -1; i <= n && i < 8; ++i) {
        bool critical = false;
        p.getExtension(i, &oid, &value, &critical);
    }
    p.getTSACert();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    B514Q::ByteString in(data, static_cast<long>(size));
    {
        PTimeStampResponseProcess p;
        B514Q::ByteString token;
        p.parseTimeStampResponse(in, &token);
        readAll(p);
    }
    {
        PTimeStampResponseProcess p;
        p.parseTimeStampToken(in);
        readAll(p);
    }
    return 0;
}
