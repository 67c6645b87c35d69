// The smart-card storage exports over a directory-backed card storage
// library (tests/cardstore): object codes, key protection and the random
// object, the library's answers 0x100, 0x101, failures and an over-long
// length, loading and unloading, and the not-supported exports.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "KeyTestUtil.h"
#include "ByteString.h"
#include "ByteStringHex.h"
#include "PPrivateKey.h"
#include "QXToolkit.h"
#include "TestUtil.h"

using apitest::bin;
using apitest::Context;
using apitest::errorTextUtf8;
using apitest::str;

using keytest::fixture;
using keytest::Out;
using keytest::pw;

namespace {

// This PIN goes with nearly every call. The library takes it until a test names another one in the
// "pin" control file.
const char kPin[] = "1234";
const char kPass[] = "test1234";



// The R attribute of a PrivateKeyInfo ("" without one).
std::string randomOf(const std::string& key) {
    // The pointer and length form of ByteString keeps zero bytes of the DER. A key that
    // getRandomNumber refuses gives "" just as one without the attribute does, so callers that
    // compare with "" should know the key is well formed.
    B514Q::ByteString k(reinterpret_cast<const unsigned char*>(key.data()), static_cast<long>(key.size()));
    B514Q::ByteString r;
    PPrivateKey ops;
    if (ops.getRandomNumber(&k, &r, true) != 0) return "";
    return qxtest::textOf(r);
}
// Returns the key with its R attribute set: setRandomNumber changes k in place and k is what comes
// back. The check is an EXPECT because a gtest ASSERT returns without a value and can't stand in a
// function that returns a string.
std::string withRandom(const std::string& key, const std::string& random) {
    B514Q::ByteString k(reinterpret_cast<const unsigned char*>(key.data()), static_cast<long>(key.size()));
    B514Q::ByteString r(reinterpret_cast<const unsigned char*>(random.data()), static_cast<long>(random.size()));
    PPrivateKey ops;
    EXPECT_EQ(ops.setRandomNumber(&k, r), 0);
    return qxtest::textOf(k);
}

// Each test gets a fresh fixture object, so its own context and its own store directory; no card
// object or control file passes from one test to the next. The tests work the exports through ctx
// and look at the result behind the library's back, in the files of store.
class Card : public ::testing::Test {
protected:
    Context ctx;
    qxtest::TempDir store;

