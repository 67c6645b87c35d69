/*
 * Shared steps for key records that read and write ASN.1 INTEGERs, algorithm identifiers, p/q/g
 * parameter sequences and wrapped values. The setters and readers return 0 or the result of
 * fail(). The getters return a reference to the shared m_bsOutput and report through m_nErrorCode,
 * so a caller has to use or copy the bytes before the next call that writes that buffer. Where a
 * member is replaced by decoding, the input is first decoded into a local trial object, so bad
 * input leaves the member as it was.
 */
#include "SETKeyRecord.h"

#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "ObjectIdentifiers.h"
#include "RAlgorithmIdentifier.h"

namespace {}  // namespace

B514Q::ByteString& SETKeyRecord::integerOctets(const char* file, int line, const char* func, ASN1Integer& member,
                                               const char* label, const char* negative, bool clear) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    if (clear) m_nErrorCode = 0;
    // A negative value is reported, but its octets are still returned in m_bsOutput, so callers
    // that care must look at the error code and not at the length.
    if (member.getBigInteger(m_bsOutput, false) < 0) {
        failAndSetErrorCode(label, 1, negative ? negative : static_cast<const char*>(member.getErrorInfo()),
                            {file, line});
    }
    return m_bsOutput;
}

long SETKeyRecord::integerValue(const char* file, int line, const char* func, ASN1Integer& member,
                                const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_nErrorCode = 0;
    long v = member.getInteger();
    // The error code decides, because -1 is also a legal INTEGER value and cannot mark failure by
    // itself.
    if (member.getErrorCode() != 0) {
        failAndSetErrorCode(label, 1, member.getErrorInfo(), {file, line});
        return -1;
    }
    return v;
}

bool SETKeyRecord::iterationCountInRange(ASN1Integer& count) {
    long v = count.getInteger();
    // A count too large for getInteger sets the error code and is refused here, before the value v
    // is trusted for the range test.
    return count.getErrorCode() == 0 && v >= 1 && v <= kMaxIterationCount;
}

// Skips leading zero octets, counts the bits of the first non-zero octet and adds 8 for each octet
// after it. Content 01 00 01 gives 2 * 8 + 1 = 17; content 00 80 gives 0 * 8 + 8 = 8. Empty or
// all-zero content gives 0. Octets are read as unsigned, so the sign of a negative INTEGER is not
// considered.
int SETKeyRecord::magnitudeBits(ASN1Integer& value) {
    const long n = value.getLength() > 0 ? value.getLength() : 0;
    const unsigned char* p = value.contentPtr();
    long i = 0;
    while (i < n && p[i] == 0) ++i;
    if (i == n) return 0;
    int bits = 0;
    for (unsigned char c = p[i]; c; c >>= 1) ++bits;
    long total = (n - i - 1) * 8 + bits;
    // Clamped so that the narrowing to int cannot overflow.
    return total > 0x7fffffffL ? 0x7fffffff : static_cast<int>(total);
}

int SETKeyRecord::setHashIfNotDefault(const char* file, int line, const char* func, RAlgorithmIdentifier* arg,
                                      RAlgorithmIdentifier& member, const char* label, unsigned char* mask,
                                      unsigned char bit) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    if (!arg) return fail("data", 1, "The argument is NULL pointer.", {file, line});
    B514Q::ByteString& oid = arg->getAlgorithm();
    if (arg->getErrorCode() > 0) return fail("data", 1, arg->getErrorInfo(), {file, line});
    // Only the OID is compared, not the parameters. On the default neither the member nor the mask
    // bit is touched.
    if (oid == qx::oid::kSha1) return 0;
    m_bsOutput = arg->toASN1Object();
    if (arg->getErrorCode() > 0) return fail("data", 2, arg->getErrorInfo(), {file, line});
    // The trial decode comes before any change to member, so a failure leaves both member and mask
    // unchanged.
    RAlgorithmIdentifier trial;
    if (trial.fromASN1Object(m_bsOutput) != 0) return fail(label, 3, trial.getErrorInfo(), {file, line});
    member.fromASN1Object(m_bsOutput);
    // The tag is applied after decoding, since the bytes in m_bsOutput come from the argument and
    // not from a [0] field.
    member.setExplicit(0, 0x80);
    *mask |= bit;
    return 0;
}

