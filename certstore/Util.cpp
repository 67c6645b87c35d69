/*
 * Gives the certificate manager its language texts, drive lists, DN and policy lookups, validity
 * dates, log lines, buffer cuts, text conversions and folder listings. An object holds only the
 * language file path composed by its constructor, which GetDriveInfo reads; the other methods work
 * without it. The current time comes from CCertStoreEnv::Now, so validity, day counts and log
 * stamps follow one clock. Methods that build strings for logs or replacements catch
 * std::exception, so a failed allocation there does not leave the library as a throw.
 */
#include "Util.h"

#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <new>
#include <string>

#include "CertStoreEnv.h"
#include "LibFile.h"
#include "StringUtil.h"

namespace {

char* txt(const char* s) { return const_cast<char*>(s); }

// Copies at most size - 1 characters of src into out, 0-terminated.
void copyText(char* out, int size, const char* src, size_t len) {
    if (!out || size < 1) return;
    // A longer text is cut, not refused, and the final 0 still fits.
    if (len > static_cast<size_t>(size - 1)) len = static_cast<size_t>(size - 1);
    if (len) std::memcpy(out, src, len);
    out[len] = 0;
}

// A null src counts as an empty text.
void copyText(char* out, int size, const char* src) { copyText(out, size, src, src ? std::strlen(src) : 0); }

// Joins the pieces into out (at most size - 1 characters, 0-terminated)
// without allocating, so that nothing here can throw across the library's
// boundary.
void joinText(char* out, int size, std::initializer_list<const char*> pieces) {
    if (!out || size < 1) return;
    size_t at = 0;
    const size_t room = static_cast<size_t>(size - 1);
    for (const char* p : pieces) {
        // A null piece adds nothing, so callers may pass an optional separator or extension as it
        // comes.
        for (; p && *p && at < room; ++p) out[at++] = *p;
    }
    out[at] = 0;
}

// Does not depend on the locale and leaves bytes from 0x80 on as they are, so parts of Korean
// characters are not changed.
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// First place of the lower-case ASCII needle in text, letter case of the
// text's ASCII letters ignored; null when absent.
const char* findFolded(const char* text, const char* needle) {
    size_t n = std::strlen(needle);
    for (const char* p = text; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] && foldAscii(p[i]) == needle[i]) ++i;
        if (i == n) return p;
    }
    return nullptr;
}

bool localDate(time_t t, tm* out) { return localtime_r(&t, out) != nullptr; }

// Writes "%Y-%m-%d %H:%M:%S" of the local time t into out (20 bytes).
void formatTime(time_t t, const char* format, char* out, size_t size) {
    out[0] = 0;
    tm parts;
    // When strftime returns 0 the buffer's content is unspecified, so it is emptied again. Callers
    // can rely on a terminated text, empty on failure.
    if (!localDate(t, &parts) || std::strftime(out, size, format, &parts) == 0) out[0] = 0;
}

// Opens path for appending one line: never follows a link, never appends to
// a file of another user or to anything but a regular file. -1 when refused.
int openLogForAppend(const char* path) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st;
    // Checks the open descriptor, not the path, so the file cannot be exchanged between check and
    // use. The link count refuses a file that also has another name elsewhere.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

// One write of the whole line; the number of bytes written, or -1.
long writeLine(int fd, const std::string& line) {
    ssize_t n;
    do {
        // With O_APPEND a single write goes to the current end of the file. Only an interrupted
        // call is repeated; a short write shows in the returned count.
        n = write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

// DN part: the value after attr up to the next comma.
int dnPart(const char* dn, const char* attr, int size, char* out, bool onlyNonEmpty) {
    // Returns 1, with out untouched, when an argument is missing, attr is absent or no comma
    // follows its value. In "cn=Test,o=Bank,c=KR", "o=" gives "Bank".
    if (!dn || !out || size < 1) return 1;
    const char* at = findFolded(dn, attr);
    if (!at) return 1;
    const char* begin = at + std::strlen(attr);
    const char* comma = std::strchr(begin, ',');
    if (!comma) return 1;
    // For "cn=," this is a success that leaves out as it was; with onlyNonEmpty false, out becomes
    // empty instead.
    if (onlyNonEmpty && comma == begin) return 0;
    copyText(out, size, begin, static_cast<size_t>(comma - begin));
    return 0;
}

bool sameText(const char* a, const char* b, size_t bRoom) {
    // The field b may fill its array without a final 0, so the scan is bounded. Equal lengths are
    // required, so a prefix is no match.
    size_t bl = strnlen(b, bRoom);
    return std::strlen(a) == bl && strncasecmp(a, b, bl) == 0;
}

bool isLeap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Leap years in 1..y (y >= 0).
long long leapsUpTo(long long y) { return y / 4 - y / 100 + y / 400; }

int clampInt(long long v) { return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v)); }