    // The directory variable is set before the load, so the library can't start with the directory
    // of the test before; the final 1 makes setenv replace that older value. A failed ASSERT here
    // also keeps gtest from running the test body.
    void SetUp() override {
        ::setenv("QX_CARDSTORE_DIR", store.path().c_str(), 1);
        ASSERT_EQ(QXTK_MEDIA_Load(ctx.h, pw(QX_CARDSTORE_SO)), 0u) << errorTextUtf8(ctx.h);
    }
    // The file of an object is its code in at least four lower-case hex digits: 0x10 is obj_0010
    // and 0xB040 is obj_b040.
    std::string object(unsigned int code) {
        char name[32];
        std::snprintf(name, sizeof name, "obj_%04x", code);
        return store.file(name);
    }
    bool has(unsigned int code) {
        struct stat st;
        return ::stat(object(code).c_str(), &st) == 0;
    }
    std::string read(unsigned int code) {
        auto v = qxtest::readFile(object(code));
        return std::string(v.begin(), v.end());
    }
    // Places an object without going through the exports, for states they would not leave
    // themselves, such as a stale random or an all-zero object.
    void put(unsigned int code, const std::string& bytes) { qxtest::writeFile(object(code), bytes); }
    // Control files lie beside the objects and steer the library: "pin", "nocard", "fail" and
    // "overlong". A setting holds until its file is removed or written again, and for some the
    // mere presence of the file is enough, hence the empty default text.
    void control(const std::string& name, const std::string& text = "") { qxtest::writeFile(store.file(name), text); }
    // The calls since the last look.
    std::string calls() {
        struct stat st;
        if (::stat(store.file("calls").c_str(), &st) != 0) return "";
        auto v = qxtest::readFile(store.file("calls"));
        // Removing the log starts the next count from nothing. That is why tests also call this
        // with the result dropped, just before the step they want to watch.
        std::remove(store.file("calls").c_str());
        return std::string(v.begin(), v.end());
    }
};

TEST_F(Card, LoadAndUnload) {
    // One context holds one library at a time: a second load is refused even when it names a
    // different file, and the first library remains in use.
    EXPECT_EQ(QXTK_MEDIA_Load(ctx.h, pw(QX_CARDSTORE_NODELETE_SO)), 2509u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_Load] 이미 로드되어있습니다.");
    // The first library stays: it has the delete entry point.
    EXPECT_EQ(QXTK_MEDIA_CARD_DeleteCert(ctx.h, 1, pw(kPin)), 0u) << errorTextUtf8(ctx.h);
    EXPECT_EQ(QXTK_MEDIA_Unload(ctx.h), 0u);
    // Unloading with nothing loaded is a success too, so a caller may unload twice.
    EXPECT_EQ(QXTK_MEDIA_Unload(ctx.h), 0u);
    EXPECT_EQ(QXTK_MEDIA_CARD_DeleteCert(ctx.h, 1, pw(kPin)), 2513u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_CARD_DeleteCert] 우선 동적 라이브러리를 로드하세요.");
    EXPECT_EQ(QXTK_MEDIA_Load(ctx.h, pw("")), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_Load] 라이브러리 경로를 지정해 주세요.");
    std::string missing = store.file("no_such_lib.so");
    EXPECT_EQ(QXTK_MEDIA_Load(ctx.h, pw(missing.c_str())), 2510u);
    // rfind with position 0 is a prefix test: the result is 0 only when the text starts so. What
    // follows errmsg= comes from the dynamic loader and differs between systems, so it is left out
    // of the comparison.
    EXPECT_EQ(errorTextUtf8(ctx.h).rfind("[QXTK_MEDIA_Load] \"" + missing + "\" SO를 로드하는데 실패 (fnc=dlopen,errmsg=", 0),
              0u);
    Context fresh;
    // The output pointer is null as well, yet the answer is 2513 and not the 1004 that a null
    // output gets with a library loaded: the missing library is reported first.
    EXPECT_EQ(QXTK_MEDIA_CARD_ReadCert(fresh.h, 1, pw(kPin), nullptr), 2513u);
}

TEST_F(Card, CertificateObjects) {
    std::string cert = fixture("rsa2048_cert.der");
    BINSTR in = bin(cert);
    // The low byte of a type picks the object and the hex digit above 0x0FFF picks the slot, which
    // is added to the code: 0xB002 is kind 2 (0x40) in slot 0xB000, so 0xB040. The row 0x0C01
    // shows that the bits 0x0F00 change nothing. In the row 0x12001 the value is beyond four hex
    // digits and the expected object is 0x10 of slot 0, not 0x2010.
    struct Row {
        int type;
        unsigned int code;
    } rows[] = {{1, 0x10}, {2, 0x40}, {16, 0x01}, {32, 0x04}, {0x2001, 0x2010}, {0xB002, 0xB040},
                {0x0C01, 0x10}, {0x12001, 0x10}, {0x1020, 0x1004}};
    for (const Row& r : rows) {
        calls();
        ASSERT_EQ(QXTK_MEDIA_CARD_WriteCert(ctx.h, r.type, pw(kPin), &in), 0u) << r.type;
        // The file is read directly, since a write and a read that agreed on the same wrong code
        // would still match each other.
        EXPECT_EQ(read(r.code), cert) << r.type;
        Out out;
        ASSERT_EQ(QXTK_MEDIA_CARD_ReadCert(ctx.h, r.type, pw(kPin), &out.b), 0u) << r.type;
        EXPECT_EQ(str(out.b), cert);
        ASSERT_EQ(QXTK_MEDIA_CARD_DeleteCert(ctx.h, r.type, pw(kPin)), 0u) << r.type;
        EXPECT_FALSE(has(r.code));
        // The object is gone now, and a missing object is reported as empty content (2502), not as
        // a failed read (2504).
        EXPECT_EQ(QXTK_MEDIA_CARD_ReadCert(ctx.h, r.type, pw(kPin), &out.b), 2502u);
        EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_CARD_ReadCert] 해당 인증서 내용이 비어있습니다.");
        EXPECT_EQ(str(out.b), cert);  // a failed call leaves the output alone
    }
    // A slot does not rescue a bad kind (0x2003), and kinds don't combine (3 is not 1 and 2). The
    // last value, -0xFFF, is 0xFFFFF001 in 32 bits: its low byte is 1, so a mask alone would take
    // it for kind 1, and it must be refused for being negative.
    for (int bad : {3, 0, 0x2003, 64, -1, -0xFFF}) {
        EXPECT_EQ(QXTK_MEDIA_CARD_WriteCert(ctx.h, bad, pw(kPin), &in), 6009u) << bad;
        EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_CARD_WriteCert] 지원되지 않는 인증서 종류입니다.");
    }
    // An object that exists but holds only zero bytes counts as empty, the same as one that is
    // missing.
    put(0x10, std::string(40, '\0'));
    Out out;
    EXPECT_EQ(QXTK_MEDIA_CARD_ReadCert(ctx.h, 1, pw(kPin), &out.b), 2502u);
}

