// Certificate selection through a scripted stand-in for the certificate
// manager's dialog: the option records it is handed, the selection record,
// the certificate and key handed in memory, protected texts (checked with
// python3 hashlib and openssl enc), the scope and lifetime of what a
// selection leaves, the VID check and the VID random sealed to the web
// server's certificate (opened with python3-cryptography).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DialogStandIn.h"
#include "SecureWipe.h"

namespace {

using namespace dialog;
using ptest::FileText;
using ptest::L;
using ptest::S;
using Ctx = CKestrovanProcessInterface;

class SelectTest : public dialog::StandInFixture {};

// --- the dialog's option records and the selection record -------------------------------

TEST_F(SelectTest, OptionsReachTheDialog) {
    Open();
    Scope("https://www.session.test", "s1");
    const std::string longDN(300, 'D');
    KVP_SetPropertyN(h, S(std::string("LoadType")), 1);
    KVP_SetPropertyN(h, S(std::string("LoadCAType")), 4);
    KVP_SetPropertyN(h, S(std::string("ExpiredHide")), 1);
    KVP_SetPropertyN(h, S(std::string("LanguageType")), 2);
    KVP_SetPropertyS(h, S(std::string("SubjectDN")), S(longDN));
    KVP_SetPropertyS(h, S(std::string("ValidOID")), S(std::string("1.2.3|1.2.4")));
    KVP_SetPropertyS(h, S(std::string("LogoURL")), S(std::string("logo.bmp")));
    dialog::queue.push_back(Confirmed());
    EXPECT_EQ(KVP_GetSelectCertInfo(h), 1);
    EXPECT_EQ(dialog::calls, 1);
    EXPECT_EQ(std::string(dialog::init.szInstallPath), inst.path());
    EXPECT_EQ(dialog::init.nLanguage, 2);
    EXPECT_EQ(dialog::load.nLoadCAType, 4);
    EXPECT_EQ(dialog::load.nLoadType, 1);
    EXPECT_EQ(dialog::load.nLoadOption, 1);
    EXPECT_EQ(std::string(dialog::load.szSubjectDN), longDN.substr(0, 255));
    EXPECT_EQ(std::string(dialog::load.szPolicyOIDs), "1.2.3|1.2.4");
    EXPECT_EQ(std::string(dialog::load.szLogoName), "logo.bmp");
    EXPECT_EQ(dialog::load.bMemoryCert, 0);
    EXPECT_EQ(dialog::load.nMemPriKeyLen, 0);
    EXPECT_EQ(dialog::origin, "https://www.session.test");
    // Linux does not read the variable; nothing puts "." into a search path.
    EXPECT_EQ(getenv("DYLD_LIBRARY_PATH"), nullptr);

    // Logo data wins over the URL; a key-management login asks for pairs.
    KVP_SetPropertyS(h, S(std::string("LogoData")), S(std::string("Qk0=")));
    Context()->m_bEncCertLogin = true;
    dialog::queue.push_back(Confirmed());
    EXPECT_EQ(KVP_GetSelectCertInfo(h), 1);
    EXPECT_EQ(std::string(dialog::load.szLogoName), "LOAD_DATA");
    EXPECT_EQ(dialog::logo, "Qk0=");
    EXPECT_EQ(dialog::load.nLoadType, 2);
}

// The logo data a page may give is what the window's record holds: 199,999
// characters reach the window whole; one more is refused and the page keeps
// the logo it had.
TEST_F(SelectTest, LogoDataOfTheWindowsLengthReachesItWhole) {
    Open();
    Scope("https://www.session.test", "s1");
    std::string full(199999, 'Q'), over(200000, 'R');
    ASSERT_EQ(KVP_SetPropertyS(h, S(std::string("LogoData")), &full[0]), 0);
    EXPECT_EQ(KVP_SetPropertyS(h, S(std::string("LogoData")), &over[0]), 1001);
    dialog::queue.push_back(Confirmed());
    EXPECT_EQ(KVP_GetSelectCertInfo(h), 1);
    EXPECT_EQ(std::string(dialog::load.szLogoName), "LOAD_DATA");
    EXPECT_EQ(dialog::logo.size(), full.size());
    EXPECT_EQ(dialog::logo, full);
}

TEST_F(SelectTest, SelectionRecordReadBack) {
    Open();
    Scope("https://www.session.test", "s1");
    dialog::queue.push_back(Confirmed());
    ASSERT_EQ(KVP_GetSelectCertInfo(h), 1);
    int media = 0;
    KVP_GetMediaType(h, &media);
    EXPECT_EQ(media, 1);
    EXPECT_EQ(Info("serial_no"), "0a 0b");
    EXPECT_EQ(Info("subject_dn"), "cn=holder,o=QXTest,c=KR");
    EXPECT_EQ(Info("issuer_dn"), "cn=ca,c=KR");
    EXPECT_EQ(Info("policy_oid"), "1.2.410.200004.5.2.1.2");
    EXPECT_EQ(Info("date_not_before"), "2024-01-01");
    EXPECT_EQ(Info("date_not_after"), "2030-01-01");
    // Base64 of both certificates as openssl writes it.
    EXPECT_EQ(Info("enc_cert"), B64(Fx().kmCert));
    const tagSELCERTDETAIL& d = Context()->m_selCertDetail;
    EXPECT_EQ(std::string(d.szSignCertB64), B64(Fx().vidCert));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.szSignCert), static_cast<size_t>(d.nSignCertLen)),
              Fx().vidCert);
    EXPECT_EQ(std::string(d.szSignCertPath), "/home/u/NPKI/yessign/USER/holder/signCert.der");
    // The VID random is held protected, never in clear.
    ASSERT_GT(d.nProtVIDRandomLen, 0);
    EXPECT_EQ(std::string(d.szProtVIDRandom).find(Fx().random), std::string::npos);

    // Cancel: 106 with its message; the earlier details stay readable.
    dialog::queue.push_back(Cancelled());
    EXPECT_EQ(KVP_GetSelectCertInfo(h), 106);
    EXPECT_EQ(Returned(), Ctx::MessageText(106));
    EXPECT_EQ(Info("serial_no"), "0a 0b");
}