void appendLogLine(char* path, const char* when, char* function, char* label, char* call, int code,
                   char* message) {
    // With label, call and message the line reads "<when> >> Open - Step >> Read : 5 (Msg :
    // text)". The code appears only together with a call.
    std::string line = std::string(when) + " >> " + function;
    if (label && label[0])
        line += std::string(" - ") + label + " >>";
    else
        line += " >>";
    if (call && call[0]) line += std::string(" ") + call + " : " + std::to_string(code);
    if (message && message[0]) line += std::string(" (Msg : ") + message + ")";
    line += "\r\n";
    int fd = openLogForAppend(path);
    if (fd < 0) return;
    writeLine(fd, line);
    close(fd);
}

int appendDailyLog(char* text, int length) {
    std::string settings = std::string(CCertStoreEnv::ErrorLogBase()) + "/ERROR_LOG";
    char dir[1024];
    FileGetPrivateProfileString(txt("ERROR"), txt("PATH"), txt(""), dir, sizeof dir, &settings[0]);
    // Without a configured PATH logging is off, which counts as success.
    if (!dir[0]) return 0;
    time_t now = CCertStoreEnv::Now();
    char date[32];
    char when[32];
    formatTime(now, "%Y-%m-%d", date, sizeof date);
    formatTime(now, "%Y-%m-%d %H:%M:%S", when, sizeof when);
    // The local date is in the name, so each day gets its own file.
    std::string file = std::string(dir) + "/" + date + "_A.log";
    int fd = openLogForAppend(file.c_str());
    if (fd < 0) return -1;
    // Nothing is added after text, so the line end must be part of it.
    std::string line = std::string("[") + when + "] " + text;
    long written = writeLine(fd, line);
    close(fd);
    // length does not limit what is written; it is the least number of bytes that counts as
    // success.
    return written >= length ? 0 : -1;
}

// out := n bytes of src from offset, empty when that lies outside src; when
// memory runs out, out keeps what it held.
void cutBytes(CBinary& src, CBinary* out, int offset, int n) {
    if (!out) return;
    try {
        CBinary part = src.getSub(offset, n);
        *out = part;
    } catch (const std::exception&) {
    }
}

}  // namespace

CUtil::CUtil() {
    std::memset(m_szLanguageFile, 0, sizeof m_szLanguageFile);
    char home[4096];
    // Without a home directory the path stays empty.
    if (!CCertStoreEnv::HomeDirectory(home, sizeof home)) return;
    joinText(m_szLanguageFile, 259, {home, "/VorelSecure/Orvane", "/KOR.ini"});
}

// A language other than 1 or 2, or a null directory, leaves the path empty.
CUtil::CUtil(int language, char* directory) {
    std::memset(m_szLanguageFile, 0, sizeof m_szLanguageFile);
    if (!directory) return;
    if (language == 1)
        joinText(m_szLanguageFile, 259, {directory, "/KOR.ini"});
    else if (language == 2)
        joinText(m_szLanguageFile, 259, {directory, "/ENG.ini"});
}

CUtil::~CUtil() {}

// ---- language texts ----

void CUtil::GetLanguageUIText(char* file, char* key, int size, char* out) {
    if (!out || size < 1) return;
    // Clears all of out, not just its first byte, so the bytes after the text are 0 too.
    std::memset(out, 0, static_cast<size_t>(size));
    char buf[1024];
    FileGetPrivateProfileString(txt("UserInterface"), key, txt(""), buf, sizeof buf, file);
    copyText(out, size, buf);
}

// Works like GetLanguageUIText but reads the section "Message".
void CUtil::GetLanguageMessageText(char* file, char* key, int size, char* out) {
    if (!out || size < 1) return;
    std::memset(out, 0, static_cast<size_t>(size));
    char buf[1024];
    FileGetPrivateProfileString(txt("Message"), key, txt(""), buf, sizeof buf, file);
    copyText(out, size, buf);
}

