/*
 * Turns one JSON request text into a tree that the lookup methods read, and builds JSON reply
 * texts from arguments and stored settings. setJSONstring has to succeed before a lookup finds
 * anything, since memberText checks m_bJSONRead first. For a wrapped reply, setCommonResultValue
 * builds an inner JSON text, has it encrypted to hex, takes a MAC over that hex and puts both into
 * an outer plain reply. Mode, key, IV, inner header and toolkit manager must therefore be set
 * before it is called. The encryption result travels between the methods in m_nLastToolkitCode.
 */
#include "JSONManager.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "Binary.h"
#include "Cp949Text.h"
#include "QXToolkitManager.h"
#include "SecureWipe.h"

namespace {

// The value 0 to 15 of a hexadecimal digit in either case, so 'b' gives 11. The -1 for other bytes
// lets decodePercent tell a real escape from a lone '%'.
int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoding: a '%' followed by two hexadecimal digits becomes that byte;
// everything else, '+' and a '%' without two digits behind it included, is
// copied as it is.
std::string decodePercent(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    // i never passes n, so the unsigned difference cannot wrap. Fewer than three bytes cannot hold
    // a whole escape, and a short text skips the loop altogether.
    while (n - i >= 3) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int hi, lo;
        if (c == '%' && (hi = hexDigit(static_cast<unsigned char>(text[i + 1]))) >= 0 &&
            (lo = hexDigit(static_cast<unsigned char>(text[i + 2]))) >= 0) {
            // For "%4A", hi is 4 and lo is 10, which gives 0x4A, the letter J. The result is not
            // scanned again: "%2541" becomes "%41", not "A".
            out.push_back(static_cast<char>((hi << 4) | lo));
            i += 3;
        } else {
            out.push_back(static_cast<char>(c));
            ++i;
        }
    }
    // Copies the last bytes the loop left over, two at most. With i equal to the length this
    // appends nothing.
    out.append(text, i, std::string::npos);
    return out;
}

// Json::Value cannot be built from a null C string, so the reply builders pass their optional
// texts through here and a missing one appears as "".
const char* orEmpty(const char* s) { return s ? s : ""; }

}  // namespace

// Mode 0 makes setCommonResultValue answer plain until setE2EMode(1) is called. The key and IV
// arrays start as zeros with length 0.
CJSONManager::CJSONManager()
    : m_nE2EMode(0),
      m_nMustResultMessage(0),
      m_nE2EKeyLen(0),
      m_nE2EIvLen(0),
      m_byE2EKey(),
      m_byE2EIv(),
      m_pToolkitManager(nullptr),
      m_nLastToolkitCode(0),
      m_jsonRoot(),
      m_bJSONRead(false) {}

// Overwrites key and IV before their memory is given back. The toolkit manager is left alone
// because this object does not own it.
CJSONManager::~CJSONManager() {
    secureWipe(m_byE2EKey, sizeof m_byE2EKey);
    secureWipe(m_byE2EIv, sizeof m_byE2EIv);
}

namespace {

// The reader reads the text where it is (a body of many megabytes is not
// copied first), with the rules the agent has always read by: comments
// allowed, no trailing commas, no byte-order mark, nesting up to 1,000.
Json::CharReader* newReader() {
    // Settings not named here keep the library's defaults. The caller owns the returned reader and
    // has to delete it; setJSONstring does so through a unique_ptr.
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowTrailingCommas"] = false;
    builder["skipBom"] = false;
    return builder.newCharReader();
}

}  // namespace

