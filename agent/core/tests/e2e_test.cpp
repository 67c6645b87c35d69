// The end-to-end layer through the dispatcher, with a page written in python3
// (python3-cryptography, hmac, openssl x509) as the other side: handshake,
// key transport, encrypted commands, heartbeat, wrapped replies, the failure
// rows, and many pages at once.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DispatchClient.h"
#include "KestrovanNPDlg.h"
#include "PythonView.h"
#include "TestUtil.h"
#include "TlsMaterial.h"

namespace {

// Every dispatch carries this origin, and GetSessionCopy looks a session up by it together with
// the session id, so both uses must keep the same value.
const char kOrigin[] = "https://app.example";
// Shared by both sides: SetUp gives it to the agent, while wrap and open pass it to the page
// script.
const char kMacKey[] = "pg6Mk2";

using qxtest::Reply;

// A file that cannot be opened gives an empty string, not an error.
std::string readText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Keeps empty fields, so n separators always give n + 1 pieces: "a\t\tb" gives "a", "", "b", and
// an empty line gives one empty string. wrap depends on this to find its columns by position.
std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::string upper(std::string s) {
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF, which a signed char can hold.
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// What the page keeps for one session after the key transport.
struct PageKey {
    // keyB64 travels to the agent as the "key" member; keyHex and ivHex go back to the page
    // script, which needs them in forge and open.
    std::string keyB64, keyHex, ivHex;
    // Same order as the bodies given to wrap, so sealed[1] is the second body.
    std::vector<std::string> sealed;  // the bodies under the key, as hex
};

// The temporary directory, the certificate material and the page script are made once and shared
// by the whole suite. The agent object is a plain member, and gtest builds a new fixture for each
// test, so sessions and stored keys do not carry over from one test to the next.
class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new qxtest::TempDir;
        s_material = new TlsMaterial;
        std::string error;
        ASSERT_EQ(s_material->LoadOrCreateE2E(s_dir->file("cfg"), &error), 0) << error;
        s_page = new std::string(readText(std::string(QX_TEST_DATA_DIR) + "/e2e_page.py"));
    }
    static void TearDownTestSuite() {
        delete s_material;
        delete s_dir;
        delete s_page;
    }

    void SetUp() override {
        app.setCurrentPath(s_dir->path().c_str());
        app.setFileVersion("1.0.0.5");
        ASSERT_EQ(app.InitToolkit(), 0);
        app.SetE2EMaterial(s_material->E2ECertDer(), s_material->E2EKeyDer(), kMacKey);
    }

    static std::string body(const std::string& messageID, const std::string& sid, const Json::Value& params = {}) {
        return qxtest::requestBody(messageID, sid, params, "");
    }

    // The tests use type 1 where the reply is expected in plain JSON, as over TLS, and type 0 for
    // plain HTTP, where the reply comes back wrapped and has to go through open.
    Reply send(const std::string& b, int type = 1) { return qxtest::dispatch(app, b.c_str(), kOrigin, type); }

    Reply encdata(const std::string& sid, const std::string& edata, const std::string& key = "", int type = 1) {
        Json::Value p(Json::objectValue);
        // An empty key leaves the member out altogether, which makes the agent fall back on the
        // key stored for the session. edata is sent even when it is empty.
        if (!key.empty()) p["key"] = key;
        p["edata"] = edata;
        return send(body("encdata", sid, p), type);
    }

    Reply heartbeat(const std::string& sid, const std::string& edata) {
        Json::Value p(Json::objectValue);
        p["edata"] = edata;
        return send(body("heartbeat", sid, p));
    }

    static std::string compact(const Json::Value& v) {
        Json::StreamWriterBuilder w;
        // No indentation puts the whole value on one line; the files handed to the page script
        // hold one reply per line, so a line break here would split a record.
        w["indentation"] = "";
        return Json::writeString(w, v);
    }