void CUtil::GetKeyUsageName(char* file, char* usage, char* separator, int size, char* out) {
    // Pairs the usage name looked for with the key of its caption. The captions come out in this
    // table's order, whatever the order in usage.
    static const char* const names[9][2] = {
        {"digitalSignature", "DLG_CERVIEWNORAL_KEYUSAGE_DIGITALSIGN"},
        {"nonRepudiation", "DLG_CERVIEWNORAL_KEYUSAGE_NONREPUDIATION"},
        {"keyEncipherment", "DLG_CERVIEWNORAL_KEYUSAGE_KEYENCIPHERMENT"},
        {"dataEncipherment", "DLG_CERVIEWNORAL_KEYUSAGE_DATAENCIPHERMENT"},
        {"keyAgreement", "DLG_CERVIEWNORAL_KEYUSAGE_KEYAGREEMENT"},
        {"keyCertSign", "DLG_CERVIEWNORAL_KEYUSAGE_KEYCERTSIGN"},
        {"crlSign", "DLG_CERVIEWNORAL_KEYUSAGE_CRLSIGN"},
        {"encipherOnly", "DLG_CERVIEWNORAL_KEYUSAGE_ENCIPHERONLY"},
        {"decipherOnly", "DLG_CERVIEWNORAL_KEYUSAGE_DECIPHERONLY"},
    };
    if (!out || size < 1) return;
    // Room for nine pieces of at most 258 characters, the limit piece sets below, and the final 0;
    // the memcpy relies on this.
    char result[9 * 258 + 1];
    size_t used = 0;
    result[0] = 0;
    for (const auto& n : names) {
        if (!usage || !std::strstr(usage, n[0])) continue;
        char caption[260];
        std::memset(caption, 0, sizeof caption);
        FileGetPrivateProfileString(txt("UserInterface"), txt(n[1]), txt(""), caption, sizeof caption, file);
        char piece[259];
        joinText(piece, sizeof piece, {separator, caption});
        size_t len = std::strlen(piece);
        std::memcpy(result + used, piece, len + 1);
        used += len;
    }
    // Each piece starts with the separator, so ",A,B" becomes "A,B" by skipping one character. The
    // separator therefore has to be exactly one character long.
    copyText(out, size, used ? result + 1 : "");
}

int CUtil::GetLanguageCode() { return 100; }

int CUtil::LogFilePath(char*) { return 0; }

// ---- drives ----

namespace {

template <typename Visit>
void eachRemovable(Visit visit) {
    FILE* table = setmntent(CCertStoreEnv::MountTable(), "r");
    if (!table) return;
    struct mntent entry;
    char buf[8192];
    // The strings of entry lie in buf and are overwritten by the next round, so visit must copy
    // what it wants to keep.
    while (getmntent_r(table, &entry, buf, sizeof buf)) {
        if (!entry.mnt_type || !entry.mnt_dir) continue;
        // The file system type alone decides what counts as removable.
        if (strcasecmp(entry.mnt_type, "vfat") == 0 || strcasecmp(entry.mnt_type, "fuseblk") == 0)
            visit(entry.mnt_dir);
    }
    endmntent(table);
}

}  // namespace

int CUtil::GetRemDriveCount(bool, int* count) {
    if (!count) return -1;
    int n = 0;
    // Uses the same walk as GetRemDriveInfo, so both apply one rule; mounts may still change
    // between the two calls.
    eachRemovable([&](const char*) { ++n; });
    *count = n;
    return 0;
}

// Sets no bound: the array must have an entry for each removable mount present at the time of this
// call. The form with room takes a limit.
int CUtil::GetRemDriveInfo(bool flag, tagDRIVEINFO* drives) { return GetRemDriveInfo(flag, drives, INT_MAX); }

int CUtil::GetRemDriveInfo(bool, tagDRIVEINFO* drives, int room) {
    if (!drives) return -1;
    int n = 0;
    eachRemovable([&](const char* dir) {
        // Mounts beyond room are left out, and the call still returns 0.
        if (n >= room) return;
        tagDRIVEINFO& d = drives[n];
        std::memset(&d, 0, sizeof d);
        d.nIndex = n;
        copyText(d.szMountPath, 260, dir);
        // The name keeps its slash: "/media/USB" gives the name "/USB" and the display text "/USB
        // (/media/USB)".
        const char* slash = std::strrchr(dir, '/');
        if (slash) copyText(d.szDriveName, 260, slash);
        joinText(d.szDisplayName, 259, {d.szDriveName, " (", dir, ")"});
        ++n;
    });
    return 0;
}