int CJSONManager::setJSONstring(const char* text) {
    // Cleared before anything can fail, so after a refused text the lookups answer as if nothing
    // was read, even though m_jsonRoot still holds the tree of an earlier success.
    m_bJSONRead = false;
    if (!text || !*text) return 1;
    try {
        // Parsing goes into a local tree, so a text that fails halfway never leaves a partial
        // document in m_jsonRoot.
        Json::Value root;
        std::unique_ptr<Json::CharReader> reader(newReader());
        bool ok = reader->parse(text, text + strlen(text), &root, nullptr);
        // Only an object carries members; any other document is refused like
        // text that does not parse.
        if (!ok || !root.isObject()) return 1;
        // Swapping avoids a deep copy of a large document; the old tree goes into the local and is
        // released with it.
        m_jsonRoot.swap(root);
    } catch (const std::exception&) {
        // nesting past the reader's depth limit and the like
        return 1;
    }
    m_bJSONRead = true;
    return 0;
}

bool CJSONManager::IsJSONRead() { return m_bJSONRead; }

// The member as text: strings as they are, booleans as "true"/"false",
// numbers in their decimal form; absent, null, arrays and objects give false.
bool CJSONManager::memberText(const char* name, std::string* out) {
    out->clear();
    // The object test is repeated here because getJsonValue hands out a reference through which a
    // caller can replace the root after parsing.
    if (!m_bJSONRead || !name || !m_jsonRoot.isObject()) return false;
    try {
        // find returns null for an absent member and adds nothing, whereas operator[] on a
        // non-const tree would insert a null member.
        const Json::Value* v = m_jsonRoot.find(name, name + std::strlen(name));
        if (!v || v->isNull() || v->isArray() || v->isObject()) return false;
        *out = v->asString();
        return true;
    } catch (const std::exception&) {
        // Keeps the rule that false comes with an empty *out, on which memberTextOrEmpty relies
        // when it ignores the result.
        out->clear();
        return false;
    }
}

// The text of a member, or the empty text when it is absent or not text.
std::string CJSONManager::memberTextOrEmpty(const char* name) {
    std::string s;
    memberText(name, &s);
    return s;
}

std::string CJSONManager::getVersion() { return memberTextOrEmpty("Version"); }

std::string CJSONManager::getServiceID() { return memberTextOrEmpty("ServiceID"); }

std::string CJSONManager::getSessionID() { return memberTextOrEmpty("SessionID"); }

std::string CJSONManager::getMessageID() { return memberTextOrEmpty("MessageID"); }

std::string CJSONManager::getKeyStringValue(const char* name) {
    std::string s;
    if (!memberText(name, &s)) return std::string();
    std::string decoded = decodePercent(s);
    // The undecoded copy is wiped because the value may be confidential; the caller receives only
    // the decoded text.
    secureWipe(&s[0], s.size());
    return decoded;
}