    // The page's side of the key transport for each makecert reply.
    std::vector<PageKey> wrap(const std::vector<Reply>& handshakes, const std::vector<std::string>& bodies) {
        qxtest::TempDir tmp;
        std::string replies, plain;
        for (const Reply& r : handshakes) replies += compact(r.json) + "\n";
        // One body per line, so a body must not contain a line break itself.
        for (const std::string& b : bodies) plain += b + "\n";
        qxtest::writeFile(tmp.file("replies"), replies);
        qxtest::writeFile(tmp.file("bodies"), plain);
        std::string out;
        int rc = qxtest::runPython(*s_page, {"wrap", kMacKey, tmp.file("replies"), tmp.file("bodies")}, &out);
        // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and need
        // a void function. Callers assert the number of keys themselves before indexing.
        EXPECT_EQ(rc, 0) << out;
        std::vector<PageKey> keys;
        for (const std::string& line : qxtest::linesOf(out)) {
            std::vector<std::string> cols = split(line, '\t');
            // A row needs its three key columns before the sealed bodies can be taken from the
            // fourth on; with two bodies a full row has five. A skipped row shows up in the size
            // check below, and would shift the later keys against their handshakes.
            if (cols.size() < 3) continue;
            PageKey k;
            k.keyB64 = cols[0];
            k.keyHex = cols[1];
            k.ivHex = cols[2];
            k.sealed.assign(cols.begin() + 3, cols.end());
            keys.push_back(k);
        }
        EXPECT_EQ(keys.size(), handshakes.size()) << out;
        return keys;
    }

    // A block that does not open under the page's key.
    std::string forge(const PageKey& k) {
        std::string out;
        EXPECT_EQ(qxtest::runPython(*s_page, {"forge", k.keyHex, k.ivHex}, &out), 0) << out;
        std::vector<std::string> lines = qxtest::linesOf(out);
        // Without output the result is an empty string, since lines[0] on an empty vector would be
        // undefined.
        return lines.empty() ? std::string() : lines[0];
    }

    // Each wrapped reply opened by the page: "outer<TAB>inner<TAB>MessageID".
    std::vector<std::string> open(const std::vector<std::pair<const PageKey*, std::string>>& replies) {
        qxtest::TempDir tmp;
        std::string lines;
        for (const auto& r : replies) {
            Json::Value v;
            Json::CharReaderBuilder rb;
            std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
            std::string errs;
            reader->parse(r.second.data(), r.second.data() + r.second.size(), &v, &errs);
            // Each row pairs a reply with its own page's key and IV. Results are compared by
            // index, so the order of the rows has to be the order of the answers.
            lines += r.first->keyHex + "\t" + r.first->ivHex + "\t" + compact(v) + "\n";
        }
        qxtest::writeFile(tmp.file("wrapped"), lines);
        std::string out;
        EXPECT_EQ(qxtest::runPython(*s_page, {"open", kMacKey, tmp.file("wrapped")}, &out), 0) << out;
        return qxtest::linesOf(out);
    }

    Reply makecert(const std::string& sid) {
        // Expects success, so the test of a failing handshake sends its request through send
        // instead.
        Reply r = send(body("makecert", sid));
        EXPECT_EQ(r.json["ResultCode"].asInt(), 0) << r.text;
        return r;
    }

    static qxtest::TempDir* s_dir;
    static TlsMaterial* s_material;
    static std::string* s_page;
    CKestrovanNPDlg app;
};

qxtest::TempDir* EndToEnd::s_dir = nullptr;
TlsMaterial* EndToEnd::s_material = nullptr;
std::string* EndToEnd::s_page = nullptr;

// The inner commands are sealed by the page. This one answers 0 and PKI_Init answers 1001, so the
// opened replies can be told apart.
std::string setProperty() { return "{\"Version\":\"2.0\",\"ServiceID\":\"in\",\"MessageID\":\"SetPropertyJS\",\"0\":\"x\"}"; }
std::string pkiInit() { return "{\"Version\":\"2.0\",\"ServiceID\":\"in\",\"MessageID\":\"PKI_Init\"}"; }
std::string installCheck() {
    return "{\"Version\":\"2.0\",\"ServiceID\":\"in\",\"MessageID\":\"InstallCheck\",\"0\":\"S2\",\"1\":\"B\"}";
}