int CUtil::GetDriveInfo(bool countOnly, bool, int* count, tagDRIVEINFO* drive) {
    if (countOnly) {
        // The root file system is the one fixed drive reported, so the count is a constant.
        if (count) *count = 1;
        return 0;
    }
    if (!drive) return -1;
    std::memset(drive, 0, sizeof *drive);
    drive->nIndex = 0;
    copyText(drive->szMountPath, 260, "/");
    // Without a language file text for the key, the name is empty and the display text is only "
    // (/)".
    GetLanguageUIText(m_szLanguageFile, txt("DLG_BUTTONMEDIA_HDD"), 260, drive->szDriveName);
    joinText(drive->szDisplayName, 260, {drive->szDriveName, " (/)"});
    return 0;
}

int CUtil::GetFreeDisk(int kind, char* out, long long* bytes) {
    // No free space is measured: bytes becomes 0, and for kind 1 out, which must have 260 bytes,
    // is cleared.
    if (kind == 1 && out) std::memset(out, 0, 260);
    if (bytes) *bytes = 0;
    return 0;
}

// ---- names, policies, domains ----

int CUtil::GetCNString(char* dn, int size, char* out) { return dnPart(dn, "cn=", size, out, true); }

// An empty value empties out here and in GetOUString, while GetCNString keeps what out held.
int CUtil::GetOString(char* dn, int size, char* out) { return dnPart(dn, "o=", size, out, false); }

int CUtil::GetOUString(char* dn, int size, char* out) { return dnPart(dn, "ou=", size, out, false); }

int CUtil::CheckPolicyID(char* oid, tagSETOID* list, int count) {
    if (!oid || !list) return 0;
    for (int i = 0; i < count; ++i)
        if (sameText(oid, list[i].szOID, sizeof list[i].szOID)) return 1;
    return 0;
}

int CUtil::GetPolicyName(char* oid, tagPOLICYID* list, int count, char* out) {
    if (!oid || !list || !out) return 0;
    int found = 0;
    for (int i = 0; i < count; ++i) {
        // The loop goes on after a match, so the last of several entries with the same OID gives
        // the name.
        if (!sameText(oid, list[i].szOID, sizeof list[i].szOID)) continue;
        // At most one character less than the field, so out needs no more room than szName has.
        size_t n = strnlen(list[i].szName, sizeof list[i].szName - 1);
        std::memcpy(out, list[i].szName, n);
        out[n] = 0;
        found = 1;
    }
    return found;
}

int CUtil::MakeCommonPolicyID(tagCERTINFO* info) {
    if (!info) return -1;
    // For another issuer the policy text stays as it is, and that is a success.
    if (!sameText("TradeSignCA", info->szIssuerCN, sizeof info->szIssuerCN)) return 0;
    char* policy = info->szPolicyID;
    size_t len = strnlen(policy, sizeof info->szPolicyID - 1);
    char* comma = static_cast<char*>(std::memchr(policy, ',', len));
    if (!comma) return -1;
    // the comma and the blank after it are dropped; never past the text's end
    char* from = comma + 1;
    // "1.2, 3.4" becomes "3.4". When the comma is the last character there is nothing to skip and
    // the text becomes empty.
    if (from < policy + len) ++from;
    size_t rest = static_cast<size_t>(policy + len - from);
    // Source and target overlap, so memmove is needed. The memset then clears the tail, where old
    // characters would otherwise remain.
    std::memmove(policy, from, rest);
    std::memset(policy + rest, 0, sizeof info->szPolicyID - rest);
    return 0;
}

void CUtil::GetCertCAType(char* organisation, int* domain) {
    // Names are compared as a whole, ignoring letter case. A null or unlisted organisation keeps
    // the private domain set at the start.
    static const char* const npki[] = {"yessign", "CrossCert", "KICA", "SignGate", "NCASign", "SignKorea", "TradeSign"};
    if (!domain) return;
    *domain = CERTLIST_PKI_PRIVATE;
    if (!organisation) return;
    if (strcasecmp(organisation, "Government of Korea") == 0) {
        *domain = CERTLIST_PKI_GPKI;
        return;
    }
    for (const char* n : npki)
        if (strcasecmp(organisation, n) == 0) {
            *domain = CERTLIST_PKI_NPKI;
            return;
        }
    if (strcasecmp(organisation, "Ministry of National Defense") == 0) *domain = CERTLIST_PKI_MPKI;
}