TEST_F(Card, KeyWithRandomKeepsItInItsOwnObject) {
    const std::string random = "\x01\x02\x03random value\xfe";
    std::string key = withRandom(fixture("rsa2048.der"), random);
    // Proves the helpers first. If the random had never got into the key, the later check that the
    // stored key has none would pass for the wrong reason.
    ASSERT_EQ(randomOf(key), random);
    BINSTR in = bin(key);
    for (int type : {0x2001, 1}) {
        // For 0x2001 the slot is 0x2000, so the key is in 0x2020 and its random in 0x2030; for
        // type 1 they are 0x20 and 0x30.
        const unsigned int slot = static_cast<unsigned int>(type) & 0xF000u;
        ASSERT_EQ(QXTK_MEDIA_CARD_WritePriKey(ctx.h, type, 48, pw(kPin), pw(kPass), &in), 0u) << errorTextUtf8(ctx.h);
        // The key object holds the national SEED scheme, without the random.
        std::string stored = read(slot | 0x20);
        EXPECT_EQ(read(slot | 0x30), random);
        std::string asn1;
        qxtest::writeFile(store.file("k.der"), stored);
        ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + store.file("k.der"), &asn1), 0);
        EXPECT_NE(asn1.find("1.2.410.200004.1.15"), std::string::npos) << asn1;
        BINSTR enc = bin(stored);
        Out bare;
        // Opening the stored key shows that the random was taken out before the encryption, and
        // not just copied to the second object.
        ASSERT_EQ(QXTK_PRIKEY_Decrypt(ctx.h, pw(kPass), &enc, &bare.b), 0u);
        EXPECT_EQ(randomOf(str(bare.b)), "");
        // Read back, every slot's random comes back into the key.
        Out out;
        ASSERT_EQ(QXTK_MEDIA_CARD_ReadPriKey(ctx.h, type, pw(kPin), pw(kPass), &out.b), 0u) << errorTextUtf8(ctx.h);
        EXPECT_EQ(randomOf(str(out.b)), random) << type;
        EXPECT_EQ(str(out.b), withRandom(str(bare.b), random));
        Out raw;
        // With no password the stored bytes come back as they are, still encrypted and without the
        // random joined in.
        ASSERT_EQ(QXTK_MEDIA_CARD_ReadPriKey(ctx.h, type, pw(kPin), nullptr, &raw.b), 0u);
        EXPECT_EQ(str(raw.b), stored);
    }
}