// One session runs through the whole test and the steps build on each other: the first encdata
// stores the key that the later command and heartbeats use without sending it.
TEST_F(EndToEnd, HandshakeKeyTransportCommandAndHeartbeat) {
    Reply hs = makecert("S1");
    EXPECT_EQ(hs.json["algoasync"].asString(), "RSA");
    EXPECT_EQ(hs.json["algosync"].asString(), "SEED-CBC");
    EXPECT_EQ(hs.json["algomac"].asString(), "sha256");
    EXPECT_EQ(hs.json["E2ESessionID"].asString().size(), 32u);
    EXPECT_FALSE(hs.json.isMember("ResultMessage"));

    // The third body is no JSON on purpose: a heartbeat only has to open under the key, whereas
    // the same kind of text in encdata gives 44, as FailureRows shows.
    std::vector<PageKey> keys = wrap({hs}, {installCheck(), setProperty(), "heartbeat body"});
    ASSERT_EQ(keys.size(), 1u);
    const PageKey& k = keys[0];
    ASSERT_EQ(k.sealed.size(), 3u);

    // InstallCheck inside encdata is no command: no reply body, yet the key is kept.
    Reply r = encdata("S1", k.sealed[0], k.keyB64);
    EXPECT_FALSE(r.has) << r.text;
    EXPECT_EQ(app.getSessionSize(), 1) << "no session made from the inner InstallCheck";

    // The stored key now opens a command sent without "key"; TLS keeps it plain.
    r = encdata("S1", k.sealed[1]);
    // JsonCpp reads a missing member as null and its asInt as 0, so a ResultCode of 0 does not by
    // itself prove that a reply came.
    ASSERT_TRUE(r.has);
    EXPECT_EQ(r.json["MessageID"].asString(), "encdata");
    EXPECT_EQ(r.json["ResultCode"].asInt(), 0);
    EXPECT_FALSE(r.json.isMember("edata"));

    r = heartbeat("S1", k.sealed[2]);
    // 99 is the answer for a heartbeat that opens under the stored key; a ResultCode of 0 below
    // means the handshake was renewed instead.
    EXPECT_EQ(r.json["ResultCode"].asInt(), 99) << r.text;
    // Test isMember before reading the same name with [], because JsonCpp's operator[] on a
    // non-const object inserts a null member.
    EXPECT_FALSE(r.json.isMember("ResultMessage"));
    EXPECT_FALSE(r.json.isMember("E2ESessionID"));

    // A wrong key: the heartbeat renews the handshake.
    r = heartbeat("S1", forge(k));
    EXPECT_EQ(r.json["ResultCode"].asInt(), 0);
    EXPECT_EQ(r.json["certmac"].asString(), "cermachexstring");
    EXPECT_EQ(r.json["cert"].asString(), "");
    std::string renewed = r.json["E2ESessionID"].asString();
    EXPECT_EQ(renewed.size(), 32u);
    EXPECT_NE(renewed, hs.json["E2ESessionID"].asString());
    std::string stored;
    // The last argument receives the session's current E2ESessionID, which must be the one just
    // announced to the page.
    ASSERT_TRUE(app.GetSessionCopy(kOrigin, "S1", nullptr, nullptr, &stored));
    EXPECT_EQ(stored, renewed);
    // ... and leaves the key as it was.
    EXPECT_EQ(heartbeat("S1", k.sealed[2]).json["ResultCode"].asInt(), 99);
}

TEST_F(EndToEnd, WrappedRepliesOverPlainHttp) {
    Reply hs = makecert("W1");
    std::vector<PageKey> keys = wrap({hs}, {setProperty(), pkiInit()});
    ASSERT_EQ(keys.size(), 1u);
    const PageKey& k = keys[0];
    // This call has to come first: it transports the key, and the next one sends none.
    Reply a = encdata("W1", k.sealed[0], k.keyB64, 0);
    Reply b = encdata("W1", k.sealed[1], "", 0);
    ASSERT_TRUE(a.has && b.has);
    for (const Reply* r : {&a, &b}) {
        EXPECT_EQ(r->json["MessageID"].asString(), "encdata");
        EXPECT_EQ(r->json["ResultCode"].asInt(), 0);
        EXPECT_FALSE(r->json.isMember("ResultMessage"));
    }
    // The pairs hold pointers into keys, so that vector must stay alive and unchanged until open
    // returns.
    std::vector<std::string> opened = open({{&k, a.text}, {&k, b.text}});
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "0\t0\tSetPropertyJS");
    EXPECT_EQ(opened[1], "0\t1001\tPKI_Init") << "the command's own code travels inside";
}

