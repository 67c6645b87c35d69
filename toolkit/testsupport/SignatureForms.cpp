#include "SignatureForms.h"

namespace qxtest {

namespace {

SigBytes operator+(SigBytes a, const SigBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

SigBytes minimalLength(size_t n) {
    if (n < 0x80) return {(uint8_t)n};
    SigBytes v;
    for (size_t m = n; m; m >>= 8) v.insert(v.begin(), (uint8_t)m);
    v.insert(v.begin(), (uint8_t)(0x80 | v.size()));
    return v;
}

// The same length with one octet more than it needs.
SigBytes longLength(size_t n) {
    SigBytes v = minimalLength(n);
    if (v[0] < 0x80) return {0x81, (uint8_t)n};
    v.insert(v.begin() + 1, 0x00);
    v[0] = (uint8_t)(v[0] + 1);
    return v;
}

// Four length octets, the leading ones zero.
SigBytes paddedLength(size_t n) { return {0x84, 0x00, 0x00, (uint8_t)(n >> 8), (uint8_t)n}; }

SigBytes withHeader(const SigBytes& id, const SigBytes& len, const SigBytes& content) { return id + len + content; }

SigBytes stripZeros(SigBytes v) {
    while (!v.empty() && v[0] == 0) v.erase(v.begin());
    return v;
}

struct Element {
    uint8_t id;
    SigBytes content;
    SigBytes der() const { return derElement(id, content); }
};

// Variants of SEQUENCE { a, b } common to both signature values; "First" and
// "Second" name the element changed.
std::vector<SignatureForm> sequenceVariants(const Element& a, const Element& b) {
    const SigBytes body = a.der() + b.der();
    const SigBytes der = derElement(0x30, body);
    auto seq = [](const SigBytes& inner) { return derElement(0x30, inner); };
    std::vector<SignatureForm> v = {
        {"SequenceLongLength", withHeader({0x30}, longLength(body.size()), body)},
        {"SequencePaddedLength", withHeader({0x30}, paddedLength(body.size()), body)},
        {"SequenceIndefinite", withHeader({0x30}, {0x80}, body + SigBytes{0x00, 0x00})},
        {"SequenceHighTag", withHeader({0x3F, 0x10}, minimalLength(body.size()), body)},
        {"SequencePrimitive", derElement(0x10, body)},
        {"SequenceContextClass", derElement(0xB0, body)},
        {"SequenceApplicationClass", derElement(0x70, body)},
        {"TrailingZeroOctet", der + SigBytes{0x00}},
        {"TrailingElement", der + derElement(0x02, {0x00})},
        {"ThirdElement", seq(body + derElement(0x02, {0x01}))},
        {"SecondMissing", seq(a.der())},
        {"FirstLongLength", seq(withHeader({a.id}, longLength(a.content.size()), a.content) + b.der())},
        {"FirstPaddedLength", seq(withHeader({a.id}, paddedLength(a.content.size()), a.content) + b.der())},
        {"FirstHighTag", seq(withHeader({(uint8_t)(a.id | 0x1F), a.id}, minimalLength(a.content.size()), a.content) +
                             b.der())},
        {"FirstConstructed", seq(derElement((uint8_t)(a.id | 0x20), a.der()) + b.der())},
        {"FirstIndefinite", seq(withHeader({(uint8_t)(a.id | 0x20)}, {0x80}, a.der() + SigBytes{0x00, 0x00}) +
                                b.der())},
        {"SecondLongLength", seq(a.der() + withHeader({b.id}, longLength(b.content.size()), b.content))},
        {"SecondPaddedLength", seq(a.der() + withHeader({b.id}, paddedLength(b.content.size()), b.content))},
        {"SecondHighTag", seq(a.der() + withHeader({(uint8_t)(b.id | 0x1F), b.id}, minimalLength(b.content.size()),
                                                   b.content))},
        {"SecondConstructed", seq(a.der() + derElement((uint8_t)(b.id | 0x20), b.der()))},
        {"SecondSameContentConstructed", seq(a.der() + derElement((uint8_t)(b.id | 0x20), b.content))},
        {"SecondContextClass", seq(a.der() + derElement((uint8_t)(b.id | 0x80), b.content))},
        {"SecondRedundantZero", seq(a.der() + derElement(b.id, SigBytes{0x00} + b.content))},
        {"SecondEmpty", seq(a.der() + derElement(b.id, {}))},
    };
    return v;
}

}  // namespace

SigBytes derElement(uint8_t id, const SigBytes& content) { return SigBytes{id} + minimalLength(content.size()) + content; }

SigBytes derIntegerContent(const SigBytes& magnitude) {
    SigBytes v = stripZeros(magnitude);
    if (v.empty() || (v[0] & 0x80)) v.insert(v.begin(), 0x00);
    return v;
}

SigBytes derNegativeIntegerContent(const SigBytes& magnitude) {
    // Two's complement of the magnitude with a sign octet, then the redundant
    // leading FF octets dropped.
    SigBytes v = SigBytes{0x00} + stripZeros(magnitude);
    for (auto& b : v) b = (uint8_t)~b;
    for (size_t i = v.size(); i-- > 0;) {
        if (++v[i] != 0) break;
    }
    while (v.size() > 1 && v[0] == 0xFF && (v[1] & 0x80)) v.erase(v.begin());
    return v;
}

SigBytes ecdsaSignatureDer(const SigBytes& r, const SigBytes& s) {
    return derElement(0x30, derElement(0x02, derIntegerContent(r)) + derElement(0x02, derIntegerContent(s)));
}

SigBytes kcdsaSignatureDer(const SigBytes& r, const SigBytes& s) {
    return derElement(0x30, derElement(0x03, SigBytes{0x00} + r) + derElement(0x02, derIntegerContent(s)));
}

std::vector<SignatureForm> ecdsaSignatureVariants(const SigBytes& r, const SigBytes& s) {
    const Element a{0x02, derIntegerContent(r)}, b{0x02, derIntegerContent(s)};
    auto v = sequenceVariants(a, b);
    auto seq = [](const SigBytes& inner) { return derElement(0x30, inner); };
    v.push_back({"FirstRedundantZero", seq(derElement(0x02, SigBytes{0x00} + a.content) + b.der())});
    v.push_back({"FirstNegative", seq(derElement(0x02, derNegativeIntegerContent(r)) + b.der())});
    v.push_back({"SecondNegative", seq(a.der() + derElement(0x02, derNegativeIntegerContent(s)))});
    v.push_back({"FirstSignOctetOnly", seq(derElement(0x02, SigBytes{0xFF} + derNegativeIntegerContent(r)) + b.der())});
    v.push_back({"FirstAsOctetString", seq(derElement(0x04, a.content) + b.der())});
    return v;
}

std::vector<SignatureForm> kcdsaSignatureVariants(const SigBytes& r, const SigBytes& s) {
    const Element a{0x03, SigBytes{0x00} + r}, b{0x02, derIntegerContent(s)};
    auto v = sequenceVariants(a, b);
    auto seq = [](const SigBytes& inner) { return derElement(0x30, inner); };
    v.push_back({"SecondNegative", seq(a.der() + derElement(0x02, derNegativeIntegerContent(s)))});
    SigBytes unused = SigBytes{0x01} + r;
    unused.back() &= 0xFE;
    v.push_back({"FirstUnusedBits", seq(derElement(0x03, unused) + b.der())});
    v.push_back({"FirstNoOctets", seq(derElement(0x03, {0x00}) + b.der())});
    v.push_back({"FirstNoUnusedBitsOctet", seq(derElement(0x03, {}) + b.der())});
    return v;
}

}  // namespace qxtest
