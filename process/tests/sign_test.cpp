// The signing commands with the stand-in dialog, each run with an RSA and a
// KCDSA signer: every SignedData is checked over the content the command
// signs (frames unwrapped by the fake server), with its signer and signing
// time, by `openssl cms -verify` against the test root (RSA) or by the
// toolkit (KCDSA); the key cache and the memory pair serve only the scope
// that confirmed them, within the cache's lifetime.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "SignFixture.h"

namespace {

using namespace dialog;
using ptest::FileText;
using ptest::L;
using ptest::S;
using Ctx = CKestrovanProcessInterface;

class SignTest : public dialog::SignFixture {
protected:
    void Start() {
        Open();
        Scope("https://www.session.test", "tab1");
    }
    std::string Unbase64(const std::string& text) {
        qxtest::writeFile(tmp.file("b64"), text + "\n");
        Shell("openssl base64 -d -A -in " + qxtest::shq(tmp.file("b64")) + " -out " + qxtest::shq(tmp.file("bin")));
        return FileText(tmp.file("bin"));
    }
    int SignData(int mode, const std::string& data, const std::string& sid = "sid-1") {
        std::string s = sid, d = data;
        return KVP_SignData(h, S(s), L(s), mode, S(d), L(d));
    }
};

// The commands that sign with the user's certificate, once per signer.
class SignerTest : public SignTest, public ::testing::WithParamInterface<SignerKind> {
protected:
    void SetUp() override {
        SignTest::SetUp();
        UseSigner(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Signers, SignerTest, ::testing::Values(kRsaSigner, kKcdsaSigner), SignerName);

TEST_P(SignerTest, SignDataModesAndCache) {
    Start();
    // Mode 0 before anything is cached: 119 and its message, no dialog.
    EXPECT_EQ(SignData(0, "hello"), 119);
    EXPECT_EQ(Returned(), Ctx::MessageText(119));
    EXPECT_EQ(dialog::calls, 0);

    // Mode 1: the dialog, a signed frame, and the pair cached.
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(SignData(1, "hello"), 1);
    EXPECT_EQ(dialog::calls, 1);
    Verify(Unframe(Returned(), 20), "hello");
    EXPECT_EQ(std::string(Context()->m_sessionInfo.sid), "sid-1");
    // The cached key is held protected.
    const std::string key = SignerKey();
    const tagSESSIONINFO& s = Context()->m_sessionInfo;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.cachedPriKey), static_cast<size_t>(s.nCachedPriKeyLen))
                  .find(key.substr(0, 24)),
              std::string::npos);

    // Mode 0 from the same scope signs with it, without a dialog.
    ASSERT_EQ(SignData(0, "second"), 1);
    EXPECT_EQ(dialog::calls, 1);
    Verify(Unframe(Returned(), 20), "second");
    // Mode 1 cleared the session's key pairs.
    EXPECT_EQ(KVP_CheckCreateSession(h, nullptr, 0), 137);

    // Another origin with the same session id: 119, no signature.
    Scope("https://evil.test", "tab1");
    EXPECT_EQ(SignData(0, "x"), 119);
    EXPECT_EQ(Returned(), Ctx::MessageText(119));
    // Back in the scope, after the lifetime: 119 (use did not renew it).
    Scope("https://www.session.test", "tab1");
    g_now += Context()->m_nKeyCacheMinutes * 60;
    EXPECT_EQ(SignData(0, "x"), 119);
    EXPECT_EQ(Context()->m_sessionInfo.nCachedPriKeyLen, 0);

    // After the scope ends: 119.
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(SignData(1, "again"), 1);
    EXPECT_EQ(KVP_EndScope(h, S(std::string("https://www.session.test")), S(std::string("tab1"))), 0);
    Scope("https://www.session.test", "tab1");
    EXPECT_EQ(SignData(0, "x"), 119);

    // Rows of the inputs.
    EXPECT_EQ(SignData(1, "x", ""), 105);
    dialog::queue.push_back(Cancelled());
    EXPECT_EQ(SignData(1, "x"), 106);
    EXPECT_EQ(Returned(), Ctx::MessageText(106));
    EXPECT_EQ(KVP_SignData(nullptr, S(std::string("s")), 1, 1, S(std::string("x")), 1), 100);
}

