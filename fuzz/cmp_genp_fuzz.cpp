// Reads arbitrary bytes as the answer to a genm, for a reference-number
// session (PasswordBasedMac under a fixed secret) and a certificate holder
// (signature path), then parses whatever CA environment text the answer
// carried and names its failure bits.
#include <cstddef>
#include <cstdint>

#include "ByteString.h"
#include "PCMPCodeBase.h"
#include "PGeneralResProcess.h"

namespace {

void readAnswer(B514Q::ByteString& der, bool holder) {
    PCMPCodeBase session;
    session.setReferenceAuthCode(holder ? "" : "fuzz-ref", "fuzz-secret");
    session.setSenderRecipientDN(holder ? "cn=fuzz, c=KR" : "", "");
    session.m_bsSenderNonce = "fuzz-nonce";
    session.m_nCAType = holder ? 2 : 3;
    PGeneralResProcess genp(&session);
    genp.processGENP(der);
    genp.parseCaEnvInfo();
    genp.getFailureInfoMsg();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    B514Q::ByteString der(data, static_cast<long>(size));
    readAnswer(der, false);
    readAnswer(der, true);
    return 0;
}