int SETKeyRecord::setMaskGenIfNotDefault(const char* file, int line, const char* func, RAlgorithmIdentifier* arg,
                                         RAlgorithmIdentifier& member, const char* label, unsigned char* mask,
                                         unsigned char bit) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    if (!arg) return fail("data", 1, "The argument is NULL pointer.", {file, line});
    // Held by value, because more calls are made on arg before the comparison below.
    B514Q::ByteString outer = arg->getAlgorithm();
    if (arg->getErrorCode() > 0) return fail("data", 1, arg->getErrorInfo(), {file, line});
    RAlgorithmIdentifier hashAlg;
    if (hashAlg.fromASN1Object(arg->getParameters()) != 0) {
        return fail("hashAlg", 2, hashAlg.getErrorInfo(), {file, line});
    }
    B514Q::ByteString& inner = hashAlg.getAlgorithm();
    if (hashAlg.getErrorCode() > 0) return fail("hashAlg", 3, hashAlg.getErrorInfo(), {file, line});
    // Both parts must match: MGF1 over another hash is stored, and so is another mask function
    // over SHA-1.
    if (outer == qx::oid::kMgf1 && inner == qx::oid::kSha1) return 0;
    m_bsOutput = arg->toASN1Object();
    if (arg->getErrorCode() > 0) return fail("data", 4, arg->getErrorInfo(), {file, line});
    RAlgorithmIdentifier trial;
    if (trial.fromASN1Object(m_bsOutput) != 0) return fail(label, 5, trial.getErrorInfo(), {file, line});
    member.fromASN1Object(m_bsOutput);
    member.setExplicit(1, 0x80);
    *mask |= bit;
    return 0;
}

// Error codes run in threes per component: 3 + 3i for extraction, 4 + 3i for decoding, 5 + 3i for
// a wrong tag. A q (i = 1) that is not an INTEGER therefore gives 8. Without exactlyThree,
// components after the third are ignored.
int SETKeyRecord::readParameterView(const char* file, int line, B514Q::ByteString& view, bool exactlyThree,
                                    ASN1Integer& p, ASN1Integer& q, ASN1Integer& g) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setParam");
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(view) != 0) return fail("asnSeq", 1, asnSeq.getErrorInfo(), {file, line});
    if (exactlyThree && asnSeq.getComponentCount() != 3) {
        return fail("asnSeq", 2, "The number of components is not 3.", {file, line});
    }
    static const char* const kTagMessages[3] = {"p component is not ASN1_TAG_INTEGER.",
                                                "q component is not ASN1_TAG_INTEGER.",
                                                "g component is not ASN1_TAG_INTEGER."};
    static const char* const kLabels[3] = {"m_p", "m_q", "m_g"};
    B514Q::ByteString tlv[3];
    for (int i = 0; i < 3; ++i) {
        if (asnSeq.getTag(i) != ASN1_TAG_INTEGER) return fail("asnSeq", 5 + 3 * i, kTagMessages[i], {file, line});
        tlv[i] = asnSeq.getComponent(i);
        if (asnSeq.getErrorCode() != 0) return fail("asnSeq", 3 + 3 * i, asnSeq.getErrorInfo(), {file, line});
        ASN1Integer trial;
        if (trial.fromASN1Object(tlv[i]) != 0) return fail(kLabels[i], 4 + 3 * i, trial.getErrorInfo(), {file, line});
    }
    // The same bytes have already passed the trial decodes, so the three members change together.
    p.fromASN1Object(tlv[0]);
    q.fromASN1Object(tlv[1]);
    g.fromASN1Object(tlv[2]);
    return 0;
}