// ---- validity and dates ----

time_t CUtil::str2time(char* text) {
    // Failures come back as small numbers, which are also valid times shortly after the epoch.
    // GetValidity compares them like any other time, so an unreadable end date counts as long
    // past.
    if (!text || !text[0] || std::strlen(text) >= 30) return 1001;
    char copy[32];
    // strtok_r writes into the text it splits, so the caller's text is copied first; the length
    // check above makes it fit.
    std::snprintf(copy, sizeof copy, "%s", text);
    long long v[6];
    char* save = nullptr;
    char* token = strtok_r(copy, "-: \t\r\n\v\f", &save);
    for (int k = 0; k < 6; ++k) {
        // The number of the first missing field: a text with only year, month and day gives 4.
        if (!token) return k + 1;
        v[k] = std::strtoll(token, nullptr, 10);
        token = strtok_r(nullptr, "-: \t\r\n\v\f", &save);
    }
    // numbers far outside a calendar cannot form a time
    for (long long x : v)
        if (x < -100000000LL || x > 100000000LL) return 6;
    tm parts;
    std::memset(&parts, 0, sizeof parts);
    parts.tm_year = static_cast<int>(v[0] - 1900);
    parts.tm_mon = static_cast<int>(v[1] - 1);
    parts.tm_mday = static_cast<int>(v[2]);
    parts.tm_hour = static_cast<int>(v[3]);
    parts.tm_min = static_cast<int>(v[4]);
    parts.tm_sec = static_cast<int>(v[5]);
    // Reads each time as standard time; mktime also carries fields outside their range over into
    // the next larger one.
    parts.tm_isdst = 0;
    time_t t = mktime(&parts);
    return t == static_cast<time_t>(-1) ? 6 : t;
}

int CUtil::GetValidity(bool mode, int domain, char* policy, char* notBefore, char* notAfter, int sizeFrom,
                       char* fromDate, int sizeTo, char* toDate, int* daysLeft, int* state) {
    time_t from = str2time(notBefore);
    if (fromDate && sizeFrom > 0) formatTime(from, "%Y-%m-%d", fromDate, static_cast<size_t>(sizeFrom));
    time_t to = str2time(notAfter);
    if (toDate && sizeTo > 0) formatTime(to, "%Y-%m-%d", toDate, static_cast<size_t>(sizeTo));

    int window = 30;
    // The span in days before the end date within which a certificate is reported as soon to
    // expire: 30, or 90 or 100 for this domain.
    if (domain == CERTLIST_PKI_GPKI) window = (policy && std::strstr(policy, "1 2 410 100001 5 3")) ? 90 : 100;
    time_t now = CCertStoreEnv::Now();
    // Stays 0 when the local time cannot be had, so the soon-to-expire state is then not chosen
    // for a later end date.
    time_t limit = 0;
    tm parts;
    if (localDate(now, &parts)) {
        // mktime carries the surplus over: day 25 + 30 = 55 of January becomes 24 February. The -1
        // lets the library decide on daylight saving time.
        parts.tm_mday += window;
        parts.tm_isdst = -1;
        time_t moved = mktime(&parts);
        char text[32];
        formatTime(moved, "%Y-%m-%d %H:%M:%S", text, sizeof text);
        // Goes through text so that limit is formed by the same str2time rule as the end date it
        // is compared with.
        limit = str2time(text);
    }

    // With mode the states are 0, 1 and 2 for valid, soon to expire and expired; without it they
    // are 3, 4 and 5.
    int s = mode ? 0 : 3;
    if (to < now) {
        s = mode ? 2 : 5;
    } else if (limit >= to) {
        s = mode ? 1 : 4;
        tm end;
        // *daysLeft is written only in the soon-to-expire state; in the others the caller's value
        // stays.
        if (daysLeft && localDate(to, &end)) *daysLeft = CalcDay(end.tm_year + 1900, end.tm_mon + 1, end.tm_mday);
    }
    if (state) *state = s;
    return 0;
}