TEST_F(Card, KeyWithoutRandomDeletesTheOldRandom) {
    // A random left from an earlier key in the same slot. If the write did not remove it, the next
    // read would join it to a key it does not belong to.
    put(0x1030, "old random");
    std::string key = fixture("rsa2048.der");
    BINSTR in = bin(key);
    ASSERT_EQ(QXTK_MEDIA_CARD_WritePriKey(ctx.h, 0x1001, 48, pw(kPin), pw(kPass), &in), 0u) << errorTextUtf8(ctx.h);
    EXPECT_TRUE(has(0x1020));
    EXPECT_FALSE(has(0x1030));
    Out out;
    ASSERT_EQ(QXTK_MEDIA_CARD_ReadPriKey(ctx.h, 0x1001, pw(kPin), pw(kPass), &out.b), 0u);
    EXPECT_EQ(str(out.b), key);
    // Kinds other than 1 have no random object.
    calls();
    ASSERT_EQ(QXTK_MEDIA_CARD_WritePriKey(ctx.h, 2, 80, pw(kPin), pw(kPass), &in), 0u);
    // The log must hold this one write and nothing else: for kind 2 no delete of a random follows,
    // as it does for kind 1 above.
    EXPECT_EQ(calls(), "PKI_STORAGE_Write 50\n");
}

TEST_F(Card, KeyWithoutPasswordIsStoredAsGiven) {
    std::string key = withRandom(fixture("rsa1024.der"), "R");
    BINSTR in = bin(key);
    calls();
    ASSERT_EQ(QXTK_MEDIA_CARD_WritePriKey(ctx.h, 16, 48, pw(kPin), nullptr, &in), 0u);
    // Kind 16 uses object 0x02 and has no separate random, so the R attribute stays inside the key
    // and a single write is enough.
    EXPECT_EQ(calls(), "PKI_STORAGE_Write 2\n");
    EXPECT_EQ(read(0x02), key);
    Out out;
    // An empty password means the same as a null one: no decryption.
    ASSERT_EQ(QXTK_MEDIA_CARD_ReadPriKey(ctx.h, 16, pw(kPin), pw(""), &out.b), 0u);
    EXPECT_EQ(str(out.b), key);
    // Without a password the delete asks for no proof and goes ahead.
    ASSERT_EQ(QXTK_MEDIA_CARD_DeletePriKey(ctx.h, 16, pw(kPin), nullptr), 0u);
    EXPECT_FALSE(has(0x02));
}

TEST_F(Card, DeleteKeyProvesThePassword) {
    std::string key = fixture("rsa2048.der");
    BINSTR in = bin(key);
    ASSERT_EQ(QXTK_MEDIA_CARD_WritePriKey(ctx.h, 1, 48, pw(kPin), pw(kPass), &in), 0u);
    // Planted after the write, because writing a key without a random deletes object 0x30. The
    // delete below must then remove both objects.
    put(0x30, "R");
    EXPECT_EQ(QXTK_MEDIA_CARD_DeletePriKey(ctx.h, 1, pw(kPin), pw("wrong")), 2004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_CARD_DeletePriKey] 개인키 비밀번호를 확인하세요.");
    EXPECT_TRUE(has(0x20));
    ASSERT_EQ(QXTK_MEDIA_CARD_DeletePriKey(ctx.h, 1, pw(kPin), pw(kPass)), 0u);
    EXPECT_FALSE(has(0x20));
    EXPECT_FALSE(has(0x30));
    // An empty key object: nothing to delete, nothing deleted.
    calls();
    EXPECT_EQ(QXTK_MEDIA_CARD_DeletePriKey(ctx.h, 1, pw(kPin), pw(kPass)), 0u);
    // One read and no delete: the key is fetched to prove the password, found empty, and the call
    // ends with success. Reading the same empty object, below, is an error.
    EXPECT_EQ(calls(), "PKI_STORAGE_Read 20\n");
    Out out;
    EXPECT_EQ(QXTK_MEDIA_CARD_ReadPriKey(ctx.h, 1, pw(kPin), pw(kPass), &out.b), 2502u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_CARD_ReadPriKey] 해당 개인키 내용이 비어있습니다.");
}

