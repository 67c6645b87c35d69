// Base of the key-container records (RSA, DSA and KCDSA keys, PKCS#5, #8
// and #12 records): SETCodeBase plus the steps their INTEGER getters share,
// and the bound on iteration counts read from outside.
#pragma once
#include "ASN1Integer.h"
#include "SETCodeBase.h"

class RAlgorithmIdentifier;

class SETKeyRecord : public SETCodeBase {
public:
    // Largest iteration count a decoded PBE, PBKDF2 or MAC structure may
    // carry; below 1 or above this, the decode fails.
    static const long kMaxIterationCount = 10000000L;

protected:
    SETKeyRecord() {}
    ~SETKeyRecord() override {}

    // The INTEGER octets of `member` (one leading 00/FF octet dropped when the
    // content is longer than one octet) into the output byte string. With
    // `clear` the error code is set to 0 first. A negative value (first
    // content octet with its high bit set) also sets code 1 and writes an
    // entry with `label` and `negative` as message, or the member's own chain
    // when `negative` is null.
    B514Q::ByteString& integerOctets(const char* file, int line, const char* func, ASN1Integer& member,
                                     const char* label, const char* negative, bool clear);

    // The value of a small INTEGER. Sets the error code to 0; a value that
    // does not fit in 32 bits gives -1, error code 1 and an entry with `label`
    // (the octets stay available through the octet getter or the member).
    long integerValue(const char* file, int line, const char* func, ASN1Integer& member, const char* label);

    // True when the count lies in 1 .. kMaxIterationCount.
    static bool iterationCountInRange(ASN1Integer& count);

    // Bit length of the magnitude held in an INTEGER's content (leading zero
    // octets and bits not counted).
    static int magnitudeBits(ASN1Integer& value);

    // The default-aware algorithm setters of the RSA parameter records:
    // nothing is stored when the argument is the PKCS#1 default.
    // Hash: SHA-1 is the default; else the member is set, tagged [0] EXPLICIT.
    int setHashIfNotDefault(const char* file, int line, const char* func, RAlgorithmIdentifier* arg,
                            RAlgorithmIdentifier& member, const char* label, unsigned char* mask,
                            unsigned char bit);
    // Mask generation: MGF1 over SHA-1 is the default; the parameters must be
    // an algorithm identifier; else the member is set, tagged [1] EXPLICIT.
    int setMaskGenIfNotDefault(const char* file, int line, const char* func, RAlgorithmIdentifier* arg,
                               RAlgorithmIdentifier& member, const char* label, unsigned char* mask,
                               unsigned char bit);

    // The key forms' parameter view, SEQUENCE { p, q, g }: reading one
    // (`exactlyThree` refuses other counts with code 2) into the three
    // members, which change only when all three decode; writing one, with
    // the codes of the failing member (or all `failCode` when not 0).
    int readParameterView(const char* file, int line, B514Q::ByteString& view, bool exactlyThree, ASN1Integer& p,
                          ASN1Integer& q, ASN1Integer& g);
    B514Q::ByteString& writeParameterView(const char* file, int line, ASN1Integer& p, ASN1Integer& q,
                                          ASN1Integer& g, int failCode);
    // The key view: the DER of one INTEGER; code 1 with `label` on failure.
    B514Q::ByteString& writeKeyView(const char* file, int line, ASN1Integer& key, const char* label);
    int readKeyView(const char* file, int line, B514Q::ByteString& view, ASN1Integer& key, const char* label,
                    int failCode);

    // The value inside a bag's [0] EXPLICIT wrapper (the component `tlv`):
    // the identifier and length octets are skipped and the rest copied; the
    // end-of-contents octets of an indefinite-length wrapper are dropped.
    // `code` with the label "this" when the wrapper cannot be removed.
    int takeWrappedValue(const char* file, int line, unsigned char* tlv, int length, B514Q::ByteString& value,
                         int code);
    // The value bytes, unchecked, inside a constructed [0]; `code` with
    // `label` when that fails (the output is then empty).
    int wrapValue(const char* file, int line, B514Q::ByteString& value, B514Q::ByteString& out, const char* label,
                  int code);
};

// Octets of an INTEGER member; the member's name is the entry's label.
#define QX_INT_OCTETS(func, member, negative, clear) \
    integerOctets(__FILE__, __LINE__, (func), member, #member, (negative), (clear))
// Value of a small INTEGER member.
#define QX_INT_VALUE(func, member) integerValue(__FILE__, __LINE__, (func), member, #member)