int CUtil::CalcDay(int year, int month, int dayOfMonth) {
    tm today;
    if (!localDate(CCertStoreEnv::Now(), &today)) return 0;
    long long y = today.tm_year + 1900LL;
    int m = today.tm_mon + 1;
    // Counts years of 365 days and February as 28, then lets yun add the leap days. From 30
    // December 2023 to 1 March 2024: 365 + 59 - 334 - 29 = 61, plus 1 from yun, is 62.
    long long days = (static_cast<long long>(year) - y) * 365;
    for (int i = 1; i < month && i <= 12; ++i) days += day(i);
    for (int i = 1; i < m && i <= 12; ++i) days -= day(i);
    days += static_cast<long long>(dayOfMonth) - today.tm_mday;
    Calc target = {year, month, dayOfMonth};
    days += yun(&today, target);
    return clampInt(days);
}

int CUtil::day(int month) {
    // February has 28 days here even in a leap year; the 29th is counted in yun, and adding it
    // here would count it twice.
    if (month == 2) return 28;
    if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
    return 31;
}

int CUtil::yun(tm* today, Calc target) {
    if (!today) return 0;
    long long from = today->tm_year + 1900LL;
    long long to = target.nYear;
    long long n = 0;
    // Counts the leap years from this year to the target's, both included. The next two lines take
    // one off where 29 February is already past today or lies after the target. From April to June
    // of one leap year: 1 - 1 = 0.
    if (to >= from && from >= 1) n = leapsUpTo(to) - leapsUpTo(from - 1);
    if (to >= from && isLeap(from) && today->tm_mon + 1 > 2) --n;
    if (isLeap(to) && (target.nMonth == 1 || target.nMonth == 2)) --n;
    return clampInt(n);
}

int CUtil::GetCurrentTimeDay(char* out) {
    if (!out) return -1;
    std::memset(out, 0, 8);
    char text[64];
    formatTime(CCertStoreEnv::Now(), "%Y_%m_%d_%H_%M_%S", text, sizeof text);
    if (!text[0]) return -1;
    std::memcpy(out, text, 8);
    return 0;
}

// ---- logs ----

void CUtil::SetLogInfo(char* path, char* function, char* label, char* call, int code, char* message) {
    // An empty path or a missing function name means no log line.
    if (!path || !path[0] || !function) return;
    char when[32];
    formatTime(CCertStoreEnv::Now(), "%Y-%m-%d %H:%M:%S", when, sizeof when);
    try {
        appendLogLine(path, when, function, label, call, code, message);
    } catch (const std::exception&) {
        // a line that cannot be built is missing from the log
    }
}

int CUtil::WriteLogData(char* text, int length) {
    if (!text) return -1;
    try {
        return appendDailyLog(text, length);
    } catch (const std::exception&) {
        return -1;
    }
}

int CUtil::WriteLogData(char*, char*, int) {
    // The file would lie in a folder composed with backslashes under an empty
    // base, which names no usable folder here: nothing is written.
    return -1;
}

// Call it right after the failure, since a later library call may change errno.
int CUtil::GetSystemError() { return errno; }

// ---- byte buffers ----

void CUtil::BinaryLeft(CBinary src, CBinary* out, int n) { cutBytes(src, out, 0, n); }

void CUtil::BinaryMid(CBinary src, CBinary* out, int offset, int n) { cutBytes(src, out, offset, n); }

void CUtil::BinaryRight(CBinary src, CBinary* out, int n) {
    // a length outside the source gives the offset -1, an empty cut
    cutBytes(src, out, (n > 0 && n <= src.m_nLength) ? src.m_nLength - n : -1, n);
}

int CUtil::BinaryFind2(CBinary src, char* needle, int start) {
    if (!needle || !src.m_pData || start < 0 || start > src.m_nLength) return -1;
    // strstr works on text, so the search ends at the first 0 byte from start on. The result is an
    // offset from the beginning of src, not from start.
    const char* hit = std::strstr(src.m_pData + start, needle);
    return hit ? static_cast<int>(hit - src.m_pData) : -1;
}

