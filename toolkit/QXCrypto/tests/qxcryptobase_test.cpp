// Crypto object base: the maps of toolkit ids, modes and paddings to the
// engine's, their error-info entries, and the toolkit id getters.
#include <gtest/gtest.h>

#include "QREL_Error.h"
#include "QXAlgo.h"
#include "QXCryptoBase.h"
#include "QxTestUtil.h"

using qxcryptotest::noLines;
using qxcryptotest::text;

namespace {

TEST(QXCryptoBase, AlgorithmMap) {
    const std::pair<int, int> map[] = {
        {1002, 1200},    {1011, 1400},    {1012, 1500},    {1014, 1700},    {1020, 1800},    {2020, 3420},
        {3000, 11001},   {3010, 11002},   {3011, 11003},   {3020, 11110},   {3050, 11240},   {3090, 11828},
        {3091, 11828},   {3092, 11892},   {3093, 11856},   {3110, 11728},   {3121, 11792},   {3122, 11756},
        {4001, 12001},   {4002, 12002},   {4021, 13101},   {4022, 13102},   {4023, 13202},   {5010, 31001},
        {5020, 31200},   {5030, 31400},   {5040, 31500},   {7001, 121201},  {7002, 121202},  {7011, 121401},
        {7012, 121402},  {7030, 140000},  {7032, 141401},  {7033, 141402},  {7060, 131401},  {7061, 131402},
        {7062, 131501},  {7063, 131502},  {7070, 121501},  {7071, 121502},  {7078, 121702},  {7081, 141502},
    };
    QXCryptoBase base;
    for (const auto& [toolkit, engine] : map) EXPECT_EQ(base.getQREL_AlgID(toolkit), engine) << toolkit;
    EXPECT_TRUE(base.getErrorInfo().isEmpty());
    for (int unsupported : {4010, 4011, 7079, 0, 1200, 11001, -5}) {
        QXCryptoBase b;
        EXPECT_EQ(b.getQREL_AlgID(unsupported), -1);
        EXPECT_EQ(noLines(b.getErrorInfo()), "[QXCryptoBase.cpp:L]QXCryptoBase::getQREL_AlgID-The AlgID(" +
                                                 std::to_string(unsupported) + ") is not supported.(-1)");
        EXPECT_EQ(b.GetError(), 0);  // the maps leave the error code alone
    }
}

TEST(QXCryptoBase, ModeAndPaddingMaps) {
    QXCryptoBase b;
    const std::pair<int, int> modes[] = {{1, 7}, {2, 6}, {3, 2}, {4, 3}, {5, 4}, {6, 5}};
    for (const auto& [m, e] : modes) EXPECT_EQ(b.getQREL_EncMode(m), e);
    const std::pair<int, int> pads[] = {{0, 0}, {1, 3}, {2, 8}, {3, 10}, {4, 10}};
    for (const auto& [p, e] : pads) EXPECT_EQ(b.getQREL_Padding(p), e);
    EXPECT_EQ(b.getQREL_EncMode(0), -1);
    EXPECT_EQ(noLines(b.getErrorInfo()), "[QXCryptoBase.cpp:L]QXCryptoBase::getQREL_EncMode-The Mode(0) is not supported.(-1)");
    EXPECT_EQ(b.getQREL_EncMode(7), -1);
    EXPECT_EQ(b.getQREL_Padding(5), -1);
    EXPECT_EQ(noLines(b.getErrorInfo()),
              "[QXCryptoBase.cpp:L]QXCryptoBase::getQREL_Padding-The Padding(5) is not supported.(-1)");
    EXPECT_EQ(b.getQREL_Padding(-1), -1);
}

TEST(QXCryptoBase, ErrorStateAndSessions) {
    QXCryptoBase b;
    EXPECT_EQ(b.GetError(), 0);
    b.SetError(3116);
    EXPECT_EQ(b.GetError(), 3116);
    EXPECT_EQ(text(b.getErrorInfo()), "Final stage; Verification of signature or MAC failed.(3116)");
    b.setErrorInfo("/a/b/File.cpp", 12, "Cls", "Fn", "member", 4, "inner text");
    EXPECT_EQ(text(b.getErrorInfo()), "[File.cpp:12]Cls::Fn-member(4),inner text");
    // An entry over the object's own chain keeps it behind the new entry.
    b.setErrorInfo("Outer.cpp", 1, "Cls", "Outer", "m", 2, b.getErrorInfo());
    EXPECT_EQ(text(b.getErrorInfo()), "[Outer.cpp:1]Cls::Outer-m(2),[File.cpp:12]Cls::Fn-member(4),inner text");
    EXPECT_EQ(b.CKSessionOpen(), 0);
    EXPECT_EQ(b.finalize(), 0);
    b.CKSessionClose();
    b.MCSessionClose();
    EXPECT_EQ(b.getCryptoModule(), nullptr);
    int mode = -1;
    EXPECT_EQ(QXCryptoBase::getKCMVMode(&mode), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(QXCryptoBase::setKCMVMode(1), 0);
    EXPECT_EQ(QXCryptoBase::getKCMVMode(&mode), 0);
    EXPECT_EQ(mode, 1);
    QXCryptoBase::setKCMVMode(0);
}

TEST(QXAlgo, Getters) {
    QXAlgo a;
    QXCryptoBase b;
    const std::pair<int, int> ids[] = {
        {a.HS_MD5(), 1002},
        {a.HS_SHA1(), 1011},
        {a.HS_SHA256(), 1012},
        {a.HS_SHA512(), 1014},
        {a.HS_HAS160(), 1020},
        {a.RD_SHA1Random(), 2020},
        {a.SY_DES(), 3000},
        {a.SY_3DES_2KEY(), 3010},
        {a.SY_3DES_3KEY(), 3011},
        {a.SY_SEED(), 3020},
        {a.SY_RC2_40BITKEY(), 3050},
        {a.SY_ARIA(), 3091},
        {a.SY_ARIA_128BITKEY(), 3091},
        {a.SY_ARIA_192BITKEY(), 3092},
        {a.SY_ARIA_256BITKEY(), 3093},
        {a.SY_AES_128BITKEY(), 3110},
        {a.SY_AES_192BITKEY(), 3121},
        {a.SY_AES_256BITKEY(), 3122},
        {a.AS_RSA1024(), 4001},
        {a.AS_RSA2048(), 4002},
        {a.AS_RSA1024_V2(), 4010},
        {a.AS_RSA2048_V2(), 4011},
        {a.AS_RSA1024_OAEP(), 4021},
        {a.AS_RSA2048_OAEP(), 4022},
        {a.AS_SHA256_WITH_RSA2048_OAEP(), 4023},
        {a.MC_DES_CBC_MAC1WithPaddingZero(), 5010},
        {a.MC_MD5_HMAC(), 5020},
        {a.MC_SHA1_HMAC(), 5030},
        {a.MC_SHA256_HMAC(), 5040},
        {a.AS_SHA1WithRSA1024(), 7011},
        {a.AS_SHA1WithRSA2048(), 7012},
        {a.AS_SHA1WithKCDSA1024(), 7032},
        {a.AS_SHA1WithKCDSA2048(), 7033},
        {a.AS_SHA1WithRSA1024_PSS(), 7060},
        {a.AS_SHA1WithRSA2048_PSS(), 7061},
        {a.AS_SHA256WithRSA1024_PSS(), 7062},
        {a.AS_SHA256WithRSA2048_PSS(), 7063},
        {a.AS_SHA256WithRSA1024(), 7070},
        {a.AS_SHA256WithRSA2048(), 7071},
        {a.AS_SHA512WithRSA2048(), 7078},
        {a.AS_SHA512WithRSA4096(), 7079},
        {a.AS_SHA256WithKCDSA2048(), 7081},
    };
    for (const auto& [got, want] : ids) EXPECT_EQ(got, want);
}

}  // namespace
