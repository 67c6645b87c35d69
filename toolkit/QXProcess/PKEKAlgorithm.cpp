/*
 * Wraps and unwraps content-encryption keys by encrypting twice in CBC mode under one KEK, with
 * the octets reversed in between. Each wrap method prepares its block and appends a checksum from
 * keyChecksum, then encryptTwice does the part both share; the unwraps run decryptTwice first and
 * then check what comes out. Random draws and cipher calls go through random and cbc, which use
 * the test hooks when these are set. m_bsKEK is the shared state: a wrap fills it when empty, and
 * the same value is needed again to unwrap.
 */
#include "PKEKAlgorithm.h"

#include "QXEncrypt.h"
#include "QXHash.h"
#include "QXRandom.h"

namespace {

// The fixed IV of the second encryption of both wraps.
const char kWrapIV[] = "4ADDA22C79E82105";

const int kTripleDES = 3011;
const int kRC2 = 3050;
const int kSHA1 = 1011;
const int kSHA1Random = 2020;
const int kModeCBC = 4;
const int kNoPadding = 0;

const long kTripleDESKeyLength = 24;
// The sum of 8 octets IV, 24 octets key and 8 octets checksum.
const long kTripleDESWrapLength = 40;
const long kBlock = 8;

// The 16 hex digits become the 8 octets of one cipher block.
B514Q::ByteString fixedIV() {
    B514Q::ByteString hex(kWrapIV);
    return hex.str2bin();
}

// The octets in reverse order.
B514Q::ByteString reversed(B514Q::ByteString& in) {
    // The length is set before the copy because the octets are written straight into the buffer,
    // not appended.
    B514Q::ByteString out;
    const long n = in.getLength();
    out.setBuffSize(n);
    out.setLength(n);
    const unsigned char* src = in.getBuffer();
    unsigned char* dst = out.getBuffer();
    for (long i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
    return out;
}

// Counts the one bits: 0x07 has three and gives true, 0x03 has two and gives false.
bool hasOddParity(unsigned char c) {
    int ones = 0;
    for (int b = 0; b < 8; ++b) ones += (c >> b) & 1;
    return (ones & 1) == 1;
}

}  // namespace

PKEKAlgorithm::PKEKAlgorithm()
    : m_pRandomSource(nullptr), m_pRandomContext(nullptr), m_pCbcCipher(nullptr), m_pCbcContext(nullptr) {
    m_pszClassName = "PKEKAlgorithm";
}

PKEKAlgorithm::~PKEKAlgorithm() {}

// Setting an empty value makes the next wrap draw a new KEK.
void PKEKAlgorithm::setKeyEncryptionKey(B514Q::ByteString& bsKEK) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKeyEncryptionKey", kLastEntered);
    m_bsKEK = bsKEK;
}

void PKEKAlgorithm::setRandomSourceForTest(RandomSource source, void* context) {
    m_pRandomSource = source;
    m_pRandomContext = context;
}

void PKEKAlgorithm::setCbcCipherForTest(CbcCipher cipher, void* context) {
    m_pCbcCipher = cipher;
    m_pCbcContext = context;
}

int PKEKAlgorithm::random(int length, B514Q::ByteString* pOut, B514Q::ByteString* pInner) {
    if (m_pRandomSource) {
        // The length is checked as well, because a short draw would shift each octet that follows
        // the IV or padding.
        if (m_pRandomSource(m_pRandomContext, length, pOut) != 0 || pOut->getLength() != length) {
            *pInner = "The random source failed.";
            return 1;
        }
        return 0;
    }
    QXRandom rand;
    if (rand.GenerateRandom(kSHA1Random, length, pOut) != 0) {
        *pInner = rand.getErrorInfo();
        return 1;
    }
    return 0;
}

// Runs under m_bsKEK without padding in both directions, so the input must be a multiple of 8
// octets. The callers ensure this by their length checks or by padding beforehand.
int PKEKAlgorithm::cbc(bool encrypt, int nAlgorithm, B514Q::ByteString& iv, B514Q::ByteString& in,
                       B514Q::ByteString* pOut, B514Q::ByteString* pInner) {
    if (m_pCbcCipher) {
        if (m_pCbcCipher(m_pCbcContext, encrypt, nAlgorithm, m_bsKEK, iv, in, pOut) != 0) {
            *pInner = "The cipher failed.";
            return 1;
        }
        return 0;
    }
    QXEncrypt cipher;
    const int rc = encrypt ? cipher.EncryptData(nAlgorithm, kModeCBC, m_bsKEK, iv, in, pOut, kNoPadding)
                           : cipher.DecryptData(nAlgorithm, kModeCBC, m_bsKEK, iv, in, pOut, kNoPadding);
    if (rc != 0) {
        *pInner = cipher.getErrorInfo();
        return 1;
    }
    return 0;
}