int CUtil::BinaryFindCount(CBinary src, char* needle, int& position) {
    int count = 0;
    int last = -1;
    // The next search begins one byte after the last hit, so overlapping hits count: "aa" occurs
    // twice in "aaa".
    for (int at = BinaryFind2(src, needle, 0); at >= 0; at = BinaryFind2(src, needle, at + 1)) {
        ++count;
        last = at;
    }
    // No hit gives -1, a single hit the offset just after it, several hits the start of the last.
    // "ab" gives 3 in "xab" and 2 in "abab".
    if (count == 0)
        position = -1;
    else if (count == 1)
        position = last + static_cast<int>(std::strlen(needle));
    else
        position = last;
    return count;
}

void CUtil::ParingFindCnt(CBinary src, char* needle, int* count) {
    int n = 0;
    // Counts as BinaryFindCount does, overlaps included, but reports no position.
    for (int at = BinaryFind2(src, needle, 0); at >= 0; at = BinaryFind2(src, needle, at + 1)) ++n;
    if (count) *count = n;
}

int CUtil::ReplaceAll(char* text, char const* from, char const* to, CBinary* out) {
    // An empty from would be found at each place without moving on, so the loop below would never
    // end.
    if (!from || !from[0]) return -1;
    if (!text || !out) return -1;
    try {
        std::string s(text);
        std::string result;
        size_t fl = std::strlen(from);
        size_t at = 0;
        // Continues after the hit in the source, so inserted text is not searched again: "aa" to
        // "a" turns "aaaa" into "aa".
        for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + fl) {
            result.append(s, at, hit - at);
            // A null to removes the hits.
            result += to ? to : "";
        }
        result.append(s, at, std::string::npos);
        CBinary next(&result[0], static_cast<int>(result.size()));
        *out = next;
    } catch (const std::exception&) {
        // out keeps what it held
    }
    return 0;
}

// ---- texts ----

int CUtil::TrimData(char* text, char* out) {
    if (!out) return 0;
    // Appends to what out already holds, so out must be 0-terminated before the call. The return
    // value is the whole length, old part included.
    size_t at = std::strlen(out);
    for (const char* p = text; p && *p; ++p)
        if (*p != '\t' && *p != '\r' && *p != '\n') out[at++] = *p;
    out[at] = 0;
    return static_cast<int>(at);
}

void CUtil::ReplaceData(char* text, char const* from, char const* to, char* out) {
    if (!text || !from || !to || !out) return;
    // Only the first characters of from and to are used. No final 0 is written, so out must
    // already have one where the text ends, as it does when out is text itself.
    for (size_t i = 0; text[i]; ++i) out[i] = text[i] == from[0] ? to[0] : text[i];
}