TEST_F(EndToEnd, SecondMakecertVoidsTheOldKey) {
    Reply first = makecert("M1");
    Reply second = makecert("M1");
    EXPECT_NE(first.json["E2ESessionID"].asString(), second.json["E2ESessionID"].asString());
    // certmac stays the same while the E2ESessionID changes, so it does not depend on the session
    // id.
    EXPECT_EQ(first.json["certmac"].asString(), second.json["certmac"].asString());
    // The page derives one key per handshake, keys[0] from the replaced E2ESessionID and keys[1]
    // from the current one.
    std::vector<PageKey> keys = wrap({first, second}, {setProperty()});
    ASSERT_EQ(keys.size(), 2u);
    Reply stale = encdata("M1", keys[0].sealed[0], keys[0].keyB64);
    int code = stale.json["ResultCode"].asInt();
    // the agent derives another key: the text does not open (33) or, rarely,
    // opens to bytes that are no JSON (44)
    EXPECT_TRUE(code == 33 || code == 44) << stale.text;
    Reply fresh = encdata("M1", keys[1].sealed[0], keys[1].keyB64);
    EXPECT_EQ(fresh.json["ResultCode"].asInt(), 0) << fresh.text;
}

TEST_F(EndToEnd, FailureRows) {
    // no key on a fresh session
    Reply r = encdata("F1", "00112233445566778899aabbccddeeff");
    EXPECT_EQ(r.json["ResultCode"].asInt(), 33);
    EXPECT_EQ(r.json["ResultMessage"].asString(),
              "[QXTK_CRYPT_SetKeyAndIV] 대칭키 암복호화에 사용될 key(pKey)를 지정하세요.") << "the toolkit's text, read as Korean";

    Reply hs = makecert("F2");
    std::vector<PageKey> keys = wrap({hs}, {setProperty(), "this is no JSON", "[1,2]", "{\"MessageID\":5}"});
    ASSERT_EQ(keys.size(), 1u);
    const PageKey& k = keys[0];
    // Stores the key that the rows with an empty key column rely on.
    ASSERT_EQ(encdata("F2", k.sealed[0], k.keyB64).json["ResultCode"].asInt(), 0);

    struct Row {
        const char* name;
        std::string edata;
        std::string key;
        int code;
        std::string message;  // "" : any
    };
    // Replaces the digits at positions 10 and 11 and keeps the length, so the row differs from a
    // good one only in its characters.
    const std::string nonHex = k.sealed[0].substr(0, 10) + "zz" + k.sealed[0].substr(12);
    // The rows share one session and run in order. Appending "7" leaves an odd digit count and
    // still succeeds, while cutting two digits removes one whole byte, so the ciphertext no longer
    // fills its last block. "AAAA" is valid Base64 but decodes to only three bytes.
    const Row rows[] = {
        {"upper-case hex", upper(k.sealed[0]), "", 0, ""},
        {"odd digit dropped", k.sealed[0] + "7", "", 0, ""},
        {"not JSON", k.sealed[1], "", 44, "JSON parse error"},
        {"JSON array", k.sealed[2], "", 44, "JSON parse error"},
        {"number as MessageID", k.sealed[3], "", 44, "JSON parse error"},
        {"non-hex character", nonHex, "", 33, "edata holds a character that is not a hexadecimal digit"},
        {"cut ciphertext", k.sealed[0].substr(0, k.sealed[0].size() - 2), "", 33, ""},
        {"empty edata", "", "", 33, ""},
        {"key not Base64", k.sealed[0], "***", 11, "the transported key could not be decrypted"},
        {"key of the wrong size", k.sealed[0], "AAAA", 11, "the transported key could not be decrypted"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reply x = encdata("F2", row.edata, row.key);
        ASSERT_TRUE(x.has);
        EXPECT_EQ(x.json["ResultCode"].asInt(), row.code) << x.text;
        EXPECT_EQ(x.json["MessageID"].asString(), "encdata");
        if (row.code != 0) {
            EXPECT_TRUE(x.json["ResultMessage"].isString());
        }
        if (!row.message.empty()) {
            EXPECT_EQ(x.json["ResultMessage"].asString(), row.message);
        }
        // The session key must not appear in any reply text, error messages included.
        EXPECT_EQ(x.text.find(k.keyHex), std::string::npos);
    }
    // a failed transport leaves the stored key in use
    EXPECT_EQ(encdata("F2", k.sealed[0]).json["ResultCode"].asInt(), 0);
    // a forged "key" opens to a stand-in secret (no padding oracle): the key
    // derived from it does not open the page's text, and it replaces the old one
    std::string forged;
    // "AQEB" decodes to three bytes of 0x01, so 85 rounds give 255 bytes and the final "AQ==" adds
    // the last one.
    for (int i = 0; i < 85; ++i) forged += "AQEB";
    forged += "AQ==";  // 256 bytes of 0x01
    // The first round sends the forged key, the second sends none. That the second fails as well
    // shows the stored key was replaced, since the same text opened just before.
    for (int i = 0; i < 2; ++i) {
        Reply x = encdata("F2", k.sealed[0], i == 0 ? forged : "");
        int c = x.json["ResultCode"].asInt();
        EXPECT_TRUE(c == 33 || c == 44) << x.text;
    }
}

TEST_F(EndToEnd, KeyTransportBeforeMakecertFailsDerivation) {
    Reply hs = makecert("K0");
    std::vector<PageKey> keys = wrap({hs}, {setProperty()});
    ASSERT_EQ(keys.size(), 1u);
    // another session has no E2ESessionID yet
    Reply r = encdata("K1", keys[0].sealed[0], keys[0].keyB64);
    EXPECT_EQ(r.json["ResultCode"].asInt(), 22) << r.text;
}

TEST_F(EndToEnd, WithoutMacKeyTheHandshakeFails) {
    // Replaces the material from SetUp with the same certificate and key but an empty MAC key.
    app.SetE2EMaterial(s_material->E2ECertDer(), s_material->E2EKeyDer(), "");
    Reply r = send(body("makecert", "N1"));
    EXPECT_NE(r.json["ResultCode"].asInt(), 0);
    // A missing member also reads as "", so this holds whether the field is empty or left out.
    EXPECT_EQ(r.json["E2ESessionID"].asString(), "");
    EXPECT_EQ(r.json["certmac"].asString(), "");
}

// Thirty pages, each with its own key, sending encrypted commands at once over
// plain HTTP: every wrapped reply opens under its own page's key.
TEST_F(EndToEnd, ThirtyPagesAtOnce) {
    const int kPages = 30, kRounds = 8;
    std::vector<Reply> handshakes;
    for (int i = 0; i < kPages; ++i) handshakes.push_back(makecert("P" + std::to_string(i)));
    std::vector<PageKey> keys = wrap(handshakes, {setProperty(), pkiInit()});
    ASSERT_EQ(keys.size(), static_cast<size_t>(kPages));
    // The keys are stored one after another before any thread starts, because the workers send
    // their commands without a key.
    for (int i = 0; i < kPages; ++i)
        ASSERT_EQ(encdata("P" + std::to_string(i), keys[i].sealed[0], keys[i].keyB64).json["ResultCode"].asInt(), 0);

    std::mutex lock;
    std::vector<std::pair<const PageKey*, std::string>> replies;
    std::vector<std::string> expected;
    // Atomic because the workers raise it outside the lock.
    std::atomic<int> unanswered(0);
    std::vector<std::thread> workers;
    for (int i = 0; i < kPages; ++i) {
        // i is captured by value since the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        workers.emplace_back([&, i] {
            for (int n = 0; n < kRounds; ++n) {
                // Sent outside the lock so that the requests really overlap. Even rounds send
                // SetPropertyJS and odd ones PKI_Init, four of each per page.
                Reply r = encdata("P" + std::to_string(i), keys[i].sealed[n % 2], "", 0);
                if (!r.has) {
                    ++unanswered;
                    continue;
                }
                // Both pushes happen under one lock: replies arrive in any order, but replies[j]
                // and expected[j] must belong together.
                std::lock_guard<std::mutex> g(lock);
                replies.push_back({&keys[i], r.text});
                expected.push_back(n % 2 ? "0\t1001\tPKI_Init" : "0\t0\tSetPropertyJS");
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(unanswered.load(), 0);
    // A single script run opens all the replies, 30 × 8 = 240 when none is unanswered.
    std::vector<std::string> opened = open(replies);
    ASSERT_EQ(opened.size(), expected.size());
    for (size_t i = 0; i < opened.size(); ++i) EXPECT_EQ(opened[i], expected[i]) << i;
}

}  // namespace
