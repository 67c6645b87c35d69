// The OCSP client's reader of a responder's answer over a socket pair: the
// peer writes the input and hangs up. The body handed out is exactly the
// announced length, never over the 1 MiB cap; every failure is 1529 or the
// time-out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ByteString.h"
#include "CTCPComm.h"
#include "QXToolkit.h"
#include "QXToolkitContext.h"
#include "QXToolkit_CertVerify.h"
#include "SocketPairInput.h"

namespace {

void* context() {
    static void* h = [] {
        void* c = nullptr;
        QXTK_API_Init(&c, const_cast<char*>("/nonexistent-qx-fuzz"));
        return c;
    }();
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = socketPairWith(data, &size);
    if (fd < 0) return 0;
    CTCPComm tcp;
    tcp.Attach(fd);
    tcp.SetTimeOut(1);
    B514Q::ByteString body;
    const unsigned int rc = qxtk::readOCSPResponse(qxtk::context(context()), "fuzz", tcp, &body);
    if (rc == 0 && (body.getLength() > qxtk::kMaxOcspResponse || body.getLength() > static_cast<long>(size))) abort();
    if (rc != 0 && rc != 1017 && rc != 1529) abort();
    return 0;
}