TEST_F(Card, LibraryAnswers) {
    std::string cert = fixture("rsa2048_cert.der");
    std::string key = fixture("rsa2048.der");
    BINSTR bc = bin(cert), bk = bin(key);
    // The library now expects another PIN and answers 0x101. That answer and 0x100 have codes of
    // their own (2515 and 2514), where other failures get the code of the operation, as in the
    // table below.
    control("pin", "0000");
    EXPECT_EQ(QXTK_MEDIA_CARD_WritePriKey(ctx.h, 1, 48, pw(kPin), pw(kPass), &bk), 2515u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_CARD_WritePriKey] PIN 번호를 확인하세요. <dynamiclib> "
                                    "fnc=PKI_STORAGE_Write,errcode=0x101,msg=PIN refused");
    std::remove(store.file("pin").c_str());
    control("nocard");
    Out out;
    EXPECT_EQ(QXTK_MEDIA_CARD_ReadCert(ctx.h, 1, pw(kPin), &out.b), 2514u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_CARD_ReadCert] 스마트카드가 꽂혀있는지 확인하세요. <dynamiclib> "
                                    "fnc=PKI_STORAGE_Read,errcode=0x100,msg=no card in the reader");
    std::remove(store.file("nocard").c_str());

    // The fail text is an entry point, with an object code in hex where only calls on that object
    // should fail. "PKI_STORAGE_Write 30" lets the key go into 0x20 and fails on the random after
    // it, which is how the codes 2518 to 2520 are reached.
    struct Fault {
        const char* fail;
        unsigned int rc;
        const char* text;
    } faults[] = {
        {"PKI_STORAGE_Write", 2503, "[QXTK_MEDIA_CARD_WriteCert] 인증서를 저장하는데 실패하였습니다."},
        {"PKI_STORAGE_Read", 2504, "[QXTK_MEDIA_CARD_ReadCert] 인증서를 읽는데 실패하였습니다."},
        {"PKI_STORAGE_Delete", 2505, "[QXTK_MEDIA_CARD_DeleteCert] 인증서를 지우는데 실패하였습니다."},
        {"PKI_STORAGE_Write 20", 2506, "[QXTK_MEDIA_CARD_WritePriKey] 개인키를 저장하는데 실패하였습니다."},
        {"PKI_STORAGE_Read 20", 2507, "[QXTK_MEDIA_CARD_ReadPriKey] 개인키를 읽는데 실패하였습니다."},
        {"PKI_STORAGE_Delete 20", 2508, "[QXTK_MEDIA_CARD_DeletePriKey] 개인키를 지우는데 실패하였습니다."},
        {"PKI_STORAGE_Write 30", 2518, "[QXTK_MEDIA_CARD_WritePriKey] 본인확인을 위한 랜덤값 저장 실패하였습니다."},
        {"PKI_STORAGE_Read 30", 2519, "[QXTK_MEDIA_CARD_ReadPriKey] 본인확인을 위한 랜덤값 읽기 실패하였습니다."},
        {"PKI_STORAGE_Delete 30", 2520,
         "[QXTK_MEDIA_CARD_DeletePriKey] 본인 확인을 위한 랜덤 값을 지우는데 실패하였습니다."},
    };
    std::string keyR = withRandom(key, "R");
    BINSTR bkr = bin(keyR);
    // Stores a key while no fault is set, so the read and delete rows find object 0x20 in place.
    ASSERT_EQ(QXTK_MEDIA_CARD_WritePriKey(ctx.h, 1, 48, pw(kPin), pw(kPass), &bk), 0u);
    for (const Fault& f : faults) {
        control("fail", f.fail);
        unsigned int rc = 0;
        // The export to call is taken from the expected text, between the brackets. For
        // "[QXTK_MEDIA_CARD_ReadCert] ..." the closing bracket is at 25, so 24 characters from
        // position 1. A name that matches no branch leaves rc at 0, which no row expects.
        const std::string func = std::string(f.text).substr(1, std::string(f.text).find(']') - 1);
        Out o;
        if (func == "QXTK_MEDIA_CARD_WriteCert") rc = QXTK_MEDIA_CARD_WriteCert(ctx.h, 1, pw(kPin), &bc);
        if (func == "QXTK_MEDIA_CARD_ReadCert") rc = QXTK_MEDIA_CARD_ReadCert(ctx.h, 1, pw(kPin), &o.b);
        if (func == "QXTK_MEDIA_CARD_DeleteCert") rc = QXTK_MEDIA_CARD_DeleteCert(ctx.h, 1, pw(kPin));
        if (func == "QXTK_MEDIA_CARD_WritePriKey")
            rc = QXTK_MEDIA_CARD_WritePriKey(ctx.h, 1, 48, pw(kPin), pw(kPass), &bkr);
        if (func == "QXTK_MEDIA_CARD_ReadPriKey") rc = QXTK_MEDIA_CARD_ReadPriKey(ctx.h, 1, pw(kPin), pw(kPass), &o.b);
        if (func == "QXTK_MEDIA_CARD_DeletePriKey") {
            // With an empty key object the delete would return 0 before reaching the forced
            // failure, so the key has to be there.
            ASSERT_TRUE(has(0x20));
            rc = QXTK_MEDIA_CARD_DeletePriKey(ctx.h, 1, pw(kPin), pw(kPass));
        }
        EXPECT_EQ(rc, f.rc) << f.fail;
        // The message names the entry point without the object code: "PKI_STORAGE_Write 20" is cut
        // at the space. Without a space find gives npos and substr keeps the whole name.
        std::string want = std::string(f.text) + " <dynamiclib> fnc=" + std::string(f.fail).substr(0, std::string(f.fail).find(' ')) +
                           ",errcode=0x7,msg=forced failure";
        EXPECT_EQ(errorTextUtf8(ctx.h), want) << f.fail;
        EXPECT_EQ(o.b.data, nullptr);
    }
}

