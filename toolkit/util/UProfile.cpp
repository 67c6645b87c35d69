/*
 * Reads and changes INI-style profiles, going back to the file on each call: between calls an
 * object holds just its two paths. The Ex getters load the whole file and search it with
 * findInText, while the other getters go line by line through findInLines; the two differ in
 * matching rules and result codes. The typed getters fetch text first and then parse it, and the
 * typed setters format text for updateConfig. Changes to an existing profile are streamed into a
 * TempFile that replaces it by rename, so a failed rewrite leaves the old file in place. A usable
 * path must be set before anything else works.
 */
#include "UProfile.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ByteString.h"
#include "UFilePlus.h"

using B514Q::ByteString;

namespace {

// TempFile adds six random characters to this name; setProfilePath stores it without them.
const char kTempName[] = "temp__.$$$";
// Must equal the size of both path arrays in the class, since setProfilePath checks against it
// before copying.
const size_t kPathRoom = 256;

// ---- whole-file reader -------------------------------------------------

struct Found {
    // Points into the text that was searched, so it is valid only while that string lives
    // unchanged.
    const char* value;
    long len;     // after the trailing blanks, tabs and CRs were cut
    long rawLen;  // before that cut
};

// An empty needle counts as not found; memmem alone would match it at once.
const char* findIn(const char* hay, long hayLen, const char* needle, long n) {
    if (n <= 0 || hayLen < n) return nullptr;
    return static_cast<const char*>(memmem(hay, static_cast<size_t>(hayLen), needle, static_cast<size_t>(n)));
}

// Narrows the text in steps: header, end of section, key line, then value. Each step has its own
// result code, and f is filled only when 0 is returned.
int findInText(const ByteString& text, const char* section, const char* key, Found* f) {
    const char* t = reinterpret_cast<const char*>(text.getBuffer());
    long n = text.getLength();
    if (n <= 0) return 1;
    if (!section) return 2;
    std::string header = std::string("[") + section + "]";
    long hl = static_cast<long>(header.size());

    // the header counts only at the start of the text or of a line
    const char* h = nullptr;
    for (const char* from = t; from < t + n;) {
        const char* c = findIn(from, static_cast<long>(t + n - from), header.data(), hl);
        if (!c) break;
        if (c == t || c[-1] == '\n') {
            h = c;
            break;
        }
        // A header name in the middle of a line, as in "x = [net]", is passed over and the search
        // goes on one byte later.
        from = c + 1;
    }
    if (!h) return 2;
    const char* secStart = h + hl;
    const char* secEnd = t + n;
    // The section ends just after the line feed before the next '[', so its last line keeps its
    // line feed.
    if (const char* nx = findIn(secStart, static_cast<long>(secEnd - secStart), "\n[", 2)) secEnd = nx + 1;

    if (!key || !*key) return 3;
    long kl = static_cast<long>(std::strlen(key));
    const char* k = nullptr;
    for (const char* from = secStart; from < secEnd;) {
        const char* c = findIn(from, static_cast<long>(secEnd - from), key, kl);
        if (!c) break;
        // The key must start a line and be followed by a blank or '='. With the key "port",
        // neither "export = 1" nor "ports = 2" matches. The bound on c + kl comes first because
        // c[kl] is read after it.
        if (c > secStart && c[-1] == '\n' && c + kl < secEnd && (c[kl] == ' ' || c[kl] == '=')) {
            k = c;
            break;
        }
        from = c + 1;
    }
    if (!k) return 3;

    const char* after = k + kl;
    const char* lineEnd = static_cast<const char*>(std::memchr(after, '\n', static_cast<size_t>(secEnd - after)));
    if (!lineEnd) lineEnd = secEnd;
    // The search stops at the line's end, so an '=' on a later line is not taken for this key's.
    const char* eq = static_cast<const char*>(std::memchr(after, '=', static_cast<size_t>(lineEnd - after)));
    if (!eq) return 4;
    const char* v = eq + 1;
    while (v < lineEnd && (*v == ' ' || *v == '\t')) ++v;
    const char* e = lineEnd;
    while (e > v && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) --e;
    if (e == v) return 7;
    f->value = v;
    f->len = static_cast<long>(e - v);
    // For "k = ab \r\n" the value starts at 'a', len is 2 and rawLen is 4, as the blank and the CR
    // still count.
    f->rawLen = static_cast<long>(lineEnd - v);
    return 0;
}

// ---- line reader -------------------------------------------------------

// The first run of characters that are not in seps, within [p, p + n).
bool firstWord(const char* p, size_t n, const char* seps, const char** w, size_t* wl) {
    // strchr also finds the terminating zero of seps, so p[i] is tested too: a zero byte in the
    // line is part of a word, not a separator.
    size_t i = 0;
    while (i < n && std::strchr(seps, p[i]) && p[i]) ++i;
    if (i == n) return false;
    size_t j = i;
    while (j < n && !(p[j] && std::strchr(seps, p[j]))) ++j;
    *w = p + i;
    *wl = j - i;
    return true;
}

bool wordIs(const char* w, size_t wl, const char* text) {
    // A null text equals no word, so a null section is simply never found by the line reader.
    return text && std::strlen(text) == wl && std::memcmp(w, text, wl) == 0;
}

// Section headers are found by their first word with blanks and brackets as
// separators; the line feed belongs to the last word.
const char kSectionSeps[] = " []";
// Key lines of the writers: first word with blanks, '=', tabs, CR, LF as separators.
const char kKeySeps[] = " =\t\r\n";

// In "[net]\n" the ']' ends the word, which leaves "net". A bare "net\n" gives "net\n", which does
// not match.
bool isSectionLine(const char* line, size_t n, const char* section) {
    const char* w;
    size_t wl;
    return firstWord(line, n, kSectionSeps, &w, &wl) && wordIs(w, wl, section);
}

// Leading blanks are skipped and no '=' is required, so the writers also treat "  port\n" as the
// line of "port".
bool isKeyLine(const char* line, size_t n, const char* key) {
    const char* w;
    size_t wl;
    return firstWord(line, n, kKeySeps, &w, &wl) && wordIs(w, wl, key);
}

// Reads lines with getline and wipes the line buffer when done.
class LineReader {
public:
    explicit LineReader(FILE* f) : m_f(f) {}
    ~LineReader() {
        if (m_line) {
            // Wipes the whole capacity, not just m_len, since a longer earlier line may have left
            // its tail behind the current one.
            B514Q::secureZero(m_line, m_cap);
            std::free(m_line);
        }
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    bool next() {
        // getline reuses the buffer and may move it as it grows, so a pointer from line() is good
        // only until the next call.
        ssize_t n = getline(&m_line, &m_cap, m_f);
        if (n <= 0) return false;
        m_len = static_cast<size_t>(n);
        return true;
    }
    const char* line() const { return m_line; }
    size_t len() const { return m_len; }
    // False after a successful next() only for a last line that lacks its line feed.
    bool endsWithLF() const { return m_len > 0 && m_line[m_len - 1] == '\n'; }

private:
    FILE* m_f;
    char* m_line = nullptr;
    size_t m_cap = 0;
    size_t m_len = 0;
};

int findInLines(const char* path, const char* section, const char* key, ByteString* value) {
    FILE* f = std::fopen(path, "re");
    if (!f) return 1;
    // rc holds the answer for stopping at the current stage: 3 until the section is found, then 6
    // until the key is.
    int rc = 3;
    {
        LineReader r(f);
        bool inSection = false;
        while (r.next()) {
            const char* w;
            size_t wl;
            // The line feed is not a separator here, so an ordinary empty line yields the word
            // "\n" and is passed over. Only a last line without a line feed can end the search
            // with 2.
            if (!firstWord(r.line(), r.len(), kSectionSeps, &w, &wl)) {
                rc = 2;
                break;
            }
            if (wordIs(w, wl, section)) {
                inSection = true;
                break;
            }
        }
        if (inSection) {
            rc = 6;
            size_t kl = key ? std::strlen(key) : 0;
            // With a null key the loop does not run and the result stays 6.
            while (key && r.next()) {
                const char* p = r.line();
                size_t n = r.len();
                if (p[0] == '#') continue;
                if (p[0] == '[') break;
                const char* eq = static_cast<const char*>(std::memchr(p, '=', n));
                if (!eq) continue;
                size_t kp = static_cast<size_t>(eq - p);
                // The name is compared untrimmed first, so a key that itself ends in a blank can
                // match. Then the blanks before '=' are cut: in "port = 80" kp goes from 5 to 4.
                bool match = kp == kl && std::memcmp(p, key, kl) == 0;
                if (!match) {
                    while (kp > 0 && std::strchr(" \t\r\n", p[kp - 1]) && p[kp - 1]) --kp;
                    match = kp == kl && std::memcmp(p, key, kl) == 0;
                }
                if (!match) continue;
                const char* v = eq + 1;
                const char* end = p + n;
                // Happens only when the file ends right after '='. "key=\n" goes on instead and
                // gives 4 below.
                if (v == end) continue;  // nothing after '=': look further
                // The value runs to the first CR or LF and is trimmed at both ends. Blanks inside
                // it stay, and so does a '#', which starts a comment only at the start of a line.
                const char* e = v;
                while (e < end && *e != '\r' && *e != '\n') ++e;
                while (v < e && (*v == ' ' || *v == '\t')) ++v;
                while (e > v && (e[-1] == ' ' || e[-1] == '\t')) --e;
                if (e == v) {
                    rc = 4;
                    break;
                }
                value->setBuffer(reinterpret_cast<const unsigned char*>(v), static_cast<long>(e - v));
                rc = value->getErrorCode() == 0 ? 0 : 6;
                break;
            }
        }
    }
    std::fclose(f);
    return rc;
}

// ---- shared helpers ----------------------------------------------------

int copyOut(const char* v, long len, char* dst, int size) {
    if (!dst || size < 1) return 0;
    // One byte is kept for the terminating zero: "abcdef" into size 4 gives "abc" and returns 3.
    long n = len < size - 1 ? len : size - 1;
    if (n > 0) std::memcpy(dst, v, static_cast<size_t>(n));
    dst[n] = 0;
    return static_cast<int>(n);
}

int parseInt(const char* s, int defaultValue) {
    char* end = nullptr;
    errno = 0;
    // Parsed in a wider type so that large values are clamped, not wrapped: "3000000000" gives
    // INT_MAX. Text after the digits is ignored, so "12ab" gives 12.
    long long v = std::strtoll(s, &end, 10);
    if (end == s) return defaultValue;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

int parseHex(const char* s, int defaultValue) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s, &end, 16);
    if (end == s) return defaultValue;
    // Going through unsigned int keeps the low 32 bits, so "ffffffff" comes back as -1, the value
    // setProfileHex writes that way.
    return static_cast<int>(static_cast<unsigned int>(v));
}

// Numbers in profiles always use the C locale's decimal point.
locale_t cLocale() {
    // Created once on first use and kept for the life of the process. It is null if newlocale
    // fails, and the callers then use the current locale.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Keeps the slash: "/etc/a.ini" gives "/etc/", and a bare "a.ini" gives an empty string, the
// current directory.
std::string profileDir(const char* path) {
    const char* s = std::strrchr(path, '/');
    return s ? std::string(path, static_cast<size_t>(s - path + 1)) : std::string();
}

// A private temporary file in the profile's own directory, given the
// profile's permissions and, where allowed, its owner.
class TempFile {
public:
    TempFile(const char* profilePath, FILE* source) {
        // The same directory means the same file system as a rule, which rename needs in order to
        // replace the profile in one step.
        m_name = profileDir(profilePath) + kTempName + "XXXXXX";
        int fd = ::mkostemp(&m_name[0], O_CLOEXEC);
        if (fd < 0) {
            m_name.clear();
            return;
        }
        struct stat st;
        if (source && ::fstat(::fileno(source), &st) == 0) {
            (void)::fchmod(fd, st.st_mode & 07777);
            // When the owner can't be carried over, the set-user-ID, set-group-ID and sticky bits
            // are taken off again, so they don't apply under a different owner.
            if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchmod(fd, st.st_mode & 0777);
        }
        m_f = ::fdopen(fd, "w");
        if (!m_f) {
            ::close(fd);
            ::unlink(m_name.c_str());
            // An empty name tells the destructor that there is nothing to remove.
            m_name.clear();
        }
    }
    ~TempFile() {
        // Cleans up whatever was not committed. After a successful commit both members are empty
        // and nothing happens here.
        if (m_f) std::fclose(m_f);
        if (!m_name.empty()) ::unlink(m_name.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool ok() const { return m_f != nullptr; }
    void write(const char* p, size_t n) {
        // A short write is only remembered here; commit() then refuses to replace the profile, so
        // callers need not check each write.
        if (n && std::fwrite(p, 1, n, m_f) != n) m_bad = true;
    }
    void write(const std::string& s) { write(s.data(), s.size()); }
    // Syncs the file and renames it over target; false leaves target as it was.
    bool commit(const char* target) {
        // The data must be on disk before the rename, or a crash could leave the profile's name on
        // an incomplete file. fclose runs even after a failure, and its own error counts as well.
        bool good = !m_bad && std::fflush(m_f) == 0 && ::fsync(::fileno(m_f)) == 0;
        good = (std::fclose(m_f) == 0) && good;
        m_f = nullptr;
        if (!good || ::rename(m_name.c_str(), target) != 0) return false;
        // The temporary name no longer exists after the rename, so the destructor must not unlink
        // it.
        m_name.clear();
        return true;
    }

private:
    std::string m_name;
    FILE* m_f = nullptr;
    bool m_bad = false;
};

// The leading line feed ends a last line that has none; otherwise it leaves an empty line before
// the new section.
std::string headerText(const char* section) { return std::string("\n[") + section + "]\n"; }
std::string keyText(const char* key, const char* value) { return std::string(key) + " = " + value + "\n"; }

}  // namespace

UProfile::UProfile() {
    // An empty path can't be opened, so until a path is set the getters return their defaults and
    // the writers fail.
    m_szProfilePath[0] = 0;
    m_szTempPath[0] = 0;
}

UProfile::UProfile(const char* path) : UProfile() { (void)setProfilePath(path); }

UProfile::~UProfile() {}

int UProfile::setProfilePath(const char* path) {
    // All the checks come before the copies, so a refused path leaves both stored paths as they
    // were.
    if (!path || !*path || !UFilePlus::isExist(path)) return 1;
    size_t n = std::strlen(path);
    if (n >= kPathRoom) return 2;
    const char* s = std::strrchr(path, '/');
    std::string temp = (s && s != path) ? std::string(path, static_cast<size_t>(s - path + 1)) : std::string();
    temp += kTempName;
    if (temp.size() >= kPathRoom) return 3;
    std::memcpy(m_szProfilePath, path, n + 1);
    // Kept for getTempPath(); the writers use TempFile's own random name instead.
    std::memcpy(m_szTempPath, temp.c_str(), temp.size() + 1);
    return 0;
}

int UProfile::findConfigEx(const char* section, const char* key, char* dst, int size) {
    ByteString text;
    if (UFilePlus::load(m_szProfilePath, text) != 0) return 1;
    Found f;
    int rc = findInText(text, section, key, &f);
    if (rc != 0) return rc;
    // The fit is judged on the length before trailing blanks and CR were cut. A value "ab"
    // followed by a blank and a CR needs a size of at least 5, though 2 characters are copied.
    if (!dst || size < 1 || f.rawLen >= size) return 6;
    copyOut(f.value, f.len, dst, size);
    return 0;
}

int UProfile::getProfileStringEx(const char* section, const char* key, char* dst, int size,
                                 const char* defaultValue) {
    ByteString text;
    Found f;
    if (UFilePlus::load(m_szProfilePath, text) == 0 && findInText(text, section, key, &f) == 0)
        return copyOut(f.value, f.len, dst, size);
    const char* d = defaultValue ? defaultValue : "";
    copyOut(d, static_cast<long>(std::strlen(d)), dst, size);
    // Returns 0 even though the default was copied, so the caller can tell it from a value that
    // was found.
    return 0;
}

int UProfile::getProfileIntEx(const char* section, const char* key, int defaultValue) {
    char buf[256];
    if (findConfigEx(section, key, buf, sizeof buf) != 0) return defaultValue;
    return parseInt(buf, defaultValue);
}

int UProfile::findConfig(const char* section, const char* key, char* dst, int size) {
    ByteString value;
    int rc = findInLines(m_szProfilePath, section, key, &value);
    if (rc != 0) return rc;
    // Unlike getProfileString, which cuts a long value, this refuses it and leaves dst alone.
    if (!dst || size < 1 || value.getLength() >= size) return 5;
    copyOut(reinterpret_cast<const char*>(value.getBuffer()), value.getLength(), dst, size);
    return 0;
}

int UProfile::getProfileString(const char* section, const char* key, char* dst, int size,
                               const char* defaultValue) {
    ByteString value;
    if (findInLines(m_szProfilePath, section, key, &value) == 0)
        return copyOut(reinterpret_cast<const char*>(value.getBuffer()), value.getLength(), dst, size);
    const char* d = defaultValue ? defaultValue : "";
    copyOut(d, static_cast<long>(std::strlen(d)), dst, size);
    return 0;
}

int UProfile::getProfileInt(const char* section, const char* key, int defaultValue) {
    char buf[255];
    // 254 characters at most; a longer value counts as not found and gives the default.
    if (findConfig(section, key, buf, sizeof buf) != 0) return defaultValue;
    return parseInt(buf, defaultValue);
}

int UProfile::getProfileHex(const char* section, const char* key, int defaultValue) {
    char buf[255];
    if (findConfig(section, key, buf, sizeof buf) != 0) return defaultValue;
    return parseHex(buf, defaultValue);
}

double UProfile::getProfileFloat(const char* section, const char* key, double defaultValue) {
    char buf[255];
    if (findConfig(section, key, buf, sizeof buf) != 0) return defaultValue;
    char* end = nullptr;
    locale_t loc = cLocale();
    // In a locale with a decimal comma, plain strtod would stop at the point and read "1.5" as 1.
    double v = loc ? strtod_l(buf, &end, loc) : std::strtod(buf, &end);
    return end == buf ? defaultValue : v;
}

// Copies the profile line by line up to the section, puts the new key line in its place there,
// then copies the rest. Without a profile it creates one with just this section and key.
int UProfile::updateConfig(const char* section, const char* key, const char* value) {
    if (!section || !key) return 1;
    if (!value) value = "";
    FILE* in = std::fopen(m_szProfilePath, "re");
    if (!in) {
        if (!m_szProfilePath[0]) return 1;
        // O_EXCL makes this fail if the file exists after all, for instance when it just can't be
        // read, so its content is not overwritten.
        int fd = ::open(m_szProfilePath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return 1;
        std::string s = headerText(section) + keyText(key, value);
        size_t off = 0;
        while (off < s.size()) {
            ssize_t w = ::write(fd, s.data() + off, s.size() - off);
            // A write may be interrupted or take only part of the data, so the loop goes on from
            // off until all of it is written.
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            off += static_cast<size_t>(w);
        }
        bool ok = off == s.size() && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        if (!ok) {
            ::unlink(m_szProfilePath);
            // The unlink removes only a file that this call created, as O_EXCL guarantees.
            return 1;
        }
        return 2;
    }

    // Stays 3 unless the commit succeeds, which covers a temporary file that could not be made as
    // well.
    int rc = 3;
    {
        TempFile tmp(m_szProfilePath, in);
        if (tmp.ok()) {
            LineReader r(in);
            bool lastLF = true;
            bool inSection = false;
            while (r.next()) {
                // Lines are copied before they are tested, so the section's own header is already
                // written when the loop stops.
                tmp.write(r.line(), r.len());
                lastLF = r.endsWithLF();
                if (isSectionLine(r.line(), r.len(), section)) {
                    inSection = true;
                    break;
                }
            }
            const std::string line = keyText(key, value);
            if (!inSection) {
                // The section is missing, so all lines have been copied and it is added at the end
                // of the file.
                tmp.write(headerText(section));
                tmp.write(line);
            } else {
                bool written = false;
                bool sectionEnded = false;
                while (r.next()) {
                    const char* p = r.line();
                    size_t n = r.len();
                    // The next section starts before the key was met, so the new line goes in
                    // front of that header.
                    if (p[0] == '[') {
                        if (!lastLF) tmp.write("\n", 1);
                        tmp.write(line);
                        written = true;
                        tmp.write(p, n);
                        sectionEnded = true;
                        break;
                    }
                    // The whole line is replaced, whatever followed the key on it. Only the first
                    // match is changed; later lines are copied as they are.
                    if (p[0] != '#' && isKeyLine(p, n, key)) {
                        tmp.write(line);
                        lastLF = true;
                        written = true;
                        break;
                    }
                    tmp.write(p, n);
                    lastLF = r.endsWithLF();
                }
                // The file ended inside the section. A last line "a = 1" without a line feed gets
                // one first, or the new key would be joined to it.
                if (!written && !sectionEnded) {
                    if (!lastLF) tmp.write("\n", 1);
                    tmp.write(line);
                }
                while (r.next()) tmp.write(r.line(), r.len());
            }
            if (tmp.commit(m_szProfilePath)) rc = 0;
        }
    }
    std::fclose(in);
    return rc;
}

int UProfile::setProfileString(const char* section, const char* key, const char* value) {
    return updateConfig(section, key, value);
}

int UProfile::setProfileInt(const char* section, const char* key, int value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", value);
    return updateConfig(section, key, buf);
}

int UProfile::setProfileHex(const char* section, const char* key, int value) {
    char buf[32];
    // Written without "0x", and a negative number as its unsigned bits: -1 becomes "ffffffff".
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned int>(value));
    return updateConfig(section, key, buf);
}

int UProfile::setProfileFloat(const char* section, const char* key, double value) {
    // Room for the longest "%f" text: the largest double has 309 digits before the point, so about
    // 317 characters with sign, point and decimals.
    char buf[512];
    locale_t loc = cLocale();
    // uselocale changes the calling thread only, and the old locale is put back right after
    // formatting. "%f" keeps six decimals, so 0.0000001 is stored as "0.000000".
    locale_t old = loc ? uselocale(loc) : static_cast<locale_t>(0);
    std::snprintf(buf, sizeof buf, "%f", value);
    if (loc) uselocale(old);
    return updateConfig(section, key, buf);
}

int UProfile::deleteProfileString(const char* section, const char* key) {
    FILE* in = std::fopen(m_szProfilePath, "re");
    if (!in) return 1;
    int rc = 2;
    {
        TempFile tmp(m_szProfilePath, in);
        if (tmp.ok()) {
            LineReader r(in);
            bool inSection = false;
            while (r.next()) {
                // The matching header is not copied, unlike in updateConfig. It thus vanishes with
                // the section, and a null section matches nothing and ends in 4.
                if (section && isSectionLine(r.line(), r.len(), section)) {
                    inSection = true;
                    break;
                }
                tmp.write(r.line(), r.len());
            }
            if (!inSection) {
                rc = 4;  // the temporary file goes away with tmp
            } else {
                // Only a key is to go, so the header that was held back is written again in plain
                // form.
                if (key) tmp.write(std::string("[") + section + "]\n");
                bool dropped = false;
                while (r.next()) {
                    const char* p = r.line();
                    size_t n = r.len();
                    // The next header ends the section; it is kept, and the loop below copies
                    // everything after it.
                    if (p[0] == '[') {
                        tmp.write(p, n);
                        break;
                    }
                    // Deleting the whole section skips its comment lines too.
                    if (!key) continue;
                    // Only the first line of the key is dropped. If the key isn't there, the file
                    // is still rewritten and the result is 0.
                    if (p[0] != '#' && !dropped && isKeyLine(p, n, key)) {
                        dropped = true;
                        continue;
                    }
                    tmp.write(p, n);
                }
                while (r.next()) tmp.write(r.line(), r.len());
                if (tmp.commit(m_szProfilePath)) rc = 0;
            }
        }
    }
    std::fclose(in);
    return rc;
}