// An absent member, one that is not a scalar and a text without leading digits all give 0, so a
// caller cannot tell them from a real 0. "12abc" gives 12.
int CJSONManager::getKeyIntValue(const char* name) {
    std::string s;
    if (!memberText(name, &s)) return 0;
    long v = std::strtol(s.c_str(), nullptr, 10);
    // Where long is wider than int, 3000000000 becomes 2147483647 instead of being changed by the
    // cast. Where both have the same width, strtol itself already stops at the limits.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The live tree, not a copy: changes made through it are seen by later lookups, and the next
// successful setJSONstring replaces its content.
Json::Value& CJSONManager::getJsonValue() { return m_jsonRoot; }

int CJSONManager::setE2EKey(const unsigned char* key, int len) {
    // The whole array is wiped first, so a shorter new key leaves no tail of the old one. For the
    // same reason key must not point into m_byE2EKey.
    secureWipe(m_byE2EKey, sizeof m_byE2EKey);
    if (!key || len < 0) len = 0;
    // Caps the length at the array's 20 bytes: 16 stays 16, while 32 becomes 20 and only the first
    // 20 bytes are kept. The return value is 0 in either case.
    if (len > 19) len = 20;
    if (len) std::memcpy(m_byE2EKey, key, static_cast<size_t>(len));
    m_nE2EKeyLen = len;
    return 0;
}

// Same handling as setE2EKey, with a length of its own; a null or negative input leaves an empty
// IV.
int CJSONManager::setE2EIv(const unsigned char* iv, int len) {
    secureWipe(m_byE2EIv, sizeof m_byE2EIv);
    if (!iv || len < 0) len = 0;
    if (len > 19) len = 20;
    if (len) std::memcpy(m_byE2EIv, iv, static_cast<size_t>(len));
    m_nE2EIvLen = len;
    return 0;
}

// Only the pointer is kept, so the manager must outlive its use here. With null, replies are
// neither encrypted nor given a computed MAC.
int CJSONManager::setQXToolkitManager(CQXToolkitManager* manager) {
    m_pToolkitManager = manager;
    return 0;
}

// Only the value 1 selects wrapped replies; setCommonResultValue treats every other value as
// plain.
int CJSONManager::setE2EMode(int mode) {
    m_nE2EMode = mode;
    return 0;
}

// With 1, plainReply writes "ResultMessage" even when there is no message. The inner text of an
// encrypted reply does not look at this flag.
int CJSONManager::setMustResultMessage(int flag) {
    m_nMustResultMessage = flag;
    return 0;
}

int CJSONManager::setE2EHeader(const char* version, const char* serviceID, const char* messageID) {
    // All three or none: one missing or empty value returns 1 and leaves the earlier header as it
    // was. These values go into the inner reply, while the outer one uses the arguments of
    // setCommonResultValue.
    if (!version || !*version || !serviceID || !*serviceID || !messageID || !*messageID) return 1;
    m_strE2EVersion = version;
    m_strE2EServiceID = serviceID;
    m_strE2EMessageID = messageID;
    return 0;
}

std::string CJSONManager::serialise(const Json::Value& root) {
    try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // This writer is deprecated in the library, hence the silenced warning. It produces
        // indented text over several lines, and another writer would change the layout of every
        // reply.
        Json::StyledWriter writer;
#pragma GCC diagnostic pop
        return writer.write(root);
    } catch (const std::exception&) {
        return std::string();
    }
}

// The inner reply under SEED-CBC as lowercase hex: the empty text when the
// cipher fails (*code its code); without a manager the text as it is.
std::string CJSONManager::encryptInnerReply(const std::string& plain, const unsigned char* key, int keyLen,
                                            const unsigned char* iv, int ivLen, int* code) {
    // Set to success first, so that the path without a manager, which returns the text
    // unencrypted, also reports 0.
    if (code) *code = 0;
    if (!m_pToolkitManager) return plain;
    CBinary cipher;
    int rc = m_pToolkitManager->FN_QXTK_CRYPT_Encrypt(key, keyLen, iv, ivLen,
                                                      reinterpret_cast<const unsigned char*>(plain.data()),
                                                      static_cast<int>(plain.size()), cipher);
    // A success without any output bytes is turned into an error; otherwise the caller would wrap
    // an empty "edata" as if it were a good reply.
    if (rc == 0 && cipher.m_nLength <= 0) rc = CQXToolkitManager::kBadArgument;
    if (code) *code = rc;
    if (rc != 0) return std::string();
    return CQXToolkitManager::ToHex(reinterpret_cast<unsigned char*>(cipher.m_pData), cipher.m_nLength);
}

// HMAC-SHA256 under the end-to-end MAC key over the characters of the edata
// text, as lowercase hex; the empty text when it cannot be made.
std::string CJSONManager::macOfEdata(const char* edata, int* code) {
    if (code) *code = 0;
    if (!m_pToolkitManager) return std::string();
    CBinary mac;
    // The decode flag 0 makes the MAC cover the hex characters exactly as they are sent, not the
    // cipher bytes behind them. A receiver has to check it before decoding the hex.
    int rc = m_pToolkitManager->FN_QXTK_CRYPT_GenMAC(
        CQXToolkitManager::kMacHmacSha256, m_pToolkitManager->GetE2EMacKey(), 0,
        reinterpret_cast<const unsigned char*>(edata), static_cast<int>(std::strlen(edata)), mac);
    if (code) *code = rc;
    if (rc != 0) return std::string();
    return CQXToolkitManager::ToHex(reinterpret_cast<unsigned char*>(mac.m_pData), mac.m_nLength);
}