TEST_F(SelectTest, SelectionBelongsToItsScope) {
    Open();
    Scope("https://a.test", "s1");
    dialog::queue.push_back(Confirmed());
    ASSERT_EQ(KVP_GetSelectCertInfo(h), 1);
    EXPECT_EQ(Info("serial_no"), "0a 0b");
    Scope("https://b.test", "s1");
    EXPECT_EQ(Info("serial_no"), "<none>");
    EXPECT_EQ(KVP_isVerifyVID(h, S(Fx().idn)), 121);
    Scope("https://a.test", "s2");
    EXPECT_EQ(Info("serial_no"), "<none>");
    Scope("https://a.test", "s1");
    EXPECT_EQ(Info("serial_no"), "0a 0b");
    EXPECT_EQ(KVP_isVerifyVID(h, S(Fx().idn)), 0);
    EXPECT_EQ(KVP_EndScope(h, S(std::string("https://a.test")), S(std::string("s1"))), 0);
    Scope("https://a.test", "s1");
    EXPECT_EQ(Info("serial_no"), "<none>");
    EXPECT_EQ(KVP_isVerifyVID(h, S(Fx().idn)), 121);
    EXPECT_EQ(Context()->m_selCertDetail.nSignCertLen, 0);
}

// --- certificate and key in memory -------------------------------------------------------

