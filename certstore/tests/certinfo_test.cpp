// The list record: its layout (the dialogs and the process library build
// against the same one), and the list operations over records filled from
// certificates and keys that openssl made (tests/data/make_certs.sh).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CertListRecords.h"
#include "LoadDISK.h"

namespace {

// Field sizes of tagCERTINFO in order; every offset is the sum of the sizes
// before it (the record has no gaps).
constexpr size_t kSizes[] = {
    4,    4096, 4096, 4096, 4096, 4,    4,    4,    4,    4096, 4096, 4,    4,    1024, 2048, 1024, 1024, 1024,
    2048, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 260,  260,  260,  260,  1024, 1024, 1024,
    1024, 1024, 4,    1024, 1024, 1024, 1024, 4,    4,    4,    4,    4,    260,  260,  2048, 2048};
// The table and the PIN list below must stay in step; a size added or dropped here stops the build
// before the offsets are compared.
static_assert(sizeof kSizes / sizeof kSizes[0] == 52, "52 fields");

// Adds up the sizes of the first `field` entries, so the argument is a count of preceding fields:
// offsetOf(0) is 0 and offsetOf(2) is 4 + 4096 = 4100. offsetOf(52) is the length of the whole
// record, 57932 bytes.
constexpr size_t offsetOf(size_t field) {
    size_t at = 0;
    for (size_t i = 0; i < field; ++i) at += kSizes[i];
    return at;
}

// n counts from 1 while kSizes counts from 0. PIN(3, bySignPriKey) therefore demands offset
// offsetOf(2) = 4100 and size kSizes[2] = 4096. Two fields of equal size that swap places are
// caught as well, since the offset is tied to the name.
#define PIN(n, f)                                                       \
    static_assert(offsetof(tagCERTINFO, f) == offsetOf(n - 1), #f);     \
    static_assert(sizeof(tagCERTINFO::f) == kSizes[n - 1], #f " size")
// These checks run at compile time. A field inserted in the middle shifts the offsets after it, so
// the first PIN that fails points to where the layout changed.
PIN(1, nPKIType);
PIN(2, bySignCert);
PIN(3, bySignPriKey);
PIN(4, byKmCert);
PIN(5, byKmPriKey);
PIN(6, nSignCertLen);
PIN(7, nSignPriKeyLen);
PIN(8, nKmCertLen);
PIN(9, nKmPriKeyLen);
PIN(10, byEncSignPriKey);
PIN(11, byEncKmPriKey);
PIN(12, nEncSignPriKeyLen);
PIN(13, nEncKmPriKeyLen);
PIN(14, szVersion);
PIN(15, szSerialNumber);
PIN(16, szSignatureAlgorithm);
PIN(17, szSubjectDN);
PIN(18, szUID);
PIN(19, szPublicKey);
PIN(20, szPublicKeyAlgorithm);
PIN(21, szPublicKeyLength);
PIN(22, szKeyUsage);
PIN(23, szCRLDP);
PIN(24, szCertPolicy);
PIN(25, szPolicyID);
PIN(26, szIssuerDN);
PIN(27, szIssuerName);
PIN(28, szIssuerCN);
PIN(29, szPolicyName);
PIN(30, szSignCertPath);
PIN(31, szSignPriKeyPath);
PIN(32, szKmCertPath);
PIN(33, szKmPriKeyPath);
PIN(34, szValidFrom);
PIN(35, szValidTo);
PIN(36, szValidFromDate);
PIN(37, szValidToDate);
PIN(38, byRandom);
PIN(39, nRandomLen);
PIN(40, szSubjectAltName);
PIN(41, szAuthKeyID);
PIN(42, szSubjectKeyID);
PIN(43, szAIA);
PIN(44, nCertStatus);
PIN(45, nValidityState);
PIN(46, nRemainDays);
PIN(47, nExpired);
PIN(48, nMediaType);
PIN(49, szMediumText1);
PIN(50, szMediumText2);
PIN(51, szMediumText3);
PIN(52, szPassword);
#undef PIN
// Equal totals rule out padding after the last field. The tests below rely on this when they
// compare whole records with memcmp, because padding bytes could differ between equal records.
static_assert(sizeof(tagCERTINFO) == offsetOf(52), "no gap and no tail");

// The offsets are written as running sums, so each one also fixes the width of what lies before
// it: the policy text takes 2048 bytes, the three filters 1024 each and szLoadOType 260, which
// puts bHideExpired at 5388 and bDriveFlag at 5389.
static_assert(offsetof(tagLOADCERTOPT, szPolicyOIDs) == 8, "");
static_assert(offsetof(tagLOADCERTOPT, szSerialFilter) == 8 + 2048, "");
static_assert(offsetof(tagLOADCERTOPT, szExtraFilter) == 8 + 2048 + 1024, "");
static_assert(offsetof(tagLOADCERTOPT, szSubjectDNFilter) == 8 + 2048 + 2048, "");
static_assert(offsetof(tagLOADCERTOPT, szLoadOType) == 8 + 2048 + 3072, "");
static_assert(offsetof(tagLOADCERTOPT, bHideExpired) == 8 + 2048 + 3072 + 260, "");
static_assert(offsetof(tagLOADCERTOPT, bDriveFlag) == 8 + 2048 + 3072 + 261, "");
// A 4-byte head is followed by three 260-byte texts: 4, 264, 524, and 784 as the total.
static_assert(offsetof(tagDRIVEINFO, szMountPath) == 4 && offsetof(tagDRIVEINFO, szDriveName) == 264 &&
                  offsetof(tagDRIVEINFO, szDisplayName) == 524 && sizeof(tagDRIVEINFO) == 784,
              "");
static_assert(offsetof(tagPOLICYID, szName) == 30 && sizeof(tagPOLICYID) == 90, "");
static_assert(sizeof(tagSETOID) == 40 && sizeof(tagEXPFILELIST) == 260, "");
static_assert(offsetof(Calc, nMonth) == 4 && offsetof(Calc, nDay) == 8, "");

// A missing fixture is reported with EXPECT, since ASSERT cannot be used in a function that
// returns a value. The caller then goes on with an empty vector.
std::vector<unsigned char> readFixture(const char* name) {
    std::ifstream in(std::string(QX_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies without looking at the width of dst, so the source must fit the field; the byte fields
// filled through it hold 4096 bytes.
void put(unsigned char* dst, int& len, const std::vector<unsigned char>& src) {
    std::memcpy(dst, src.data(), src.size());
    len = static_cast<int>(src.size());
}

// N is deduced from the destination array, so the limit follows the field by itself. snprintf cuts
// at N - 1 characters and writes the terminator.
template <size_t N>
void putText(char (&dst)[N], const std::string& s) {
    std::snprintf(dst, N, "%s", s.c_str());
}

// The parentheses value-initialise the record, which zeroes a plain struct; the tests use the
// result as the picture of an empty entry. At nearly 58 KB a record is better kept on the heap
// than on the stack.
std::unique_ptr<tagCERTINFO> freshRecord() {
    std::unique_ptr<tagCERTINFO> r(new tagCERTINFO());
    return r;
}

// A record as the loader fills it from a store entry with both pairs.
std::unique_ptr<tagCERTINFO> filledRecord() {
    auto r = freshRecord();
    r->nPKIType = CERTLIST_PKI_NPKI;
    put(r->bySignCert, r->nSignCertLen, readFixture("signCert.der"));
    // The key files go into the encrypted fields. The plain key fields and their lengths stay
    // zero, as no password has been used yet.
    put(r->byEncSignPriKey, r->nEncSignPriKeyLen, readFixture("signPri.key"));
    put(r->byKmCert, r->nKmCertLen, readFixture("kmCert.der"));
    put(r->byEncKmPriKey, r->nEncKmPriKeyLen, readFixture("kmPri.key"));
    putText(r->szSubjectDN, "cn=Hong Gildong()0011042020061612345678,ou=KFB,ou=personal4IB,o=yessign,c=KR");
    putText(r->szSignCertPath, "/home/u/NPKI/yessign/USER/cn=x/signCert.der");
    putText(r->szSignPriKeyPath, "/home/u/NPKI/yessign/USER/cn=x/signPri.key");
    putText(r->szKmCertPath, "/home/u/NPKI/yessign/USER/cn=x/kmCert.der");
    putText(r->szKmPriKeyPath, "/home/u/NPKI/yessign/USER/cn=x/kmPri.key");
    // Nonzero values, so that a copy which leaves out one of these numbers differs from its source
    // in memcmp.
    r->nValidityState = 4;
    r->nRemainDays = 12;
    r->nMediaType = CERTLIST_MEDIA_HOME;
    return r;
}

TEST(CertList, CopyKeepsEveryFieldOfARealPair) {
    CLoadDISK disk;
    ASSERT_TRUE(disk.AllocCertList(3));
    auto src = filledRecord();
    // The middle of three entries is the target, so a write that runs over either end would show
    // in a neighbour.
    disk.CopyCertInfo(1, src.get());
    EXPECT_EQ(std::memcmp(&disk.m_pCertList[1], src.get(), sizeof(tagCERTINFO)), 0);
    const tagCERTINFO& got = disk.m_pCertList[1];
    // Compared with the file again, which also rules out that source and copy agree merely because
    // both are empty.
    std::vector<unsigned char> cert = readFixture("signCert.der");
    ASSERT_EQ(got.nSignCertLen, static_cast<int>(cert.size()));
    EXPECT_EQ(std::memcmp(got.bySignCert, cert.data(), cert.size()), 0);
    // the neighbours stay empty
    auto zero = freshRecord();
    EXPECT_EQ(std::memcmp(&disk.m_pCertList[0], zero.get(), sizeof(tagCERTINFO)), 0);
    EXPECT_EQ(std::memcmp(&disk.m_pCertList[2], zero.get(), sizeof(tagCERTINFO)), 0);
}

TEST(CertList, EntryWithoutKeyManagementPairStaysEmptyThere) {
    CLoadDISK disk;
    ASSERT_TRUE(disk.AllocCertList(1));
    auto full = filledRecord();
    // Leaves a full key-management pair in the slot, so the second copy has something stale to
    // remove.
    disk.CopyCertInfo(0, full.get());  // an earlier entry at the same place
    auto src = filledRecord();
    src->nKmCertLen = 0;
    src->nEncKmPriKeyLen = 0;
    // Lengths, bytes and paths are emptied together; what is found in the slot afterwards could
    // then come just from the earlier entry.
    std::memset(src->byKmCert, 0, sizeof src->byKmCert);
    std::memset(src->byEncKmPriKey, 0, sizeof src->byEncKmPriKey);
    src->szKmCertPath[0] = 0;
    src->szKmPriKeyPath[0] = 0;
    disk.CopyCertInfo(0, src.get());
    const tagCERTINFO& got = disk.m_pCertList[0];
    EXPECT_EQ(got.nKmCertLen, 0);
    EXPECT_EQ(got.nKmPriKeyLen, 0);
    EXPECT_EQ(got.nEncKmPriKeyLen, 0);
    EXPECT_EQ(got.byKmCert[0], 0);
    EXPECT_EQ(got.byEncKmPriKey[0], 0);
    EXPECT_STREQ(got.szKmCertPath, "");
    EXPECT_STREQ(got.szKmPriKeyPath, "");
    // The signing pair of the same record must still arrive, so an entry that was merely wiped
    // does not pass.
    EXPECT_GT(got.nSignCertLen, 0);
}

TEST(CertList, FullLengthTextsAreCopiedWholeAndUnterminatedOnesCut) {
    CLoadDISK disk;
    ASSERT_TRUE(disk.AllocCertList(1));
    auto src = freshRecord();
    // 1023 characters are the longest text a 1024-byte field can hold; the zero left by
    // freshRecord ends it. The serial number does the same with 2047 of 2048.
    std::memset(src->szSubjectDN, 'a', 1023);
    std::memset(src->szSerialNumber, '7', 2047);
    std::memset(src->szPassword, 'p', sizeof src->szPassword);  // no terminator
    std::memset(src->szSignCertPath, 's', sizeof src->szSignCertPath);
    disk.CopyCertInfo(0, src.get());
    const tagCERTINFO& got = disk.m_pCertList[0];
    // strnlen is bounded by the field, so a copy without a terminator gives the full width and
    // fails here instead of being read past its end.
    EXPECT_EQ(strnlen(got.szSubjectDN, sizeof got.szSubjectDN), 1023u);
    EXPECT_EQ(strnlen(got.szSerialNumber, sizeof got.szSerialNumber), 2047u);
    // The source fills its 2048 bytes without a terminator, so 2047 characters must remain; the
    // 260-byte path below is cut to 259 in the same way.
    EXPECT_EQ(strnlen(got.szPassword, sizeof got.szPassword), sizeof got.szPassword - 1);
    EXPECT_EQ(strnlen(got.szSignCertPath, sizeof got.szSignCertPath), 259u);
}

// length goes into the source record and expected is the length found in the list after the copy.
struct LengthCase {
    const char* name;
    int length;
    int expected;
};

class CertListLength : public ::testing::TestWithParam<LengthCase> {};

// A length outside its field never moves bytes beyond the field: the field
// stays empty.
TEST_P(CertListLength, ByteFieldsHonourTheirWidth) {
    const LengthCase& c = GetParam();
    CLoadDISK disk;
    ASSERT_TRUE(disk.AllocCertList(2));
    auto src = freshRecord();
    // Both source fields are filled to the end, so the length alone decides whether the entry
    // stays empty.
    std::memset(src->bySignCert, 0x30, sizeof src->bySignCert);
    std::memset(src->byRandom, 0x55, sizeof src->byRandom);
    src->nSignCertLen = c.length;
    // byRandom is a quarter as wide as bySignCert (1024 against 4096), so one table row tests
    // both: 4096 becomes 1024, which still fits, and 4100 becomes 1025, one byte too many. Zero
    // and negative lengths are passed on unchanged.
    src->nRandomLen = c.length > 0 ? c.length / 4 : c.length;
    disk.CopyCertInfo(0, src.get());
    EXPECT_EQ(disk.m_pCertList[0].nSignCertLen, c.expected);
    EXPECT_EQ(disk.m_pCertList[0].nRandomLen, c.expected / 4);
    auto zero = freshRecord();
    EXPECT_EQ(std::memcmp(&disk.m_pCertList[1], zero.get(), sizeof(tagCERTINFO)), 0);
}

// The rows are chosen so that a quarter of them is meaningful too: "one" is 4 because the random
// then has length 1. A refused length is expected to read back as 0, not as a shortened value.
const LengthCase kLengths[] = {
    {"zero", 0, 0}, {"one", 4, 4}, {"full", 4096, 4096}, {"one_over", 4100, 0}, {"negative", -8, 0},
    {"huge", 0x7ffffff0, 0},
};
// The row's name becomes part of the test name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CertListLength, ::testing::ValuesIn(kLengths),
                         [](const ::testing::TestParamInfo<LengthCase>& i) { return std::string(i.param.name); });

TEST(CertList, CopyWithoutListOrRecordOrOutsideChangesNothing) {
    CLoadDISK disk;
    auto src = filledRecord();
    // No list has been allocated yet; the call must neither fail nor create one.
    disk.CopyCertInfo(0, src.get());  // no list
    EXPECT_EQ(disk.m_pCertList, nullptr);
    ASSERT_TRUE(disk.AllocCertList(2));
    disk.CopyCertInfo(0, nullptr);
    // With two entries the valid indexes are 0 and 1, so -1 and 2 lie just outside either end.
    disk.CopyCertInfo(-1, src.get());
    disk.CopyCertInfo(2, src.get());
    auto zero = freshRecord();
    EXPECT_EQ(std::memcmp(&disk.m_pCertList[0], zero.get(), sizeof(tagCERTINFO)), 0);
    EXPECT_EQ(std::memcmp(&disk.m_pCertList[1], zero.get(), sizeof(tagCERTINFO)), 0);
}

TEST(CertList, ClearAndFreshList) {
    CLoadDISK disk;
    EXPECT_EQ(disk.m_nCertCount, 0);
    ASSERT_TRUE(disk.AllocCertList(4));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(disk.m_pCertList[i].nSignPriKeyLen, 0);
        EXPECT_EQ(disk.m_pCertList[i].nKmPriKeyLen, 0);
        EXPECT_EQ(disk.m_pCertList[i].nRandomLen, 0);
        EXPECT_EQ(disk.m_pCertList[i].nCertStatus, 0);
    }
    disk.ClearCertList();
    EXPECT_EQ(disk.m_nCertCount, 0);
    EXPECT_EQ(disk.m_pCertList, nullptr);
    disk.ClearCertList();  // twice is harmless
    // A list of no entries is refused, and the count stays at 0 after the refusal.
    EXPECT_FALSE(disk.AllocCertList(0));
    EXPECT_EQ(disk.m_nCertCount, 0);

    auto rec = filledRecord();
    // Clears a record that is not part of the list; the whole record must come back as zero bytes,
    // texts beyond their terminators included.
    disk.ClearCertInfo(rec.get());
    auto zero = freshRecord();
    EXPECT_EQ(std::memcmp(rec.get(), zero.get(), sizeof(tagCERTINFO)), 0);
    disk.ClearCertInfo(nullptr);
}

}  // namespace