// A library that reports more bytes than the buffer holds is refused; the
// length is never used beyond the buffer.
TEST_F(Card, OverLongLengthRefused) {
    control("overlong");
    Out out;
    EXPECT_EQ(QXTK_MEDIA_CARD_ReadCert(ctx.h, 1, pw(kPin), &out.b), 2504u);
    // The errcode is 0x0 because the library itself reports success; the refusal comes from the
    // check of the length it returned.
    EXPECT_EQ(errorTextUtf8(ctx.h).rfind("[QXTK_MEDIA_CARD_ReadCert] 인증서를 읽는데 실패하였습니다. <dynamiclib> "
                                         "fnc=PKI_STORAGE_Read,errcode=0x0,msg=the library reported 2049 bytes",
                                         0),
              0u);
    EXPECT_EQ(QXTK_MEDIA_CARD_ReadPriKey(ctx.h, 1, pw(kPin), pw(kPass), &out.b), 2507u);
    EXPECT_EQ(QXTK_MEDIA_CARD_ReadPriKey(ctx.h, 1, pw(kPin), nullptr, &out.b), 2507u);
    // The code is 2507, for reading, and not 2508: the delete first reads the key to prove the
    // password and stops there.
    EXPECT_EQ(QXTK_MEDIA_CARD_DeletePriKey(ctx.h, 1, pw(kPin), pw(kPass)), 2507u);
    EXPECT_EQ(out.b.data, nullptr);
}

TEST_F(Card, MissingEntryPoint) {
    // Needed first, as a load over a loaded library is refused with 2509.
    ASSERT_EQ(QXTK_MEDIA_Unload(ctx.h), 0u);
    // The load succeeds although the library lacks the delete entry point; the call that needs it
    // reports 2512.
    ASSERT_EQ(QXTK_MEDIA_Load(ctx.h, pw(QX_CARDSTORE_NODELETE_SO)), 0u);
    EXPECT_EQ(QXTK_MEDIA_CARD_DeleteCert(ctx.h, 1, pw(kPin)), 2512u);
    EXPECT_EQ(errorTextUtf8(ctx.h).rfind("[QXTK_MEDIA_CARD_DeleteCert] 함수 PKI_STORAGE_Delete()의 포인터 획득 실패 "
                                         "(fnc=dlsym,errmsg=",
                                         0),
              0u);
    // The key is written; removing the old random then needs the missing entry point.
    std::string key = fixture("rsa2048.der");
    BINSTR in = bin(key);
    // An error here does not mean that nothing was stored: the key object is already written when
    // the call fails.
    EXPECT_EQ(QXTK_MEDIA_CARD_WritePriKey(ctx.h, 1, 48, pw(kPin), pw(kPass), &in), 2512u);
    EXPECT_TRUE(has(0x20));
}