TEST_F(SelectTest, MemoryCertificateShownAndConfirmed) {
    Open();
    Scope("https://a.test", "s1");
    // An earlier disk selection's paths stay after a memory confirmation.
    dialog::queue.push_back(Confirmed(1));
    ASSERT_EQ(KVP_GetSelectCertInfo(h), 1);
    dialog::queue.push_back(Confirmed(6));
    EXPECT_EQ(SetMemory(Fx().vidCert, Fx().vidKey), 1);
    EXPECT_EQ(dialog::calls, 2);
    EXPECT_EQ(dialog::load.bMemoryCert, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dialog::load.szMemCert), static_cast<size_t>(dialog::load.nMemCertLen)),
              Fx().vidCert);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dialog::load.szMemPriKey),
                          static_cast<size_t>(dialog::load.nMemPriKeyLen)),
              Fx().vidKey);
    int media = 0;
    KVP_GetMediaType(h, &media);
    EXPECT_EQ(media, 6);
    EXPECT_EQ(std::string(Context()->m_selCertDetail.szSignCertPath), "/home/u/NPKI/yessign/USER/holder/signCert.der");
    // The key is kept protected only.
    const CBinary& kept = Context()->m_binMemPriKey;
    ASSERT_GT(kept.m_nLength, 0);
    EXPECT_EQ(std::string(kept.m_pData, static_cast<size_t>(kept.m_nLength)).find(Fx().vidKey.substr(0, 32)),
              std::string::npos);
}

TEST_F(SelectTest, MemoryCertificateRows) {
    Open();
    Scope("https://a.test", "s1");
    const std::string cert = B64(Fx().vidCert), key = B64(Fx().vidKey);
    const std::string big = B64(std::string(4097, 'k')), edge = B64(std::string(4096, 'k'));
    struct Row {
        const char* name;
        std::string cert, key;
        int dialogAnswer;  // 0 confirm, -1 cancel
        int rc;
        int dialogs;
    };
    const Row rows[] = {
        {"empty certificate", "", key, 0, 105, 0},
        {"empty key", cert, "", 0, 105, 0},
        {"certificate not Base64", "!!!notbase64", key, 0, 133, 0},
        {"key over 4096", cert, big, 0, 105, 0},
        {"certificate over 4096", big, key, 0, 105, 0},
        {"key of 4096", cert, edge, 0, 1, 1},
        {"cancelled", cert, key, -1, 106, 1},
        {"confirmed", cert, key, 0, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        dialog::calls = 0;
        dialog::queue.clear();
        dialog::queue.push_back(r.dialogAnswer == 0 ? Confirmed(6) : Cancelled());
        std::string c = r.cert, k = r.key;
        EXPECT_EQ(KVP_SetCertAndPrikey(h, c.empty() ? nullptr : S(c), L(c), k.empty() ? nullptr : S(k), L(k)), r.rc);
        EXPECT_EQ(dialog::calls, r.dialogs);
        if (r.rc == 133 || r.rc == 106) {
            EXPECT_EQ(Returned(), Ctx::MessageText(r.rc));
        }
    }
    EXPECT_EQ(KVP_SetCertAndPrikey(nullptr, S(cert), L(cert), S(key), L(key)), 100);

    // SetMemoryCert keeps without a dialog; empty 1001, over 4096 105.
    CBinary c(S(Fx().vidCert), L(Fx().vidCert)), k(S(Fx().vidKey), L(Fx().vidKey)), none;
    std::string huge(4097, 'x');
    CBinary hugeKey(S(huge), L(huge));
    EXPECT_EQ(Context()->SetMemoryCert(none, k), 1001);
    EXPECT_EQ(Context()->SetMemoryCert(c, none), 1001);
    EXPECT_EQ(Context()->SetMemoryCert(c, hugeKey), 105);
    dialog::calls = 0;
    EXPECT_EQ(Context()->SetMemoryCert(c, k), 0);
    EXPECT_EQ(dialog::calls, 0);
}

TEST_F(SelectTest, ShowCertRecordsAndScope) {
    Open();
    Scope("https://a.test", "s1");
    tagINITOPT init{};
    tagLOADSELECTCERTOPTION load{};
    tagEXTRAOPTION* extra = new tagEXTRAOPTION();
    tagSELCERTINFO info{};
    // Memory mode with no memory key: 119 and no dialog.
    EXPECT_EQ(KVP_ShowCert(h, true, &init, &load, nullptr, extra, &info), 119);
    EXPECT_EQ(dialog::calls, 0);

    CBinary c(S(Fx().vidCert), L(Fx().vidCert)), k(S(Fx().vidKey), L(Fx().vidKey));
    ASSERT_EQ(Context()->SetMemoryCert(c, k), 0);
    // The bridge's origin record goes on as it is.
    tagREQUESTORIGIN given{};
    given.nSize = sizeof given;
    strcpy(given.szOrigin, "https://bridge.test");
    dialog::queue.push_back(Confirmed(6));
    EXPECT_EQ(KVP_ShowCert(h, true, &init, &load, &given, extra, &info), 0);
    EXPECT_EQ(dialog::reserved, static_cast<void*>(&given));
    EXPECT_EQ(dialog::origin, "https://bridge.test");
    EXPECT_EQ(dialog::load.bMemoryCert, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dialog::load.szMemPriKey),
                          static_cast<size_t>(dialog::load.nMemPriKeyLen)),
              Fx().vidKey);
    // The clear key does not stay in the caller's record; the result does.
    EXPECT_EQ(load.nMemPriKeyLen, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(load.szMemPriKey), 16), std::string(16, '\0'));
    EXPECT_EQ(info.nMediaType, 6);
    // ShowCert leaves the selection record alone.
    EXPECT_EQ(Context()->m_selCertDetail.nSignCertLen, 0);

    // Without a record of its own the scope's origin is shown.
    dialog::queue.push_back(Cancelled());
    int blob = 12345;
    EXPECT_EQ(KVP_ShowCert(h, false, &init, &load, &blob, extra, &info), -1);
    EXPECT_EQ(dialog::origin, "https://a.test");

    // Another scope finds no memory key.
    Scope("https://b.test", "s1");
    dialog::calls = 0;
    EXPECT_EQ(KVP_ShowCert(h, true, &init, &load, nullptr, extra, &info), 119);
    EXPECT_EQ(dialog::calls, 0);
    delete extra;
}