std::string CJSONManager::setResultValue(const char* version, const char* serviceID, const char* messageID, int code,
                                         const char* message, const char* edata) {
    // The null MAC tells plainReply to compute "edatamac" itself when edata is given.
    return plainReply(version, serviceID, messageID, code, message, edata, nullptr);
}

std::string CJSONManager::plainReply(const char* version, const char* serviceID, const char* messageID, int code,
                                     const char* message, const char* edata, const char* edataMac) {
    // Declared outside the try block so that the copy is wiped and freed after an exception as
    // well.
    char* copy = nullptr;
    int copyLen = 0;
    std::string out;
    try {
        Json::Value root(Json::objectValue);
        root["Version"] = orEmpty(version);
        root["ServiceID"] = orEmpty(serviceID);
        root["MessageID"] = orEmpty(messageID);
        root["ResultCode"] = code;
        // If the conversion fails, copy stays null and the member is left out, unless the flag
        // below demands it.
        if (message && ANSIstringToUTF8string(message, &copy, &copyLen) == 0)
            root["ResultMessage"] = Json::Value(copy, copy + copyLen);
        // With the flag at 1 and a null message, the reply holds "ResultMessage" with an empty
        // text; with a converted message the same value is simply written again.
        if (m_nMustResultMessage == 1)
            root["ResultMessage"] = copy ? Json::Value(copy, copy + copyLen) : Json::Value("");
        if (edata) {
            root["edata"] = edata;
            // An empty edataMac still counts as given and is written as it is; only null leads to
            // a computation. A MAC that fails there leaves "edatamac" empty, as its code is not
            // asked for.
            root["edatamac"] = edataMac ? edataMac : macOfEdata(edata, nullptr);
        }
        out = serialise(root);
    } catch (const std::exception&) {
        out.clear();
    }
    if (copy) {
        secureWipe(copy, static_cast<size_t>(copyLen));
        delete[] copy;
    }
    return out;
}

std::string CJSONManager::setEncryptResultValue(const unsigned char* key, int keyLen, const unsigned char* iv,
                                                int ivLen, const char* version, const char* serviceID,
                                                const char* messageID, int code, const char* message) {
    char* copy = nullptr;
    int copyLen = 0;
    std::string plain;
    try {
        Json::Value root(Json::objectValue);
        root["Version"] = orEmpty(version);
        root["ServiceID"] = orEmpty(serviceID);
        root["MessageID"] = orEmpty(messageID);
        root["ResultCode"] = code;
        if (message && ANSIstringToUTF8string(message, &copy, &copyLen) == 0)
            root["ResultMessage"] = Json::Value(copy, copy + copyLen);
        plain = serialise(root);
    } catch (const std::exception&) {
        plain.clear();
    }
    if (copy) {
        secureWipe(copy, static_cast<size_t>(copyLen));
        delete[] copy;
    }
    // The empty text alone does not say why encryption failed, so the code is stored in
    // m_nLastToolkitCode for setCommonResultValue to read right afterwards.
    std::string out = encryptInnerReply(plain, key, keyLen, iv, ivLen, &m_nLastToolkitCode);
    // The unencrypted inner reply is overwritten once the cipher text exists.
    if (!plain.empty()) secureWipe(&plain[0], plain.size());
    return out;
}