// Works in place on ASCII letters only and returns the text's length, as ToUpper does.
int CUtil::ToLower(unsigned char* text) {
    if (!text) return 0;
    size_t i = 0;
    for (; text[i]; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<unsigned char>(text[i] - 'A' + 'a');
    return static_cast<int>(i);
}

int CUtil::ToUpper(unsigned char* text) {
    if (!text) return 0;
    size_t i = 0;
    for (; text[i]; ++i)
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<unsigned char>(text[i] - 'a' + 'A');
    return static_cast<int>(i);
}

void CUtil::HexStringToBin(char* hex, int length, char* out, int* outLength) {
    int digits = 0;
    int high = 0;
    for (int i = 0; hex && out && i < length; ++i) {
        char c = hex[i];
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;  // "," and blanks between the pairs
        // Digits are paired across skipped characters: "4a,4B" gives the bytes 0x4A and 0x4B. out
        // needs room for half of length.
        if (digits % 2 == 0)
            high = v;
        else
            out[digits / 2] = static_cast<char>((high << 4) | v);
        ++digits;
    }
    // A single digit left over at the end is dropped.
    if (outLength) *outLength = digits / 2;
}

char* CUtil::toHexString(char* data, int length) {
    static const char hex[] = "0123456789abcdef";
    // The upper limit keeps 2 * length + 1, and the indexes below, within an int.
    if (length < 0 || (!data && length > 0) || length > (INT_MAX - 1) / 2) return nullptr;
    // The caller owns the array and releases it with delete[].
    char* out = new (std::nothrow) char[2 * static_cast<size_t>(length) + 1];
    if (!out) return nullptr;
    for (int i = 0; i < length; ++i) {
        // Unsigned, so that a byte from 0x80 on does not give a negative table index.
        unsigned char c = static_cast<unsigned char>(data[i]);
        out[2 * i] = hex[c >> 4];
        out[2 * i + 1] = hex[c & 0x0F];
    }
    out[2 * length] = 0;
    return out;
}

char* CUtil::WtoA(wchar_t*) { return nullptr; }

wchar_t* CUtil::AtoW(char*) { return nullptr; }

int CUtil::UTF8ToMultibyte(char* text, char* out, int* outLength) {
    if (!text || !out || !outLength) return -1;
    // The direction is code page 949 to UTF-8. *outLength is the capacity of out on entry and the
    // length on return; no final 0 is written. The scan stops at the longest input the converter
    // accepts.
    return ConvertUTF8::ascii2utf8(text, static_cast<int>(strnlen(text, INT_MAX / 3)), out, *outLength) == 0 ? 0 : -1;
}

int CUtil::MultibyteToWideData(char* text, char* out, int* outLength) { return UTF8ToMultibyte(text, out, outLength); }

int CUtil::WideDataToMultibyte(char* text, char* out, int* outLength) {
    if (!text || !out || !outLength) return -1;
    // The reverse direction, UTF-8 to code page 949, with the same use of *outLength.
    return ConvertUTF8::utf82ascii(text, static_cast<int>(strnlen(text, INT_MAX / 3)), out, *outLength) == 0 ? 0 : -1;
}

// ---- files and addresses ----

void CUtil::GetFolderFilePath(bool countOnly, char* directory, char* extension, int* dirCount, int* fileCount,
                              tagEXPFILELIST* files, tagEXPFILELIST* dirs) {
    // When listing, the counts passed in are the room of the arrays and are not changed; when only
    // counting, they receive the totals. A caller therefore counts first, then allocates and
    // lists.
    int dirRoom = (!countOnly && dirCount && dirs) ? *dirCount : 0;
    int fileRoom = (!countOnly && fileCount && files) ? *fileCount : 0;
    int nd = 0;
    int nf = 0;
    DIR* d = directory ? opendir(directory) : nullptr;
    if (d) {
        char wanted[260];
        // The extension is given without its dot and compared with the last one of the name:
        // "a.tar.der" matches "der".
        joinText(wanted, sizeof wanted, {".", extension});
        while (dirent* e = readdir(d)) {
            char name[260];
            // The capacity on entry and the length after the conversion; one byte is kept back for
            // the final 0.
            int len = static_cast<int>(sizeof name) - 1;
            std::memset(name, 0, sizeof name);
            // An entry whose converted name does not fit is skipped and not counted.
            if (ConvertUTF8::utf82ascii(e->d_name, static_cast<int>(std::strlen(e->d_name)), name, len) != 0) continue;
            name[len] = 0;
            struct stat st;
            // Uses the name as read from the directory, not the converted one. Links are not
            // followed, so a link counts neither as a folder nor as a file.
            if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (strcasecmp(name, ".") == 0 || strcasecmp(name, "..") == 0) continue;
                // Folders beyond the room are passed over without being stored.
                if (!countOnly && nd < dirRoom) copyText(dirs[nd].szFileName, 260, name);
                ++nd;
            } else if (S_ISREG(st.st_mode)) {
                const char* dot = std::strrchr(name, '.');
                if (!dot || strcasecmp(dot, wanted) != 0) continue;
                if (!countOnly && nf < fileRoom) copyText(files[nf].szFileName, 260, name);
                ++nf;
            }
        }
        closedir(d);
    }
    if (countOnly) {
        if (dirCount) *dirCount = nd;
        if (fileCount) *fileCount = nf;
    }
}

void CUtil::USIMInstallURLParsing(char* text, int size, char* address, int* first, int* second) {
    if (!text || !address || size < 1) return;
    const char* bar = std::strchr(text, '|');
    // Without a "|" the whole text is the address and the two numbers stay as they were.
    if (!bar) {
        copyText(address, size, text);
        return;
    }
    copyText(address, size, text, static_cast<size_t>(bar - text));
    const char* rest = bar + 1;
    const char* bar2 = std::strchr(rest, '|');
    // "host|80|1" gives "host", 80 and 1; with only one "|" the address is set but neither number
    // is.
    if (!bar2) return;
    // the number ends at the "|" at the latest
    if (first) *first = static_cast<int>(std::strtol(rest, nullptr, 10));
    if (second) *second = static_cast<int>(std::strtol(bar2 + 1, nullptr, 10));
}