TEST_P(SignerTest, NsSignedDataOptions) {
    Start();
    std::string sid = "sid-1", data = "page data";
    // Default option 4: a bare SignedData without its content.
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(KVP_NS_SignedData(h, S(sid), L(sid), S(data), L(data), false), 1);
    Verify(Unbase64(Returned()), data, true);
    KVP_NS_GetCertSerialNum(h);
    EXPECT_EQ(Returned(), "0a 0b");

    // Option 2 and Base64 input: a ContentInfo with the decoded content.
    KVP_SetPropertyN(h, S(std::string("CMSOption")), 2);
    std::string b64 = B64(data);
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(KVP_NS_SignedData(h, S(sid), L(sid), S(b64), L(b64), true), 1);
    Verify(Unbase64(Returned()), data);

    // Not Base64: 133 before any dialog.
    dialog::calls = 0;
    std::string bad = "***";
    EXPECT_EQ(KVP_NS_SignedData(h, S(sid), L(sid), S(bad), L(bad), true), 133);
    EXPECT_EQ(dialog::calls, 0);
    EXPECT_EQ(Returned(), Ctx::MessageText(133));
}

TEST_P(SignerTest, SignData2OverBase64AndExtra) {
    Start();
    std::string sid = "sid-1", data = "abc\x01\x02", extra = "k=v";
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(KVP_SignData2(h, S(sid), L(sid), S(data), L(data), S(extra), L(extra)), 1);
    Verify(Unbase64(Returned()), B64(data) + "&" + extra);
    // Empty data: 124 after the selection.
    dialog::queue.push_back(SignerAnswer());
    dialog::calls = 0;
    EXPECT_EQ(KVP_SignData2(h, S(sid), L(sid), nullptr, 0, S(extra), L(extra)), 124);
    EXPECT_EQ(dialog::calls, 1);
}

TEST_P(SignerTest, CertAndKeyOptions) {
    Start();
    std::string sid = "sid-1", data = "opt";
    // Options 0 and 2 need a cache of this scope.
    EXPECT_EQ(KVP_SignedData_CertAndKeyOption(h, S(sid), L(sid), 2, S(data), L(data)), 119);
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(SignData(1, "login"), 1);
    Returned();
    dialog::calls = 0;
    // Option 2: the cached pair, no dialog; it stays as the memory pair.
    ASSERT_EQ(KVP_SignedData_CertAndKeyOption(h, S(sid), L(sid), 2, S(data), L(data)), 1);
    EXPECT_EQ(dialog::calls, 0);
    Verify(Unbase64(Returned()), data);
    EXPECT_EQ(Context()->m_binMemCert.m_nLength, L(SignerCert()));
    // Option 3 shows it on the memory medium.
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(KVP_SignedData_CertAndKeyOption(h, S(sid), L(sid), 3, S(data), L(data)), 1);
    EXPECT_EQ(dialog::load.bMemoryCert, 1);
    EXPECT_EQ(dialog::load.nMemPriKeyLen, L(SignerKey()));
    Verify(Unbase64(Returned()), data);
    // Option 0: the user confirms the cached pair in the dialog.
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(KVP_SignedData_CertAndKeyOption(h, S(sid), L(sid), 0, S(data), L(data)), 1);
    EXPECT_EQ(dialog::load.bMemoryCert, 1);
    Verify(Unbase64(Returned()), data);
    // Option 4 with the memory pair: signs with it, no dialog.
    dialog::calls = 0;
    ASSERT_EQ(KVP_SignedData_CertAndKeyOption(h, S(sid), L(sid), 4, S(data), L(data)), 1);
    EXPECT_EQ(dialog::calls, 0);
    Verify(Unbase64(Returned()), data);
    // From another scope: options 0 and 2 answer 119; option 4 and 3 go to
    // the ordinary dialog.
    Scope("https://b.test", "tab1");
    EXPECT_EQ(KVP_SignedData_CertAndKeyOption(h, S(sid), L(sid), 0, S(data), L(data)), 119);
    EXPECT_EQ(KVP_SignedData_CertAndKeyOption(h, S(sid), L(sid), 2, S(data), L(data)), 119);
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(KVP_SignedData_CertAndKeyOption(h, S(sid), L(sid), 4, S(data), L(data)), 1);
    EXPECT_EQ(dialog::calls, 1);
    EXPECT_EQ(dialog::load.bMemoryCert, 0);
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(KVP_SignedData_CertAndKeyOption(h, S(sid), L(sid), 3, S(data), L(data)), 1);
    EXPECT_EQ(dialog::load.bMemoryCert, 0);
}