B514Q::ByteString& SETKeyRecord::writeParameterView(const char* file, int line, ASN1Integer& p, ASN1Integer& q,
                                                    ASN1Integer& g, int failCode) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getParam");
    m_nErrorCode = 0;
    // Emptied first so that the early returns in the loop hand back an empty string, not the
    // previous output.
    m_bsOutput.empty();
    ASN1Integer* members[3] = {&p, &q, &g};
    static const char* const kLabels[3] = {"m_p", "m_q", "m_g"};
    ASN1Sequence asnSeq;
    for (int i = 0; i < 3; ++i) {
        B514Q::ByteString& enc = members[i]->toASN1Object();
        // With failCode 0 the codes are 1, 2, 3 for p, q, g and 4 for the sequence; otherwise
        // failCode replaces them all.
        const int code = failCode ? failCode : 1 + i;
        if (members[i]->getErrorCode() != 0) {
            failAndSetErrorCode(kLabels[i], code, members[i]->getErrorInfo(), {file, line});
            return m_bsOutput;
        }
        if (asnSeq.addComponent(enc, -1) != 0) {
            failAndSetErrorCode("asnSeq", failCode ? failCode : 4, asnSeq.getErrorInfo(), {file, line});
            return m_bsOutput;
        }
    }
    m_bsOutput = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("asnSeq", failCode ? failCode : 4, asnSeq.getErrorInfo(), {file, line});
    }
    return m_bsOutput;
}

B514Q::ByteString& SETKeyRecord::writeKeyView(const char* file, int line, ASN1Integer& key, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getKey");
    m_nErrorCode = 0;
    m_bsOutput = key.toASN1Object();
    if (key.getErrorCode() != 0) {
        // Drops whatever the failed encoding left, so an error always comes with empty output.
        m_bsOutput.empty();
        failAndSetErrorCode(label, 1, key.getErrorInfo(), {file, line});
    }
    return m_bsOutput;
}

int SETKeyRecord::readKeyView(const char* file, int line, B514Q::ByteString& view, ASN1Integer& key,
                              const char* label, int failCode) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKey");
    ASN1Integer trial;
    if (trial.fromASN1Object(view) != 0) return fail(label, failCode, trial.getErrorInfo(), {file, line});
    key.fromASN1Object(view);
    return 0;
}

int SETKeyRecord::takeWrappedValue(const char* file, int line, unsigned char* tlv, int length,
                                   B514Q::ByteString& value, int code) {
    // Must be read before skipTagLength moves tlv past the header. The length octet is expected at
    // index 1, after a single identifier octet.
    const bool indefinite = length > 1 && tlv[1] == 0x80;
    if (skipTagLength(&tlv, &length) != 0) return fail("this", code, m_bsErrorInfo, {file, line});
    // Only the indefinite form loses its last two zero octets: A0 80 04 01 05 00 00 yields 04 01
    // 05. In A0 04 04 02 00 00 the zeros belong to the value and stay.
    if (indefinite && length >= 2 && tlv[length - 2] == 0 && tlv[length - 1] == 0) length -= 2;
    // An empty wrapper is accepted and gives an empty value with result 0.
    if (length <= 0) {
        value.empty();
        return 0;
    }
    if (value.setBuffer(tlv, length) != 0) return fail("this", code, "The memory allocation is failed.", {file, line});
    return 0;
}

int SETKeyRecord::wrapValue(const char* file, int line, B514Q::ByteString& value, B514Q::ByteString& out,
                            const char* label, int code) {
    ASN1Sequence wrapper;
    wrapper.setValue(value);
    // Replacing the sequence's own tag with a constructed [0] gives the same bytes as an EXPLICIT
    // [0] around the value: 04 01 05 becomes A0 03 04 01 05.
    wrapper.setImplicit(0, 0x80);
    out = wrapper.toASN1Object();
    if (wrapper.getErrorCode() != 0) {
        out.empty();
        return fail(label, code, wrapper.getErrorInfo(), {file, line});
    }
    return 0;
}