// A wrapped reply whose cipher or MAC fails goes out plain with the
// toolkit's code and its error text, and without the command's message.
std::string CJSONManager::setCommonResultValue(const char* version, const char* serviceID, const char* messageID,
                                               int code, const char* message) {
    if (m_nE2EMode != 1) return setResultValue(version, serviceID, messageID, code, message, nullptr);
    std::string edata = setEncryptResultValue(m_byE2EKey, m_nE2EKeyLen, m_byE2EIv, m_nE2EIvLen,
                                              m_strE2EVersion.c_str(), m_strE2EServiceID.c_str(),
                                              m_strE2EMessageID.c_str(), code, message);
    // A local copy, so that a MAC failure can replace it while m_nLastToolkitCode keeps the code
    // of the encryption.
    int rc = m_nLastToolkitCode;
    std::string mac;
    // Skipped after a failed encryption, so that the toolkit's error text still belongs to that
    // failure. Without a manager mac stays empty and goes out as an empty "edatamac".
    if (rc == 0 && m_pToolkitManager) mac = macOfEdata(edata.c_str(), &rc);
    std::string out;
    if (rc != 0) {
        // Fetched before another toolkit call can replace it, and copied because the returned
        // pointer is valid only until the next fetch.
        std::string why = m_pToolkitManager ? m_pToolkitManager->GetToolkitLastError() : "";
        out = setResultValue(version, serviceID, messageID, rc, why.c_str(), nullptr);
    } else {
        // The outer code is 0 because wrapping worked; the command's own result is inside edata. A
        // command code of 7 thus shows as 0 outside and 7 inside.
        out = plainReply(version, serviceID, messageID, 0, nullptr, edata.c_str(), mac.c_str());
    }
    if (!edata.empty()) secureWipe(&edata[0], edata.size());
    return out;
}

// Builds the handshake reply, which is never encrypted whatever the mode. Null texts become "",
// but "ResultMessage" is left out for a null message, and m_nMustResultMessage is not consulted.
std::string CJSONManager::result_makecert(const char* version, const char* serviceID, const char* messageID,
                                          int code, const char* message, const char* e2eSessionID,
                                          const char* algoasync, const char* algosync, const char* algomac,
                                          const char* cert, const char* certmac) {
    try {
        Json::Value root(Json::objectValue);
        root["Version"] = orEmpty(version);
        root["ServiceID"] = orEmpty(serviceID);
        root["MessageID"] = orEmpty(messageID);
        root["ResultCode"] = code;
        root["E2ESessionID"] = orEmpty(e2eSessionID);
        root["algoasync"] = orEmpty(algoasync);
        root["algosync"] = orEmpty(algosync);
        root["algomac"] = orEmpty(algomac);
        root["cert"] = orEmpty(cert);
        root["certmac"] = orEmpty(certmac);
        if (message) root["ResultMessage"] = Cp949Text::ForReply(message, std::strlen(message));
        return serialise(root);
    } catch (const std::exception&) {
        return std::string();
    }
}

int CJSONManager::ANSIstringToUTF8string(const char* text, char** out, int* outLen) {
    // Outputs are reset before any check, so callers can decide by the pointer alone whether there
    // is something to free.
    if (out) *out = nullptr;
    if (outLen) *outLen = 0;
    if (!text || !out || !outLen) return -1;
    std::string utf8 = Cp949Text::ForReply(text, std::strlen(text));
    int rc = -1;
    // Leaves room for the terminating zero within the int range. A longer text returns -1 with the
    // outputs still empty; *outLen does not count the zero.
    if (utf8.size() <= static_cast<size_t>(INT_MAX) - 1) {
        char* copy = new char[utf8.size() + 1];
        std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
        *out = copy;
        *outLen = static_cast<int>(utf8.size());
        rc = 0;
    }
    if (!utf8.empty()) secureWipe(&utf8[0], utf8.size());
    return rc;
}

int CJSONManager::IsUTF8Encode(const char* text) {
    if (!text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // An empty text never enters the loop and counts as UTF-8. The letter A followed by the bytes
    // C3 A9 advances by one and then by two, and gives 1.
    while (*p) {
        unsigned char c = *p;
        if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E)) {
            ++p;
            continue;
        }
        // The terminating zero ends a sequence that is cut short.
        size_t n = c >= 0x80 ? Cp949Text::Utf8SequenceLength(p, 4) : 0;
        // Reached with 0 by a malformed sequence, and also by 0x7F and the control characters not
        // listed above, which are refused although they are valid UTF-8.
        if (n == 0) return 0;
        p += n;
    }
    return 1;
}