TEST_P(SignerTest, Pkcs7MemoryMode) {
    Start();
    std::string data = "pkcs7";
    // Memory mode with nothing held: 106.
    EXPECT_EQ(KVP_SignedData_PKCS7(h, true, false, S(data), L(data)), 106);
    EXPECT_EQ(KVP_SignedData_PKCS7(h, false, false, nullptr, 0), 105);
    // Memory pair set in this scope: signs without a dialog.
    const std::string cert = SignerCert(), key = SignerKey();
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(SetMemory(cert, key), 1);
    dialog::calls = 0;
    ASSERT_EQ(KVP_SignedData_PKCS7(h, true, false, S(data), L(data)), 1);
    EXPECT_EQ(dialog::calls, 0);
    Verify(Unbase64(Returned()), data);
    // From another scope: 106, nothing signed.
    Scope("https://b.test", "tab1");
    EXPECT_EQ(KVP_SignedData_PKCS7(h, true, false, S(data), L(data)), 106);
    EXPECT_EQ(Returned(), Ctx::MessageText(106));
    // The ordinary dialog without memory mode.
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(KVP_SignedData_PKCS7(h, false, false, S(data), L(data)), 1);
    Verify(Unbase64(Returned()), data);
}

TEST(SignTable, FunctionTableSlots) {
    KVP_FUNCTION_LIST t{};
    ASSERT_EQ(KVP_GetFunctionList(&t), 0);
    EXPECT_EQ(t.slot[16], reinterpret_cast<KVP_ENTRY>(&KVP_SignData));
    EXPECT_EQ(t.slot[19], reinterpret_cast<KVP_ENTRY>(&KVP_SignedData_PKCS7));
    EXPECT_EQ(t.slot[20], reinterpret_cast<KVP_ENTRY>(&KVP_SignedData_CertAndKeyOption));
    EXPECT_EQ(t.slot[34], reinterpret_cast<KVP_ENTRY>(&KVP_GetMediaType));
    EXPECT_EQ(t.slot[35], reinterpret_cast<KVP_ENTRY>(&KVP_NS_SignedData));
}

}  // namespace

namespace {

TEST_P(SignerTest, NsSignedDataWithVidCheck) {
    Start();
    CBinary sid(S(std::string("sid-1")), 5), idn(S(Fx().idn), L(Fx().idn));
    const std::string data = "vid data", b64 = B64(data);
    CBinary text(S(b64), L(b64));
    // The RSA row signs with the VID fixture's certificate, the KCDSA row
    // with the KCDSA certificate, which carries the same VID; both answers
    // hold the fixture's random.
    const dialog::Answer vid = Kcdsa() ? SignerAnswer() : Confirmed();
    // The test signing certificate carries no VID.
    dialog::queue.push_back(Signer());
    std::string other = Fx().idn;
    other.back() = other.back() == '7' ? '8' : '7';
    CBinary wrong(S(other), L(other));
    // The signer's certificate carries no VID: 121 with its message.
    EXPECT_EQ(Context()->NS_SignedDataWithVIDCheck(sid, text, idn, true), 121);
    EXPECT_EQ(Returned(), Ctx::MessageText(121));
    dialog::queue.push_back(vid);
    EXPECT_EQ(Context()->NS_SignedDataWithVIDCheck(sid, text, wrong, true), 121);
    CBinary none;
    EXPECT_EQ(Context()->NS_SignedDataWithVIDCheck(sid, none, idn, true), 105);
    std::string bad = "***";
    CBinary badText(S(bad), L(bad));
    dialog::calls = 0;
    EXPECT_EQ(Context()->NS_SignedDataWithVIDCheck(sid, badText, idn, true), 133);
    EXPECT_EQ(dialog::calls, 0);
    // The VID certificate with the right number: a signed frame that
    // verifies with the certificate itself as signer.
    dialog::queue.push_back(vid);
    ASSERT_EQ(Context()->NS_SignedDataWithVIDCheck(sid, text, idn, true), 0);
    const std::string sd = Unframe(Returned(), 20);
    if (Kcdsa()) {
        Verify(sd, data);
        return;
    }
    qxtest::writeFile(tmp.file("vid.der"), sd);
    std::string out;
    EXPECT_EQ(qxtest::openssl("cms -verify -noverify -inform DER -in " + qxtest::shq(tmp.file("vid.der")) + " -out " +
                                  qxtest::shq(tmp.file("vid.out")),
                              &out),
              0)
        << out;
    EXPECT_EQ(FileText(tmp.file("vid.out")), data);
}

}  // namespace

