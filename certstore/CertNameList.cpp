/*
 * Composes the paths of the name files and turns their contents, and the policy filter text, into
 * heap arrays that stay with the caller. A policy file is read whole, its lines are counted to
 * size the array, and ParsePolicyNames then fills it; issuer entries are read one by one through
 * the profile functions. For a filter text ParsePolicyIDs runs twice, first to count and then to
 * write. A list passed in must be null or come from new[], because it is released here when it is
 * replaced.
 */
#include "CertNameList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "LibFile.h"

namespace {

// Drops const for functions that take char*. A literal passed this way must not be written to, so
// use it just for arguments the callee reads.
char* txt(const char* s) { return const_cast<char*>(s); }

void logLine(const CCertNameList::LogTarget& log, const char* function, const char* label, const char* call,
             int code, const char* message) {
    if (!log.util || !log.path || !log.path[0]) return;
    log.util->SetLogInfo(txt(log.path), txt(function), txt(label), txt(call), code, txt(message));
}

// Copies at most room - 1 bytes of [from, to) into a cleared field.
void copyCut(char* field, size_t room, const char* from, const char* to) {
    // from must not lie behind to: a negative distance would turn into a huge size_t and be cut to
    // room - 1 instead of 0. A 30-byte field takes 29 bytes and keeps its last 0 as terminator.
    size_t n = static_cast<size_t>(to - from);
    if (n > room - 1) n = room - 1;
    std::memset(field, 0, room);
    std::memcpy(field, from, n);
}

}  // namespace

void CCertNameList::ComposePaths(int language, const char* dir, char (&policy)[260], char (&issuer)[260],
                                 char (&languageFile)[260]) {
    std::memset(policy, 0, sizeof policy);
    std::memset(issuer, 0, sizeof issuer);
    std::memset(languageFile, 0, sizeof languageFile);
    if (!dir) return;
    const std::string base(dir);
    const std::string suffix = language == 2 ? "ENG" : "KOR";
    // Each path is cut at 259 characters.
    auto put = [](char (&out)[260], const std::string& path) {
        size_t n = path.size() < 259 ? path.size() : 259;
        std::memcpy(out, path.data(), n);
    };
    put(policy, base + "/Policy_" + suffix + ".conf");
    put(issuer, base + "/Issuer_" + suffix + ".conf");
    put(languageFile, base + "/" + suffix + ".ini");
}

// After 1000, 1100 or 1102 the caller still has its former list and count, since both are assigned
// only once reading and parsing are done.
int CCertNameList::ReadPolicyNames(const char* file, const LogTarget& log, tagPOLICYID*& list, int& count) {
    const char* fn = log.policyFunction;
    if (!file || !file[0]) {
        logLine(log, fn, "ERR_LOADCONF", "", 0, "");
        return 1100;
    }
    FILE* f = std::fopen(file, "rb");
    if (!f) {
        if (!log.memoryMedium) logLine(log, fn, "ERR_LOADCONF", "fopen", errno, "");
        return 1100;
    }
    const char* noData = log.memoryMedium ? "ERR_LOADCONF" : "ERR_FILEREAD_NODATA";
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size <= 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        // errno is saved before fclose, which may overwrite it. An empty file ends here too, with
        // size 0.
        int e = errno;
        std::fclose(f);
        logLine(log, fn, noData, log.memoryMedium ? "fseek()" : "fseek", e, "");
        return 1102;
    }
    char* buf = new (std::nothrow) char[static_cast<size_t>(size) + 1]();
    if (!buf) {
        std::fclose(f);
        return 1000;
    }
    // A short read is accepted and just the bytes received are parsed; reading nothing is the
    // error.
    size_t got = std::fread(buf, 1, static_cast<size_t>(size), f);
    int e = errno;
    std::fclose(f);
    if (got == 0) {
        delete[] buf;
        logLine(log, fn, noData, log.memoryMedium ? "fread()" : "fread", e, "");
        return 1102;
    }
    CBinary content(buf, static_cast<int>(got));
    delete[] buf;

    int lines = 0;
    log.util->ParingFindCnt(content, txt("\n"), &lines);
    tagPOLICYID* fresh = nullptr;
    // With no line counted, fresh stays null and the call still succeeds, so the old list is
    // replaced by none.
    if (lines > 0) {
        fresh = new (std::nothrow) tagPOLICYID[static_cast<size_t>(lines)]();
        if (!fresh) return 1000;
        ParsePolicyNames(*log.util, content, fresh, lines);
    }
    delete[] list;
    list = fresh;
    count = lines;
    return 0;
}

