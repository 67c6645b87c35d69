// CJSONManager: the agent's JSON envelope. One object parses one request body
// and gives typed access to its header members and parameters; the same class
// builds the replies (plain, wrapped and handshake). Nothing thrown by the JSON
// library leaves this class: text that cannot be read, or a member of another
// type than asked for, answers as "does not parse" or the empty text.
#pragma once
#include <json/json.h>

#include <memory>
#include <string>

class CQXToolkitManager;

class CJSONManager {
public:
    CJSONManager();
    ~CJSONManager();
    CJSONManager(const CJSONManager&) = delete;
    CJSONManager& operator=(const CJSONManager&) = delete;

    // Reading. setJSONstring returns 0 when the text parsed into an object, else 1.
    int setJSONstring(const char* text);
    bool IsJSONRead();
    std::string getVersion();
    std::string getServiceID();
    std::string getSessionID();
    std::string getMessageID();
    std::string getKeyStringValue(const char* name);  // %XX-decoded
    int getKeyIntValue(const char* name);             // strtol base 10, clamped to int
    Json::Value& getJsonValue();

    // Reply settings.
    int setE2EKey(const unsigned char* key, int len);
    int setE2EIv(const unsigned char* iv, int len);
    int setQXToolkitManager(CQXToolkitManager* manager);
    int setE2EMode(int mode);
    int setMustResultMessage(int flag);
    int setE2EHeader(const char* version, const char* serviceID, const char* messageID);

    // Replies; each returns the serialised text.
    std::string setResultValue(const char* version, const char* serviceID, const char* messageID, int code,
                               const char* message, const char* edata);
    std::string setEncryptResultValue(const unsigned char* key, int keyLen, const unsigned char* iv, int ivLen,
                                      const char* version, const char* serviceID, const char* messageID, int code,
                                      const char* message);
    std::string setCommonResultValue(const char* version, const char* serviceID, const char* messageID, int code,
                                     const char* message);
    std::string result_makecert(const char* version, const char* serviceID, const char* messageID, int code,
                                const char* message, const char* e2eSessionID, const char* algoasync,
                                const char* algosync, const char* algomac, const char* cert, const char* certmac);

    // A new 0-terminated copy of text as UTF-8, released with delete[]: a
    // text that is UTF-8 already is copied, any other is read as code page
    // 949 (Cp949Text). Returns 0, or -1 for a null text.
    int ANSIstringToUTF8string(const char* text, char** out, int* outLen);
    // 1 when text holds only tab, LF, CR, printable ASCII and well-formed
    // UTF-8 sequences of two to four bytes; 0 otherwise and for null.
    int IsUTF8Encode(const char* text);

private:
    bool memberText(const char* name, std::string* out);
    std::string memberTextOrEmpty(const char* name);
    std::string serialise(const Json::Value& root);
    std::string encryptInnerReply(const std::string& plain, const unsigned char* key, int keyLen,
                                  const unsigned char* iv, int ivLen, int* code);
    std::string macOfEdata(const char* edata, int* code);
    // The plain reply; with edataMac given it is used as "edatamac" as it is.
    std::string plainReply(const char* version, const char* serviceID, const char* messageID, int code,
                           const char* message, const char* edata, const char* edataMac);

public:
    int m_nE2EMode;
    int m_nMustResultMessage;
    int m_nE2EKeyLen;
    int m_nE2EIvLen;
    unsigned char m_byE2EKey[20];
    unsigned char m_byE2EIv[20];
    std::string m_strE2EVersion;
    std::string m_strE2EServiceID;
    std::string m_strE2EMessageID;
    CQXToolkitManager* m_pToolkitManager;  // not owned
    int m_nLastToolkitCode;                // code of the last inner-reply encryption
    Json::Value m_jsonRoot;
    bool m_bJSONRead;
};
