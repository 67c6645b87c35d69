#include "AgentSettings.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OriginText.h"
#include "iniFile.h"

const char* const AgentSettings::kFileName = "Kestrovan4NP.ini";

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// 32 hexadecimal digits as 16 bytes into *out; false leaves it empty.
bool hex16(const std::string& text, std::string* out) {
    out->clear();
    if (text.size() != 32) return false;
    std::string bytes(16, '\0');
    for (size_t i = 0; i < 32; ++i) {
        int c = static_cast<unsigned char>(text[i]);
        int v = isdigit(c) ? c - '0' : (isxdigit(c) ? (tolower(c) - 'a' + 10) : -1);
        if (v < 0) {
            explicit_bzero(&bytes[0], bytes.size());
            return false;
        }
        bytes[i / 2] = static_cast<char>((bytes[i / 2] << 4) | v);
    }
    out->swap(bytes);
    return true;
}

void wipeText(std::string* s) {
    if (!s->empty()) explicit_bzero(&(*s)[0], s->size());
    s->clear();
}

// The secrets the settings file may hold, by section and key.
struct SecretKey {
    const char* section;
    const char* key;
};
const SecretKey kSecretKeys[] = {
    {"Agent", "E2EMacKey"}, {"Process", "ChallengeKey"}, {"Process", "ChallengeIV"},
    {"Payment", "FirmKey"}, {"Payment", "FirmIV"},
};

// The names of the secrets the file holds, joined by ", "; "" for none.
std::string secretsHeld(const CIniFile& ini) {
    std::string names;
    for (const SecretKey& k : kSecretKeys) {
        std::string value = ini.GetValue(k.section, k.key, "");
        bool held = !trim(value).empty();
        wipeText(&value);
        if (!held) continue;
        if (!names.empty()) names += ", ";
        names += k.key;
    }
    return names;
}

}  // namespace

AgentSettings::AgentSettings() : bodyCap(kDefaultBodyCap), keyCacheMinutes(kDefaultKeyCacheMinutes) {}

AgentSettings::~AgentSettings() {
    wipeText(&paymentFirmKey);
    wipeText(&paymentFirmIv);
    wipeText(&e2eMacKey);
}


bool AgentSettings::ValidHostName(const std::string& name) { return OriginText::HostName(name); }

bool AgentSettings::ValidOrigin(const std::string& origin) {
    std::string normal;
    return OriginText::Normal(origin, &normal);
}

bool AgentSettings::OpenToOthers(const std::string& path, unsigned* mode) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    if (mode) *mode = static_cast<unsigned>(st.st_mode & 07777);
    return (st.st_mode & 077) != 0;
}

void AgentSettings::Read(const std::string& installDir, std::vector<std::string>* warnings) {
    const std::string path = installDir + "/" + kFileName;
    CIniFile ini(path);
    if (!ini.ReadFile()) return;
    unsigned mode = 0;
    const bool exposed = OpenToOthers(path, &mode);

    std::string origins = ini.GetValue("Server", "AllowedOrigins", "");
    for (char& c : origins)
        if (c == ',' || c == '\t') c = ' ';
    size_t pos = 0;
    while (pos < origins.size()) {
        size_t sp = origins.find(' ', pos);
        std::string item = origins.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
        pos = sp == std::string::npos ? origins.size() : sp + 1;
        if (item.empty()) continue;
        std::string normal;
        if (OriginText::Normal(item, &normal))
            allowedOrigins.push_back(normal);
        else if (warnings)
            warnings->push_back("AllowedOrigins: not an origin, skipped: " + item);
    }

    std::string host = trim(ini.GetValue("Server", "HostName", ""));
    if (!host.empty()) {
        if (ValidHostName(host))
            hostName = host;
        else if (warnings)
            warnings->push_back("HostName: not a host name, ignored");
    }

    std::string cap = trim(ini.GetValue("Server", "BodyCap", ""));
    if (!cap.empty()) {
        char* end = nullptr;
        errno = 0;
        long long v = strtoll(cap.c_str(), &end, 10);
        if (errno == 0 && end && *end == 0 && v >= 1 && v <= kMaxBodyCap)
            bodyCap = v;
        else if (warnings)
            warnings->push_back("BodyCap: not a size from 1 to 1073741824, default kept");
    }

    user = trim(ini.GetValue("Agent", "User", ""));

    // The end-to-end layer's MAC key: the six ASCII characters the pages use.
    std::string mac = ini.GetValue("Agent", "E2EMacKey", "");
    if (!mac.empty()) {
        if (ValidE2EMacKey(mac))
            e2eMacKey = mac;
        else if (warnings)
            warnings->push_back("E2EMacKey: not 6 printable ASCII characters, the end-to-end layer stays off");
    }
    if (!mac.empty()) explicit_bzero(&mac[0], mac.size());

    std::string minutes = trim(ini.GetValue("Process", "KeyCacheMinutes", ""));
    if (!minutes.empty()) {
        char* end = nullptr;
        errno = 0;
        long v = strtol(minutes.c_str(), &end, 10);
        if (errno == 0 && end && *end == 0 && v >= 0 && v <= 24 * 60)
            keyCacheMinutes = static_cast<int>(v);
        else if (warnings)
            warnings->push_back("KeyCacheMinutes: not a number of minutes from 0 to 1440, default kept");
    }

    std::string key = trim(ini.GetValue("Payment", "FirmKey", ""));
    std::string iv = trim(ini.GetValue("Payment", "FirmIV", ""));
    if (!key.empty() || !iv.empty()) {
        if (!hex16(key, &paymentFirmKey) || !hex16(iv, &paymentFirmIv)) {
            wipeText(&paymentFirmKey);
            wipeText(&paymentFirmIv);
            if (warnings) warnings->push_back("FirmKey, FirmIV: not 32 hexadecimal digits each, payment data refused");
        }
    }
    wipeText(&key);
    wipeText(&iv);

    const std::string held = exposed ? secretsHeld(ini) : std::string();
    if (!held.empty()) {
        wipeText(&e2eMacKey);
        wipeText(&paymentFirmKey);
        wipeText(&paymentFirmIv);
        char octal[8];
        snprintf(octal, sizeof octal, "%04o", mode);
        if (warnings)
            warnings->push_back(path + " is open to other users (mode " + octal + "): its secrets (" +
                                held + ") are not used; make it the owner's alone (chmod 600 " + path + ")");
    }
}

bool AgentSettings::ValidE2EMacKey(const std::string& key) {
    if (key.size() != kE2EMacKeyLen) return false;
    for (char c : key)
        if (static_cast<unsigned char>(c) < 33 || static_cast<unsigned char>(c) > 126) return false;
    return true;
}