int PKEKAlgorithm::keyChecksum(B514Q::ByteString& data, B514Q::ByteString* pIcv, B514Q::ByteString* pInner) {
    QXHash hash;
    B514Q::ByteString digest;
    // SHA-1 yields 20 octets, of which the first 8 serve as the checksum; a shorter digest is
    // treated as a failure.
    if (hash.DigestData(kSHA1, data, &digest, 1) != 0 || digest.getLength() < kBlock) {
        *pInner = hash.getErrorInfo();
        return 1;
    }
    *pIcv = digest.getSub(0, kBlock);
    return 0;
}

// Traced for triple DES: a 32-octet block encrypts to 32 octets, the random IV in front makes 40,
// and these are reversed and encrypted again to 40. The IV travels inside the result, so the
// unwrap needs nothing but the KEK.
int PKEKAlgorithm::encryptTwice(int nAlgorithm, B514Q::ByteString& block, B514Q::ByteString* pOut) {
    B514Q::ByteString inner, iv, temp1;
    if (random(static_cast<int>(kBlock), &iv, &inner) != 0 || cbc(true, nAlgorithm, iv, block, &temp1, &inner) != 0) {
        return fail("encrypt", 3, inner);
    }
    B514Q::ByteString temp2 = iv;
    temp2 += temp1;
    B514Q::ByteString temp3 = reversed(temp2);
    B514Q::ByteString wrapIV = fixedIV(), wrapped;
    if (cbc(true, nAlgorithm, wrapIV, temp3, &wrapped, &inner) != 0) return fail("encrypt", 4, inner);
    if (pOut) pOut->swap(wrapped);
    return 0;
}

// Undoes encryptTwice backwards: after the fixed-IV decryption and the reversal, the first 8
// octets are the random IV and the rest is the inner ciphertext. From 40 octets that leaves 8 and
// 32. Callers must have checked the length, since the split assumes at least one block behind the
// IV.
int PKEKAlgorithm::decryptTwice(int nAlgorithm, B514Q::ByteString& wrapped, B514Q::ByteString* pBlock,
                                int secondCheck, const char* secondMessage) {
    B514Q::ByteString inner, wrapIV = fixedIV(), temp3;
    if (cbc(false, nAlgorithm, wrapIV, wrapped, &temp3, &inner) != 0) return fail("decrypt", 2, inner);
    B514Q::ByteString temp2 = reversed(temp3);
    B514Q::ByteString iv = temp2.getSub(0, kBlock);
    B514Q::ByteString temp1 = temp2.getSub(kBlock, temp2.getLength() - kBlock);
    if (cbc(false, nAlgorithm, iv, temp1, pBlock, &inner) != 0 || pBlock->getLength() != temp1.getLength()) {
        return fail("decrypt", secondCheck, secondMessage ? B514Q::ByteString(secondMessage) : inner);
    }
    return 0;
}

void PKEKAlgorithm::setOddParity(B514Q::ByteString& bsKey, B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOddParity", kLastEntered);
    if (!pOut) return;
    const long n = bsKey.getLength() < kTripleDESKeyLength ? bsKey.getLength() : kTripleDESKeyLength;
    for (long i = 0; i < n; ++i) {
        unsigned char c = bsKey.getBuffer()[i];
        // Bit 0 makes the count of ones odd.
        c = static_cast<unsigned char>(c & 0xFE);
        // Bit 0 was cleared first, so its old value does not count: 0x06 has two ones and becomes
        // 0x07, while 0x03 is reduced to 0x02 and stays there.
        if (!hasOddParity(c)) c |= 0x01;
        *pOut += static_cast<char>(c);
    }
}

// Looks at no more octets than the key has, so a short key is judged on those alone and an empty
// one returns 0.
int PKEKAlgorithm::checkOddParity(B514Q::ByteString& bsKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "checkOddParity", kLastEntered);
    const long n = bsKey.getLength() < kTripleDESKeyLength ? bsKey.getLength() : kTripleDESKeyLength;
    for (long i = 0; i < n; ++i)
        if (!hasOddParity(bsKey.getBuffer()[i])) return 1;
    return 0;
}

int PKEKAlgorithm::wrapTripleDESKey(B514Q::ByteString& bsTBEKey, B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "wrapTripleDESKey", kLastEntered);
    B514Q::ByteString inner;
    // The KEK is drawn before the length of the key is examined, so after a refused key the new
    // KEK stays in m_bsKEK and the next wrap uses it.
    if (m_bsKEK.isEmpty() && random(static_cast<int>(kTripleDESKeyLength), &m_bsKEK, &inner) != 0) {
        return fail("m_bsKEK", 3, inner);
    }
    if (bsTBEKey.getLength() != kTripleDESKeyLength) return fail("bsTBEKey", 1, "bsTBEKey is not 24.");
    B514Q::ByteString cek;
    // Works on a copy and takes the checksum after the parity is set, because the unwrap checks
    // both on the same octets. The unwrapped key can therefore differ from bsTBEKey in the lowest
    // bit of an octet.
    setOddParity(bsTBEKey, &cek);
    B514Q::ByteString icv;
    if (keyChecksum(cek, &icv, &inner) != 0) return fail("hash.DigestData()", 2, inner);
    B514Q::ByteString cekIcv = cek;
    cekIcv += icv;
    return encryptTwice(kTripleDES, cekIcv, pOut);
}