// The line "1.2.410=Alpha" gives szOID "1 2 410" and szName "Alpha". A line without "=" is taken
// whole as the OID and gets an empty name.
void CCertNameList::ParsePolicyNames(CUtil& util, CBinary content, tagPOLICYID* list, int count) {
    if (!list || count < 1 || !content.m_pData || content.m_nLength < 1) return;
    const char* p = content.m_pData;
    const char* end = p + content.m_nLength;
    for (int k = 0; k < count && p < end; ++k) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!nl) break;
        // A 0 byte inside a line ends its text, as it would for a C text.
        const char* lineEnd = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(nl - p)));
        if (!lineEnd) lineEnd = nl;
        const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(lineEnd - p)));
        const char* oidEnd = eq ? eq : lineEnd;
        // The copy gives the OID a terminator of its own, as ReplaceAll gets no length. An empty
        // line still uses up entry k, with both texts empty.
        std::string oid(p, oidEnd);
        CBinary dotted;
        util.ReplaceAll(&oid[0], ".", " ", &dotted);
        const char* o = dotted.m_pData ? dotted.m_pData : "";
        copyCut(list[k].szOID, sizeof list[k].szOID, o, o + std::strlen(o));
        if (eq)
            copyCut(list[k].szName, sizeof list[k].szName, eq + 1, lineEnd);
        else
            std::memset(list[k].szName, 0, sizeof list[k].szName);
        p = nl + 1;
    }
}

int CCertNameList::ReadIssuerNames(const char* file, const LogTarget& log, CBinary* err, char (*&list)[2][1024],
                                   int& count) {
    int n = file ? FileGetPrivateProfileInt(txt("Info_count"), txt("Issuer_Info"), 0, txt(file)) : 0;
    if (n < 1) {
        delete[] list;
        list = nullptr;
        count = 0;
        return 0;
    }
    char (*fresh)[2][1024] = new (std::nothrow) char[static_cast<size_t>(n)][2][1024]();
    if (!fresh) return 1000;
    delete[] list;
    // The list and its full count are set before the loop, so a return of 1100 leaves a usable
    // list. If section 3 of 5 lacks its name, entries 0 and 1 are filled, entries 2 to 4 are empty
    // texts and count is 5.
    list = fresh;
    count = n;
    for (int i = 1; i <= n; ++i) {
        char section[32];
        // Sections are numbered from 1 and the array from 0, hence the i - 1 below.
        std::snprintf(section, sizeof section, "Issuer_Info%d", i);
        char cn[260] = "";
        char name[260] = "";
        FileGetPrivateProfileString(section, txt("cn"), txt(""), cn, sizeof cn, txt(file));
        FileGetPrivateProfileString(section, txt("name"), txt(""), name, sizeof name, txt(file));
        const char* missing = nullptr;
        if (!cn[0])
            missing = "read fail( Isser_info,cn info)";
        else if (!name[0])
            missing = "read fail( Isser_info,name info)";
        if (missing) {
            if (err) *err = txt(missing);
            logLine(log, log.issuerFunction, "ERR_LOADCONF", missing, 1100, missing);
            return 1100;
        }
        copyCut(list[i - 1][0], 1024, cn, cn + std::strlen(cn));
        copyCut(list[i - 1][1], 1024, name, name + std::strlen(name));
    }
    return 0;
}

int CCertNameList::ParsePolicyIDs(const char* text, tagSETOID* list, int room) {
    if (!text || !text[0]) return 0;
    int items = 0;
    const char* p = text;
    // "A|B|" gives 2 items and "A||B" gives 3, the middle one empty. Items beyond room are still
    // counted but not written.
    while (*p) {
        const char* bar = std::strchr(p, '|');
        const char* end = bar ? bar : p + std::strlen(p);
        if (list && items < room) copyCut(list[items].szOID, sizeof list[items].szOID, p, end);
        ++items;
        if (!bar) break;
        p = bar + 1;
    }
    return items;
}

int CCertNameList::BuildPolicyFilter(const char* text, tagSETOID*& list, int& count) {
    int n = ParsePolicyIDs(text, nullptr, 0);
    // The old filter goes first, so 1000 leaves null and 0 here, not the former list. An empty
    // text also ends with no filter, but returns 0.
    delete[] list;
    list = nullptr;
    count = 0;
    if (n < 1) return 0;
    list = new (std::nothrow) tagSETOID[static_cast<size_t>(n)]();
    if (!list) return 1000;
    count = ParsePolicyIDs(text, list, n);
    return 0;
}