TEST_F(SelectTest, SecretsLiveForTheCacheLifetime) {
    Open();
    Scope("https://a.test", "s1");
    const int minutes = Context()->m_nKeyCacheMinutes;
    ASSERT_GT(minutes, 0);
    dialog::queue.push_back(Confirmed(6));
    ASSERT_EQ(SetMemory(Fx().vidCert, Fx().vidKey), 1);
    EXPECT_EQ(KVP_isVerifyVID(h, S(Fx().idn)), 0);
    // Use does not renew: one second before the end still serves.
    g_now += minutes * 60 - 1;
    EXPECT_EQ(KVP_isVerifyVID(h, S(Fx().idn)), 0);
    EXPECT_TRUE(Context()->MemoryCertUsable());
    g_now += 1;
    EXPECT_FALSE(Context()->MemoryCertUsable());
    // The agent's expiry pass wipes them.
    EXPECT_EQ(KVP_EndScope(h, nullptr, nullptr), 0);
    EXPECT_EQ(Context()->m_binMemPriKey.m_nLength, 0);
    EXPECT_EQ(Context()->m_binMemCert.m_nLength, 0);
    EXPECT_EQ(Context()->m_selCertDetail.nProtVIDRandomLen, 0);
    EXPECT_EQ(KVP_isVerifyVID(h, S(Fx().idn)), 121);
    // The selection's texts are no secret and stay with their scope.
    EXPECT_EQ(Info("serial_no"), "0a 0b");
}

