#include "AgentSettings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "OriginText.h"
#include "SettingsFile.h"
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

// The section "Process" as a root start read it; empty: nothing held.
const char kHeldSection[] = "Process";
std::vector<std::pair<std::string, std::string>> g_held;
bool g_holding = false;

// Holds the section for the process library; its secrets only from a file
// that is its owner's alone, as the library itself takes them.
void holdProcessSection(const CIniFile& ini, bool exposed) {
    for (auto& entry : g_held) wipeText(&entry.second);
    g_held.clear();
    g_holding = true;
    long section = ini.FindKey(kHeldSection);
    if (section < 0) return;
    const unsigned index = static_cast<unsigned>(section);
    for (unsigned i = 0; i < ini.NumValues(index); ++i) {
        const std::string name = ini.ValueName(index, i);
        bool secret = false;
        for (const SecretKey& k : kSecretKeys)
            secret = secret || (strcasecmp(k.section, kHeldSection) == 0 && strcasecmp(k.key, name.c_str()) == 0);
        if (secret && exposed) continue;
        std::string value = ini.GetValue(index, i);
        g_held.emplace_back(trim(name), trim(value));
        wipeText(&value);
    }
}

std::string ownerText(uid_t uid) {
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    std::string name = getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found ? pw.pw_name : "?";
    return name + " (uid " + std::to_string(uid) + ")";
}

std::string modeText(mode_t mode) {
    char octal[8];
    snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
    return octal;
}

enum LoadResult { kMissing, kLoaded, kUnreadable, kRefused };

// The file's text and status. Run as root, a name that is a link, a file
// that is not root's or that the group or others may write is refused.
LoadResult loadText(const std::string& path, bool asRoot, std::string* text, struct stat* st, std::string* why) {
    int err = 0;
    switch (SettingsFile::Load(path.c_str(), asRoot, text->max_size(), text, st, &err)) {
    case SettingsFile::kLoaded:
        return kLoaded;
    case SettingsFile::kMissing:
        return kMissing;
    case SettingsFile::kLink:
        *why = "is a link";
        return kRefused;
    case SettingsFile::kNotRegular:
        *why = "not a regular file";
        return asRoot ? kRefused : kUnreadable;
    case SettingsFile::kNotRootsAlone:
        *why = "owned by " + ownerText(st->st_uid) + ", mode " + modeText(st->st_mode);
        return kRefused;
    case SettingsFile::kTooLarge:
    case SettingsFile::kUnreadable:
        break;
    }
    *why = strerror(err);
    return kUnreadable;
}

}  // namespace

extern "C" int Kestrovan4NP_HeldSetting(const char* section, const char* key, char* out, int size) {
    if (!g_holding || !section || !key || !out || size < 1 || strcasecmp(section, kHeldSection) != 0) return -1;
    out[0] = 0;
    for (const auto& entry : g_held) {
        if (entry.first != key) continue;  // key names as the library compares them
        const size_t n = std::min(entry.second.size(), static_cast<size_t>(size - 1));
        memcpy(out, entry.second.data(), n);
        out[n] = 0;
        return static_cast<int>(n);
    }
    return 0;
}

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

bool AgentSettings::Read(const std::string& installDir, std::vector<std::string>* warnings, bool asRoot,
                         std::string* refusal) {
    const std::string path = installDir + "/" + kFileName;
    std::string text, why;
    struct stat st;
    const LoadResult loaded = loadText(path, asRoot, &text, &st, &why);
    if (loaded == kRefused) {
        if (refusal)
            *refusal = path + ": " + why + ": a root start takes its settings only from a file of root's that "
                       "neither the group nor others can write (chown root:root " + path + "; chmod 600 " + path + ")";
        explicit_bzero(&text[0], text.size());
        return false;
    }
    if (loaded == kUnreadable && warnings)
        warnings->push_back(path + " cannot be read (" + why + "): no setting of it is used");
    CIniFile ini(path);
    const bool parsed = loaded == kLoaded && ini.ReadString(&text[0]);
    explicit_bzero(&text[0], text.size());
    if (!parsed) return true;
    const unsigned mode = static_cast<unsigned>(st.st_mode & 07777);
    const bool exposed = (st.st_mode & 077) != 0;
    if (asRoot) holdProcessSection(ini, exposed);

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
    return true;
}

bool AgentSettings::ValidE2EMacKey(const std::string& key) {
    if (key.size() != kE2EMacKeyLen) return false;
    for (char c : key)
        if (static_cast<unsigned char>(c) < 33 || static_cast<unsigned char>(c) > 126) return false;
    return true;
}
