// The time-stamp family of the API: requests (plain or signed by the
// requester), the HTTP/1.0 exchange with a time-stamping authority, the
// check of its answer against the request kept in the context, token
// verification against data, and the token's fields for display.
//
// A token is accepted only when its TSA certificate validates, the token's
// certificates serving as intermediates, to one of the context's trusted
// certificates (pTrustedCerts).
#pragma once
#include "ByteString.h"

struct QXTOOLKIT_CTX;

namespace qxtk {

// Codes of the family.
enum : unsigned int {
    QXTK_ERR_TSP_BUILD = 8500,
    QXTK_ERR_TSP_CONNECT = 8501,
    QXTK_ERR_TSP_SEND = 8502,
    QXTK_ERR_TSP_RECV = 8503,
    QXTK_ERR_TSP_RESPONSE = 8504,
    QXTK_ERR_TSP_REJECTED = 8505,
    QXTK_ERR_TSP_IMPRINT = 8506,
    QXTK_ERR_TSP_POLICY = 8507,
    QXTK_ERR_TSP_TOKEN = 8508,
    QXTK_ERR_TSP_NO_TSA_CERT = 8509,
    QXTK_ERR_OTHER_RESPONSE = 1536,
};

// The largest request header block, and the largest answer body.
const int kTspBufferSize = 7167;

// Each stores its failure under the calling export's name (func) and
// returns the stored code; 0 on success.
unsigned int makeTSPReqMsg(QXTOOLKIT_CTX* ctx, const char* func, int hashAlg, const char* policy,
                           B514Q::ByteString& data, bool sign, B514Q::ByteString& cert, B514Q::ByteString& priKey,
                           B514Q::ByteString* reqMsg);
unsigned int sendAndTSPRecv(QXTOOLKIT_CTX* ctx, const char* func, const char* address, int port,
                            B514Q::ByteString& reqMsg, B514Q::ByteString* resMsg);
unsigned int verifyTSPResMsg(QXTOOLKIT_CTX* ctx, const char* func, B514Q::ByteString& resMsg,
                             B514Q::ByteString* token);
unsigned int timeStampData(QXTOOLKIT_CTX* ctx, const char* func, const char* address, int port, int hashAlg,
                           const char* policy, B514Q::ByteString& data, bool sign, B514Q::ByteString& cert,
                           B514Q::ByteString& priKey, B514Q::ByteString* token);
unsigned int VerifyToken(QXTOOLKIT_CTX* ctx, const char* func, B514Q::ByteString& data, B514Q::ByteString& token);

}  // namespace qxtk