// A page's memory pair and VID random wait for it while another page's
// commands run, and lapse with their lifetime there too.
TEST_F(SelectTest, KeptPageSecretsLiveForTheCacheLifetime) {
    Open();
    Scope("https://a.test", "s1");
    const int minutes = Context()->m_nKeyCacheMinutes;
    dialog::queue.push_back(Confirmed(6));
    ASSERT_EQ(SetMemory(Fx().vidCert, Fx().vidKey), 1);
    Scope("https://b.test", "s1");
    EXPECT_FALSE(Context()->MemoryCertUsable());
    EXPECT_EQ(Context()->m_binMemPriKey.m_nLength, 0);
    EXPECT_EQ(KVP_isVerifyVID(h, S(Fx().idn)), 121);
    Scope("https://a.test", "s1");
    EXPECT_TRUE(Context()->MemoryCertUsable());
    EXPECT_EQ(KVP_isVerifyVID(h, S(Fx().idn)), 0);
    Scope("https://b.test", "s1");
    g_now += minutes * 60;
    EXPECT_EQ(KVP_EndScope(h, nullptr, nullptr), 0);
    ASSERT_EQ(Context()->m_pages.size(), 1u);
    const PageState& kept = Context()->m_pages.begin()->second;
    EXPECT_EQ(kept.memPriKey.m_nLength, 0);
    EXPECT_EQ(kept.memCert.m_nLength, 0);
    ASSERT_TRUE(kept.selection);
    EXPECT_EQ(kept.selection->nProtVIDRandomLen, 0);
    Scope("https://a.test", "s1");
    EXPECT_FALSE(Context()->MemoryCertUsable());
    EXPECT_EQ(KVP_isVerifyVID(h, S(Fx().idn)), 121);
}

// --- protected texts -------------------------------------------------------------------

TEST_F(SelectTest, ProtectedTextMatchesPbkdf2AndOpenssl) {
    Open(80);
    const std::string secret = Fx().vidKey;
    CBinary plain(S(secret), L(secret)), prot, prot2, back;
    ASSERT_EQ(Context()->EncryptSessionKey(plain, &prot), 0);
    ASSERT_EQ(Context()->EncryptSessionKey(plain, &prot2), 0);
    const std::string text(prot.m_pData, static_cast<size_t>(prot.m_nLength));
    EXPECT_EQ(text, std::string(prot2.m_pData, static_cast<size_t>(prot2.m_nLength)));
    ASSERT_EQ(Context()->DecryptSessionKey(prot, &back), 0);
    EXPECT_EQ(std::string(back.m_pData, static_cast<size_t>(back.m_nLength)), secret);

    // Independently: PBKDF2-HMAC-SHA256 over the guard random (password up
    // to its first zero byte, salt all 32 bytes, 1024 rounds), then
    // AES-128-CBC as the context's algorithm.
    const CBinary& g = Context()->m_binGuardRandom;
    ASSERT_EQ(g.m_nLength, 32);
    const std::string guard = ptest::Hex(std::string(g.m_pData, 32));
    const std::string kdf = Trim(Shell(
        "python3 -c \"import hashlib,sys; g=bytes.fromhex(sys.argv[1]); "
        "print(hashlib.pbkdf2_hmac('sha256', g.split(b'\\\\0')[0], g, 1024, 32).hex())\" " + guard));
    ASSERT_EQ(kdf.size(), 64u);
    qxtest::TempDir t;
    qxtest::writeFile(t.file("p.b64"), text + "\n");
    Shell("openssl base64 -d -A -in " + qxtest::shq(t.file("p.b64")) + " -out " + qxtest::shq(t.file("p.bin")));
    Shell("openssl enc -d -aes-128-cbc -K " + kdf.substr(0, 32) + " -iv " + kdf.substr(32) + " -in " +
        qxtest::shq(t.file("p.bin")) + " -out " + qxtest::shq(t.file("p.out")));
    EXPECT_EQ(FileText(t.file("p.out")), secret);

    // Not our text: 112.
    std::string junk = "AAAA";
    CBinary bad(S(junk), L(junk));
    EXPECT_EQ(Context()->DecryptSessionKey(bad, &back), 112);
}