int PKEKAlgorithm::unwrapTripleDESKey(B514Q::ByteString& bsTBDKey, B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "unwrapTripleDESKey", kLastEntered);
    if (bsTBDKey.getLength() != kTripleDESWrapLength) return fail("bsTBDKey", 1, "Encrypted Key length is not 40.");
    B514Q::ByteString inner, cekIcv;
    const int rc = decryptTwice(kTripleDES, bsTBDKey, &cekIcv, 2, nullptr);
    if (rc != 0) return rc;
    B514Q::ByteString cek = cekIcv.getSub(0, kTripleDESKeyLength);
    B514Q::ByteString icv = cekIcv.getSub(kTripleDESKeyLength, kBlock);
    B514Q::ByteString expected;
    if (keyChecksum(cek, &expected, &inner) != 0) return fail("hash.DigestData()", 3, inner);
    // A wrong KEK or altered input normally shows up here, before the parity is looked at.
    if (expected != icv) return fail("bsIcv", 4, "Checksum is different.");
    if (checkOddParity(cek) != 0) return fail("bsCek", 5, "Odd parity is incorrect.");
    if (pOut) pOut->swap(cek);
    return 0;
}

int PKEKAlgorithm::wrapRC2Key(B514Q::ByteString& bsTBEKey, int nAlgorithm, B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "wrapRC2Key", kLastEntered);
    B514Q::ByteString inner;
    if (m_bsKEK.isEmpty()) {
        // The size of a drawn KEK is fixed at 5 octets for RC2 only, so other algorithms need a
        // KEK set beforehand; with one set, nAlgorithm goes to the cipher as given.
        if (nAlgorithm != kRC2) {
            B514Q::ByteString msg;
            msg.format2K("The algorithm(%d) is not supported.", nAlgorithm);
            return fail("nAlgorithm", 1, msg);
        }
        if (random(5, &m_bsKEK, &inner) != 0) return fail("m_bsKEK", 3, inner);
    }
    B514Q::ByteString lcekpad;
    // One octet holds the length, so the caller must keep the key within 255 octets.
    lcekpad += static_cast<char>(bsTBEKey.getLength() & 0xFF);
    lcekpad += bsTBEKey;
    // A 16-octet key makes 17 with its length octet, so rest is 1 and 7 random octets fill it to
    // 24. With the checksum that is 32, and the finished wrap has 40.
    const long rest = lcekpad.getLength() % kBlock;
    if (rest != 0) {
        B514Q::ByteString pad;
        if (random(static_cast<int>(kBlock - rest), &pad, &inner) != 0) return fail("encrypt", 3, inner);
        lcekpad += pad;
    }
    B514Q::ByteString icv;
    // The checksum covers the length octet and the padding too, not just the key.
    if (keyChecksum(lcekpad, &icv, &inner) != 0) return fail("hash.DigestData()", 2, inner);
    B514Q::ByteString wkcks = lcekpad;
    wkcks += icv;
    return encryptTwice(nAlgorithm, wkcks, pOut);
}

int PKEKAlgorithm::unwrapRC2Key(B514Q::ByteString& bsTBDKey, int nAlgorithm, B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "unwrapRC2Key", kLastEntered);
    if (bsTBDKey.getLength() % kBlock != 0) {
        return fail("bsTBDKey", 1, "Wrapped content-encryption key is not multiple of 8 octets.");
    }
    // The IV and at least one block behind it.
    if (bsTBDKey.getLength() < 2 * kBlock) {
        return fail("bsTBDKey", 7, "Wrapped content-encryption key is shorter than 16 octets.");
    }
    B514Q::ByteString inner, wkcks;
    const int rc = decryptTwice(nAlgorithm, bsTBDKey, &wkcks, 3, "Data decryption failed.");
    if (rc != 0) return rc;
    B514Q::ByteString lcekpad = wkcks.getSub(0, wkcks.getLength() - kBlock);
    B514Q::ByteString icv = wkcks.getSub(wkcks.getLength() - kBlock, kBlock);
    B514Q::ByteString expected;
    if (keyChecksum(lcekpad, &expected, &inner) != 0) return fail("hash.DigestData()", 4, inner);
    if (expected != icv) return fail("ICV", 5, "Checksum is different.");
    // Octets left behind the length octet. A 16-octet input leaves lcekpad empty, so available is
    // -1 and the read of octet 0 is skipped. A 40-octet input gives 23; with a length of 16 the
    // padding is 7 and passes.
    const long available = lcekpad.getLength() - 1;
    const long length = available >= 0 ? lcekpad.getBuffer()[0] : -1;
    if (length < 0 || length > available) return fail("bsLeckpad", 8, "LENGTH does not fit into LCEKPAD.");
    // Padding only fills up the last block, so 8 or more octets cannot come from wrapRC2Key.
    if (available - length > 7) return fail("bsLeckpad", 6, "PAD length is more than 7.");
    B514Q::ByteString cek = lcekpad.getSub(1, length);
    if (pOut) pOut->swap(cek);
    return 0;
}