namespace {

// The toolkit's check of a KCDSA signature is not vacuous: other content
// or a changed signature fails it.
TEST_F(SignTest, KcdsaCheckCatchesChanges) {
    Start();
    UseSigner(kKcdsaSigner);
    std::string sid = "sid-1", data = "kcdsa page data";
    dialog::queue.push_back(SignerAnswer());
    ASSERT_EQ(KVP_NS_SignedData(h, S(sid), L(sid), S(data), L(data), false), 1);
    const std::string sd = Unbase64(Returned());
    Verify(sd, data, true);
    void* const tk = Context()->m_hToolkit;
    auto check = [&](const std::string& der, const std::string& content) {
        ToolkitBytes in(tk), c(tk);
        EXPECT_EQ(in.Set(der.data(), L(der)), 0);
        EXPECT_EQ(c.Set(content.data(), L(content)), 0);
        int n = 0;
        return CMSProcessSignedData(tk, 0x04, in.get(), c.get(), &n);
    };
    ASSERT_EQ(check(sd, data), 0) << ToolkitError();
    // The signature value is the last OCTET STRING of the one SignerInfo.
    std::string badSig = sd;
    badSig[badSig.size() - 5] ^= 0x01;
    struct Row {
        const char* name;
        std::string der, content;
    };
    const Row rows[] = {
        {"other content", sd, "kcdsa page datA"},
        {"changed signature", badSig, data},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(check(r.der, r.content), 5009) << ToolkitError();
    }
}

}  // namespace

namespace {

// The KCDSA fixture as python3 reads it: the store's key opens with the
// store password (PBKDF2 and AES-CBC by hashlib and python3-cryptography) to
// the same PrivateKeyInfo the toolkit gives the stand-in dialog; its x
// matches the certificate's y (y = g^(x^-1 mod q) mod p); the certificate
// is signed by the test intermediate.
TEST_F(SignTest, KcdsaFixtureAsPythonReadsIt) {
    Start();
    UseSigner(kKcdsaSigner);
    std::string out;
    ASSERT_EQ(qxtest::runPython(R"PY(
import hashlib, sys
from cryptography import x509
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

def tlv(d, i=0):
    n = d[i + 1]
    h = 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(d[i + 2:i + 2 + k], "big")
        h += k
    return d[i], d[i + h:i + h + n], i + h + n
def kids(d):
    out, i = [], 0
    while i < len(d):
        t, v, i = tlv(d, i)
        out.append((t, v))
    return out
PBES2, PBKDF2 = bytes.fromhex("2a864886f70d01050d"), bytes.fromhex("2a864886f70d01050c")
HMAC256, AES256 = bytes.fromhex("2a864886f70d0209"), bytes.fromhex("60864801650304012a")
store, cert_der, ica_pem, pw = sys.argv[1:5]
(_, alg), (_, sealed) = kids(tlv(open(store, "rb").read())[1])
(_, oid), (_, params) = kids(alg)
assert oid == PBES2
(_, kdf), (_, enc) = kids(params)
(_, kdf_oid), (_, kdf_params) = kids(kdf)
assert kdf_oid == PBKDF2
k = kids(kdf_params)
salt, rounds = k[0][1], int.from_bytes(k[1][1], "big")
assert kids(k[-1][1])[0][1] == HMAC256
(_, enc_oid), (_, iv) = kids(enc)
assert enc_oid == AES256
key = hashlib.pbkdf2_hmac("sha256", pw.encode(), salt, rounds, 32)
d = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
u = padding.PKCS7(128).unpadder()
pki = u.update(d.update(sealed) + d.finalize()) + u.finalize()
(_, ver), (_, kalg), (_, xs) = kids(tlv(pki)[1])
(_, koid), (_, dom) = kids(kalg)
p, q, g = (int.from_bytes(v, "big") for _, v in kids(dom))
x = int.from_bytes(tlv(xs)[1], "big")
cert = x509.load_der_x509_certificate(open(cert_der, "rb").read())
cert.verify_directly_issued_by(x509.load_pem_x509_certificate(open(ica_pem, "rb").read()))
tbs = kids(tlv(cert.tbs_certificate_bytes)[1])
spki = [v for t, v in tbs if t == 0x30][4]
(_, salg), (_, bits) = kids(spki)
y = int.from_bytes(tlv(bits[1:])[1], "big")
assert kids(salg)[0][1] == koid
print("y ok" if pow(g, pow(x, -1, q), p) == y else "y differs")
print(pki.hex())
)PY",
                                {kKcdsa + "signPri.key", kKcdsa + "signCert.der", kCms + "ica.pem", "fixture-pass"},
                                &out),
              0)
        << out;
    const std::vector<std::string> lines = qxtest::linesOf(out);
    ASSERT_EQ(lines.size(), 2u) << out;
    EXPECT_EQ(lines[0], "y ok");
    EXPECT_EQ(lines[1], ptest::Hex(SignerKey()));
}

}  // namespace