TEST_F(Card, ArgumentChecks) {
    std::string key = fixture("rsa2048.der");
    BINSTR in = bin(key);
    EXPECT_EQ(QXTK_MEDIA_CARD_WriteCert(ctx.h, 1, pw(""), &in), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_CARD_WriteCert] 핀 번호를 지정해 주세요.");
    EXPECT_EQ(QXTK_MEDIA_CARD_WriteCert(ctx.h, 1, pw(kPin), nullptr), 1004u);
    // Missing arguments share the code 1004, so only the text tells which one it was.
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_CARD_WriteCert] 인증서를 지정해 주세요.");
    EXPECT_EQ(QXTK_MEDIA_CARD_ReadCert(ctx.h, 1, pw(kPin), nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_CARD_ReadCert] pCert의 포인터가 NULL입니다.");
    EXPECT_EQ(QXTK_MEDIA_CARD_WritePriKey(ctx.h, 1, 48, pw(kPin), pw(kPass), nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_CARD_WritePriKey] 개인키를 지정해 주세요.");
    EXPECT_EQ(QXTK_MEDIA_CARD_ReadPriKey(ctx.h, 1, pw(kPin), nullptr, nullptr), 1004u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_CARD_ReadPriKey] pPriKey의 포인터가 NULL입니다.");
    EXPECT_EQ(QXTK_MEDIA_CARD_WritePriKey(ctx.h, 1, 128, pw(kPin), pw(kPass), &in), 5000u);
    EXPECT_EQ(QXTK_MEDIA_CARD_WritePriKey(ctx.h, 3, 48, pw(kPin), pw(kPass), &in), 6009u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_CARD_WritePriKey] 지원되지 않는 개인키 종류입니다.");
    EXPECT_EQ(QXTK_MEDIA_CARD_DeletePriKey(ctx.h, -1, pw(kPin), nullptr), 6009u);
    std::string junk = "junk";
    BINSTR bj = bin(junk);
    // With a password given, the input must parse as a private key before it can be protected, so
    // "junk" ends with 2000.
    EXPECT_EQ(QXTK_MEDIA_CARD_WritePriKey(ctx.h, 1, 48, pw(kPin), pw(kPass), &bj), 2000u);
    EXPECT_EQ(QXTK_MEDIA_CARD_WriteCert(nullptr, 1, pw(kPin), &in), 1001u);
}

TEST(CardOther, NotSupportedExports) {
    Context ctx;
    int n = 0;
    char buf[64] = {0};
    BINSTR b{nullptr, 0};
    // A braced list is evaluated from left to right, so ReadCaPubs runs last and the error text
    // checked below is its own. No library is loaded here, and the answer is still 1013.
    unsigned int rcs[] = {
        QXTK_MEDIA_WINS_WriteCertAndPriKey(ctx.h, 0, buf, &b),
        QXTK_MEDIA_WINS_WriteCert(ctx.h, &b),
        QXTK_MEDIA_WINS_GetCertCnt(ctx.h, buf, &n),
        QXTK_MEDIA_WINS_GetCertDN(ctx.h, 0, 0, &n, buf, buf),
        QXTK_MEDIA_WINS_ReadCert(ctx.h, 0, &b),
        QXTK_MEDIA_WINS_ReadPriKey(ctx.h, 0, &b),
        QXTK_MEDIA_WINS_ReadCaPubs(ctx.h, 0, &b),
    };
    for (unsigned int rc : rcs) EXPECT_EQ(rc, 1013u);
    EXPECT_EQ(errorTextUtf8(ctx.h), "[QXTK_MEDIA_WINS_ReadCaPubs] 해당 기능을 지원하지 않습니다.");
    // The null handle is noticed before the not-supported answer.
    EXPECT_EQ(QXTK_MEDIA_WINS_ReadCert(nullptr, 0, &b), 1001u);
}

}  // namespace