int g_draws = 0;
int ZeroFirst(unsigned char* out, int length) {
    // First draw starts with 0x00, the second does not.
    for (int i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(0x40 + i);
    out[0] = g_draws++ == 0 ? 0x00 : 0x01;
    return 0;
}

TEST_F(SelectTest, GuardRandomStartingWithZeroIsDrawnAgain) {
    server->WriteConfig(inst.path(), "", "", false);
    g_draws = 0;
    Ctx* c = new Ctx(0, 48, 2, nullptr);
    c->m_pfnGuardRandom = &ZeroFirst;
    h = c;
    ASSERT_EQ(KVP_Init(h, 48, 2, S(inst.path())), 0);
    EXPECT_EQ(g_draws, 2);
    ASSERT_EQ(c->m_binGuardRandom.m_nLength, 32);
    EXPECT_EQ(static_cast<unsigned char>(c->m_binGuardRandom.m_pData[0]), 0x01);
    // Protection works, so a selection with a VID random succeeds.
    Scope("https://a.test", "s1");
    dialog::queue.push_back(Confirmed());
    EXPECT_EQ(KVP_GetSelectCertInfo(h), 1);
    EXPECT_EQ(KVP_isVerifyVID(h, S(Fx().idn)), 0);
}

TEST_F(SelectTest, ProtectedVidRandomLimit) {
    Open();
    Scope("https://a.test", "s1");
    // 752 bytes pad to 768 (Base64 1024 characters): refused whole. 700
    // bytes pad to 704 (940 characters): kept.
    dialog::queue.push_back(Confirmed(1, std::string(752, 'r')));
    EXPECT_EQ(KVP_GetSelectCertInfo(h), 106);
    EXPECT_EQ(Context()->SelectCert(false, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    dialog::queue.push_back(Confirmed(1, std::string(752, 'r')));
    EXPECT_EQ(Context()->SelectCert(false, nullptr, nullptr, nullptr, nullptr, nullptr), 112);
    EXPECT_EQ(Context()->m_selCertDetail.nProtVIDRandomLen, 0);
    dialog::queue.push_back(Confirmed(1, std::string(700, 'r')));
    EXPECT_EQ(Context()->SelectCert(false, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Context()->m_selCertDetail.nProtVIDRandomLen, 940);
}

// --- VID --------------------------------------------------------------------------------

TEST_F(SelectTest, VerifyVid) {
    Open();
    Scope("https://a.test", "s1");
    EXPECT_EQ(KVP_isVerifyVID(h, S(Fx().idn)), 121);  // nothing selected yet
    EXPECT_EQ(Returned(), Ctx::MessageText(121));
    dialog::queue.push_back(Confirmed());
    ASSERT_EQ(KVP_GetSelectCertInfo(h), 1);
    std::string other = Fx().idn;
    other.back() = other.back() == '7' ? '8' : '7';
    EXPECT_EQ(KVP_isVerifyVID(h, S(Fx().idn)), 0);
    EXPECT_EQ(KVP_isVerifyVID(h, S(other)), 121);
    EXPECT_EQ(KVP_isVerifyVID(h, nullptr), 121);
    EXPECT_EQ(KVP_isVerifyVID(nullptr, S(Fx().idn)), 100);
}

TEST_F(SelectTest, VidRandomSealedToServerCertificate) {
    Open();
    Scope("https://www.session.test", "s1");
    dialog::queue.push_back(Confirmed());
    ASSERT_EQ(KVP_GetSelectCertInfo(h), 1);
    std::string pem = server->text("server.pem");
    char* out = nullptr;
    int len = 0;
    ASSERT_EQ(KVP_GetCertKeyRandom(h, S(pem), L(pem), &out, &len), 0);
    ASSERT_NE(out, nullptr);
    const std::string sealed(out, static_cast<size_t>(len));
    KVP_MemFree(h, reinterpret_cast<void**>(&out));
    const std::string key = std::string(QX_SOURCE_DIR) + "/process/tests/data/session/server.key";
    const std::string opened = Trim(Shell(
        "python3 -c \"import base64,sys; from cryptography.hazmat.primitives import serialization; "
        "from cryptography.hazmat.primitives.asymmetric import padding; "
        "k=serialization.load_pem_private_key(open(sys.argv[1],'rb').read(), None); "
        "print(k.decrypt(base64.b64decode(sys.argv[2]), padding.PKCS1v15()).hex())\" " +
        qxtest::shq(key) + " " + qxtest::shq(sealed)));
    EXPECT_EQ(opened, ptest::Hex(Fx().random));

    // Certificates that fail the server check, and text that is no PEM: 208.
    qxtest::TempDir t;
    qxtest::writeFile(t.file("s.der"), server->text("selfsigned.der"));
    Shell("openssl x509 -inform DER -in " + qxtest::shq(t.file("s.der")) + " -out " + qxtest::shq(t.file("s.pem")));
    const std::string rows[] = {FileText(t.file("s.pem")), "-----BEGIN CERTIFICATE-----\nnot\n-----END CERTIFICATE-----\n",
                                "plain text"};
    for (const std::string& r : rows) {
        std::string p = r;
        out = nullptr;
        EXPECT_EQ(KVP_GetCertKeyRandom(h, S(p), L(p), &out, &len), 208);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(Returned(), Ctx::MessageText(208));
    }
    EXPECT_EQ(KVP_GetCertKeyRandom(nullptr, S(pem), L(pem), &out, &len), 100);
    // Another scope has no VID random.
    Scope("https://other.test", "s1");
    EXPECT_EQ(KVP_GetCertKeyRandom(h, S(pem), L(pem), &out, &len), 208);
}

TEST(SelectTable, FunctionTableSlots) {
    KVP_FUNCTION_LIST t{};
    ASSERT_EQ(KVP_GetFunctionList(&t), 0);
    EXPECT_EQ(t.slot[18], reinterpret_cast<KVP_ENTRY>(&KVP_SetCertAndPrikey));
    EXPECT_EQ(t.slot[29], reinterpret_cast<KVP_ENTRY>(&KVP_isVerifyVID));
    EXPECT_EQ(t.slot[30], reinterpret_cast<KVP_ENTRY>(&KVP_GetSelectCertInfo));
    EXPECT_EQ(t.slot[31], reinterpret_cast<KVP_ENTRY>(&KVP_GetCertKeyRandom));
}

}  // namespace

// --- nothing of a secret stays in memory --------------------------------------------------

namespace memscan {

// Whether the bytes whose masked form (each byte XOR 0x5A) is given occur in
// the process's writable memory. The clear bytes are never built: every
// candidate is compared through the mask.
bool Found(const std::string& masked) {
    if (masked.empty()) return false;
    const unsigned char first = static_cast<unsigned char>(masked[0]) ^ 0x5A;
    FILE* maps = fopen("/proc/self/maps", "r");
    int mem = open("/proc/self/mem", O_RDONLY);
    if (!maps || mem < 0) {
        ADD_FAILURE() << "cannot read the process's memory";
        if (maps) fclose(maps);
        if (mem >= 0) close(mem);
        return true;
    }
    std::vector<unsigned char> chunk(1 << 20);
    char line[512];
    bool found = false;
    while (!found && fgets(line, sizeof line, maps)) {
        unsigned long lo = 0, hi = 0;
        char perms[8] = {0};
        if (sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) != 3 || perms[0] != 'r' || perms[1] != 'w') continue;
        // The sanitizers' shadow and reserved spaces are vast and hold no
        // program data.
        if (hi - lo > (1ul << 30) || strstr(line, "[vvar]") || strstr(line, "[vsyscall]")) continue;
        for (unsigned long at = lo; at < hi && !found;) {
            const size_t want = std::min<unsigned long>(chunk.size(), hi - at);
            const ssize_t got = pread(mem, chunk.data(), want, static_cast<off_t>(at));
            if (got <= 0) break;
            const size_t n = static_cast<size_t>(got);
            for (size_t i = 0; i + masked.size() <= n && !found; ++i) {
                const void* hit = memchr(chunk.data() + i, first, n - masked.size() + 1 - i);
                if (!hit) break;
                i = static_cast<size_t>(static_cast<const unsigned char*>(hit) - chunk.data());
                size_t j = 1;
                while (j < masked.size() &&
                       (chunk[i + j] ^ 0x5A) == static_cast<unsigned char>(masked[j]))
                    ++j;
                found = j == masked.size();
            }
            // Overlap so a match across two reads is seen.
            at += n > masked.size() ? n - masked.size() : n;
        }
    }
    std::fill(chunk.begin(), chunk.end(), 0);
    fclose(maps);
    close(mem);
    return found;
}

std::string Masked(const char* p, size_t n) {
    std::string m(p, n);
    for (char& c : m) c = static_cast<char>(c ^ 0x5A);
    return m;
}

// A fresh RSA key in PKCS#8 DER, read straight into a masked buffer.
std::string FreshKeyMasked(const qxtest::TempDir& t) {
    EXPECT_EQ(qxtest::runCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -outform DER -out " +
                                 qxtest::shq(t.file("k.der")) + " 2>/dev/null"),
              0);
    std::string buf(4096, '\0');
    int fd = open(t.file("k.der").c_str(), O_RDONLY);
    ssize_t n = fd >= 0 ? read(fd, &buf[0], buf.size()) : -1;
    if (fd >= 0) close(fd);
    unlink(t.file("k.der").c_str());
    if (n <= 0) return "";
    buf.resize(static_cast<size_t>(n));
    for (char& c : buf) c = static_cast<char>(c ^ 0x5A);
    return buf;
}

}  // namespace memscan

TEST_F(SelectTest, NoSecretLeftInMemory) {
    Open();
    qxtest::TempDir t;
    const std::string keyMasked = memscan::FreshKeyMasked(t);
    ASSERT_GT(keyMasked.size(), 600u);
    // Sanity: the scan finds a clear copy when one is there.
    {
        std::string clear = keyMasked;
        for (char& c : clear) c = static_cast<char>(c ^ 0x5A);
        EXPECT_TRUE(memscan::Found(keyMasked));
        secureWipe(&clear[0], clear.size());
    }
    EXPECT_FALSE(memscan::Found(keyMasked));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "expiry" : "end of scope");
        Scope("https://a.test", "s1");
        std::string protMasked;
        {
            // The key handed as Base64, built and wiped here.
            std::string clear = keyMasked;
            for (char& c : clear) c = static_cast<char>(c ^ 0x5A);
            CBinary k(&clear[0], static_cast<int>(clear.size())), c(S(Fx().vidCert), L(Fx().vidCert));
            secureWipe(&clear[0], clear.size());
            ASSERT_EQ(Context()->SetMemoryCert(c, k), 0);
            k.zeroEmpty();
            const CBinary& prot = Context()->m_binMemPriKey;
            protMasked = memscan::Masked(prot.m_pData, static_cast<size_t>(prot.m_nLength));
            // The pair serves the dialog of this scope.
            dialog::queue.push_back(Confirmed(6));
            tagINITOPT init{};
            tagLOADSELECTCERTOPTION load{};
            std::unique_ptr<tagEXTRAOPTION> extra(new tagEXTRAOPTION());
            tagSELCERTINFO info{};
            ASSERT_EQ(KVP_ShowCert(h, true, &init, &load, nullptr, extra.get(), &info), 0);
            secureWipe(&dialog::load, sizeof dialog::load);
            secureWipe(&info, sizeof info);
        }
        EXPECT_TRUE(memscan::Found(protMasked));
        if (round == 0) {
            g_now += Context()->m_nKeyCacheMinutes * 60;
            ASSERT_EQ(KVP_EndScope(h, nullptr, nullptr), 0);
        } else {
            ASSERT_EQ(KVP_EndScope(h, S(std::string("https://a.test")), S(std::string("s1"))), 0);
        }
        EXPECT_FALSE(memscan::Found(protMasked));
        EXPECT_FALSE(memscan::Found(keyMasked));
    }
}
