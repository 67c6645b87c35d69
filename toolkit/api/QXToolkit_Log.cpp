/*
 * Writes the toolkit's log records, one open and one close for each. CheckLog sets the context's
 * level mask from the switch file and must run first, since a zero mask makes the record calls
 * return at once. Otherwise a call goes through WriteHeader, which tests the level, has RecordLog
 * read the switch file again for the target, opens it and writes the prefix; the caller then adds
 * its text and hands the stream to EndRecord. Calls that return a number pass back the context's
 * error code, whether or not a record was written.
 */
#include "QXToolkit_Log.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "ErrorInfo.h"
#include "QXToolkitContext.h"
#include "ULog.h"
#include "ULogFile.h"
#include "UProfile.h"

namespace qxtk {

namespace {

const char kSwitchFile[] = "/_QXTK_DO_LOG";
const char kSection[] = "LOG_INFO";

struct LevelWord {
    const char* word;
    unsigned char mask;  // what a context set to this word writes
    unsigned char bit;   // a record of this level
};
// A mask is the set of record bits a context lets through, and it is not purely cumulative: WARN
// is 0x0E (warn, error, fatal) and leaves out the EXAM bit, while INFO 0x1F and DEBUG 0x3F include
// it. EXAM records therefore appear under EXAM, INFO and DEBUG only.
const LevelWord kLevels[] = {
    {"DEBUG", 0x3F, kLogDebug}, {"INFO", 0x1F, kLogInfo},   {"WARN", 0x0E, kLogWarn},
    {"ERROR", 0x06, kLogError}, {"FATAL", 0x02, kLogFatal}, {"EXAM", 0x01, kLogExam},
};

// Compares only the table word's length, case-sensitively, so "INFO2" matches INFO while "INF" and
// "info" match nothing. Null also gives null.
const LevelWord* matchLevel(const char* word) {
    if (!word) return nullptr;
    for (const LevelWord& l : kLevels) {
        if (std::strncmp(word, l.word, std::strlen(l.word)) == 0) return &l;
    }
    return nullptr;
}

bool switchPath(const QXTOOLKIT_CTX* ctx, char* out, size_t size) {
    int n = std::snprintf(out, size, "%s%s", ctx->szWorkDir, kSwitchFile);
    // A truncated path counts as failure, so a shortened name is never looked up as the switch
    // file.
    return n > 0 && static_cast<size_t>(n) < size;
}

// The file of a FILE record: LOG_PATH, or the work directory when empty.
bool filePath(const QXTOOLKIT_CTX* ctx, UProfile& profile, char* path, size_t size) {
    char dir[128];
    profile.getProfileStringEx(kSection, "LOG_PATH", dir, sizeof dir, "");
    return QxtkLogPath(dir[0] ? dir : ctx->szWorkDir, path, size);
}

void localText(time_t t, char* out, size_t size) {
    struct tm tmv;
    std::memset(&tmv, 0, sizeof tmv);
    // The buffer's content is undefined when strftime returns 0, so it is emptied to stay
    // printable with %s.
    if (!localtime_r(&t, &tmv) || std::strftime(out, size, "%Y-%m-%d %H:%M:%S", &tmv) == 0) out[0] = 0;
}

// The target of one record. A file's line that says its day's cap was
// reached is an ERROR record of this context's format, from line and func.
FILE* openTarget(const QXTOOLKIT_CTX* ctx, const char* path, int line, const char* func) {
    // An empty path is RecordLog's sign for CONSOLE.
    if (!path[0]) return stdout;
    std::string note;
    char date[128];
    // Records of an EXAM-only context carry no prefix, so the cap line gets none either. The note
    // also stays empty when the prefix does not fit, rather than being cut short.
    if (ctx->ucLogLevel != kLogExam && DateFormat(date, sizeof date) == 0) {
        char prefix[256];
        int n = std::snprintf(prefix, sizeof prefix, "%s[ERROR][%s:%d][%s] ", date,
                              B514Q::errorInfoBaseName(__FILE__), line, func);
        if (n > 0 && static_cast<size_t>(n) < sizeof prefix) note = prefix;
    }
    return ULogFile::open(path, note);
}

}  // namespace

unsigned char levelMask(const char* word) {
    const LevelWord* l = matchLevel(word);
    return l ? l->mask : 0;
}

void CheckLog(QXTOOLKIT_CTX* ctx) {
    // Cleared first so that each early return below leaves logging off.
    ctx->ucLogLevel = 0;
    char sw[300];
    if (!switchPath(ctx, sw, sizeof sw)) return;
    UProfile profile;
    if (profile.setProfilePath(sw) != 0) return;
    char level[10];
    if (profile.getProfileStringEx(kSection, "LOG_LEVEL", level, sizeof level, "") == 0) return;
    ctx->ucLogLevel = levelMask(level);
    char type[10];
    profile.getProfileStringEx(kSection, "LOG_TYPE", type, sizeof type, "");
    if (std::strncmp(type, "FILE", 4) == 0) {
        char path[255];
        if (filePath(ctx, profile, path, sizeof path)) ULog::setPath(path, level);
    }
}

bool QxtkLogPath(const char* dir, char* buf, size_t size) {
    if (!dir || !buf || size == 0) return false;
    time_t now = ULog::now();
    struct tm tmv;
    std::memset(&tmv, 0, sizeof tmv);
    if (!localtime_r(&now, &tmv)) return false;
    int n = std::snprintf(buf, size, "%s/qxtk_%02d%02d%02d.log", dir, tmv.tm_year + 1900, tmv.tm_mon + 1,
                          tmv.tm_mday);
    // snprintf returns the length it needed, so a result equal to size already means the
    // terminator pushed out a character. The cut path is cleared because an empty one must not
    // pass for a file name.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = 0;
        return false;
    }
    return true;
}

bool RecordLog(QXTOOLKIT_CTX* ctx, char* path, size_t size) {
    path[0] = 0;
    char sw[300];
    if (!switchPath(ctx, sw, sizeof sw)) return false;
    UProfile profile;
    if (profile.setProfilePath(sw) != 0) return false;
    char type[10];
    profile.getProfileStringEx(kSection, "LOG_TYPE", type, sizeof type, "");
    if (std::strncmp(type, "FILE", 4) == 0) return filePath(ctx, profile, path, size);
    // An unknown or absent LOG_TYPE gives false, so nothing is written; true with the path still
    // empty selects standard output.
    return std::strncmp(type, "CONSOLE", 7) == 0;
}

int DateFormat(char* buf, size_t size) {
    // formatDate is given no size, so the room it may use is demanded here.
    if (!buf || size < 128) return 1;
    ULog::formatDate(buf);
    return buf[0] ? 0 : 1;
}

// A non-null result must be passed to EndRecord. The level test comes before any file access: a
// WARN record (0x08) in an ERROR context (0x06) gives 0 and stops here.
FILE* WriteHeader(QXTOOLKIT_CTX* ctx, const char* level, const char* file, int line, const char* func) {
    const LevelWord* l = matchLevel(level);
    if (!l || !(l->bit & ctx->ucLogLevel)) return nullptr;
    char path[255];
    if (!RecordLog(ctx, path, sizeof path)) return nullptr;
    FILE* fp = openTarget(ctx, path, __LINE__, __func__);
    if (!fp) return nullptr;
    if (ctx->ucLogLevel == kLogExam) return fp;
    char date[128];
    if (DateFormat(date, sizeof date) != 0) {
        std::fputs("DateFormat failed.\n", fp);
        // The caller gets null and will not end the record, so it is closed here.
        EndRecord(fp);
        return nullptr;
    }
    // Reached with an EXAM record only when the mask holds other bits too, as 0x1F does; it is
    // then labelled INFO.
    const char* word = l->bit == kLogExam ? "INFO" : l->word;
    const char* base = file ? B514Q::errorInfoBaseName(file) : "";
    const char* name = func ? func : "NULL";
    // The code field appears only while an error is stored: with nErrCode 2103 the prefix ends in
    // "[func][2103] ", otherwise in "[func] ".
    if (ctx->nErrCode != 0)
        std::fprintf(fp, "%s[%s][%s:%d][%s][%d] ", date, word, base, line, name, static_cast<int>(ctx->nErrCode));
    else
        std::fprintf(fp, "%s[%s][%s:%d][%s] ", date, word, base, line, name);
    return fp;
}

void EndRecord(FILE* fp) {
    if (!fp) return;
    // Standard output belongs to the whole process and must stay open for later records.
    if (fp == stdout)
        std::fflush(fp);
    else
        std::fclose(fp);
}

unsigned int Log(QXTOOLKIT_CTX* ctx, const char* level, const char* file, int line, const char* func,
                 const char* format, ...) {
    if (!ctx) return 0;
    if (ctx->ucLogLevel == 0) return ctx->nErrCode;
    FILE* fp = WriteHeader(ctx, level, file, line, func);
    if (!fp) return ctx->nErrCode;
    if (format) {
        va_list ap;
        va_start(ap, format);
        std::vfprintf(fp, format, ap);
        va_end(ap);
    }
    // The line end is added here, so formats need none of their own.
    std::fputc('\n', fp);
    EndRecord(fp);
    return ctx->nErrCode;
}

namespace {
// Common body of the dump and size records. It consumes ap, but va_end remains with the caller
// that started it. A length of 0 or less prints the EMPTY form and data is not touched.
unsigned int dumpRecord(QXTOOLKIT_CTX* ctx, const char* level, const char* file, int line, const char* func,
                        const unsigned char* data, int length, bool dump, const char* format, va_list ap) {
    FILE* fp = WriteHeader(ctx, level, file, line, func);
    if (!fp) return ctx->nErrCode;
    if (format) std::vfprintf(fp, format, ap);
    if (length <= 0) {
        std::fputs(" = EMPTY\n", fp);
    } else {
        std::fprintf(fp, " (%d)\n", length);
        if (dump && data) {
            bin2str(fp, data, length);
            std::fputc('\n', fp);
        }
    }
    EndRecord(fp);
    return ctx->nErrCode;
}
}  // namespace

unsigned int Logh(QXTOOLKIT_CTX* ctx, const char* level, const char* file, int line, const char* func,
                  const B514Q::ByteString* data, const char* format, ...) {
    if (!ctx) return 0;
    if (ctx->ucLogLevel == 0) return ctx->nErrCode;
    va_list ap;
    va_start(ap, format);
    // Null data is passed on as length 0, which gives the EMPTY form.
    unsigned int rc = dumpRecord(ctx, level, file, line, func, data ? data->getBuffer() : nullptr,
                                 data ? static_cast<int>(data->getLength()) : 0, true, format, ap);
    va_end(ap);
    return rc;
}

unsigned int Logh2(QXTOOLKIT_CTX* ctx, const char* level, const char* file, int line, const char* func,
                   const unsigned char* data, int length, const char* format, ...) {
    if (!ctx) return 0;
    if (ctx->ucLogLevel == 0) return ctx->nErrCode;
    va_list ap;
    va_start(ap, format);
    unsigned int rc = dumpRecord(ctx, level, file, line, func, data, data ? length : 0, true, format, ap);
    va_end(ap);
    return rc;
}

namespace {
// Exists to build the va_list that dumpRecord needs, since LogSize has no variable arguments. It
// passes null data and dump false, so only the length can reach the record.
unsigned int sizeRecord(QXTOOLKIT_CTX* ctx, const char* level, const char* file, int line, const char* func,
                        int length, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    unsigned int rc = dumpRecord(ctx, level, file, line, func, nullptr, length, false, format, ap);
    va_end(ap);
    return rc;
}
}  // namespace

unsigned int LogSize(QXTOOLKIT_CTX* ctx, const char* level, const char* file, int line, const char* func,
                     int length, const char* label) {
    if (!ctx) return 0;
    if (ctx->ucLogLevel == 0) return ctx->nErrCode;
    // The label goes through "%s", so a percent sign in it is printed as text: label "key" with
    // length 16 gives "key (16)".
    return sizeRecord(ctx, level, file, line, func, length, "%s", label ? label : "");
}

void LogValidity(QXTOOLKIT_CTX* ctx, const char* file, int line, const char* func, const char* format, time_t t1,
                 time_t t2, time_t t3) {
    if (!ctx || ctx->ucLogLevel == 0 || !format) return;
    // A formatted time takes 19 characters and a terminator, which fits in 32.
    char a[32], b[32], c[32];
    localText(t1, a, sizeof a);
    localText(t2, b, sizeof b);
    localText(t3, c, sizeof c);
    FILE* fp = WriteHeader(ctx, "EXAM", file, line, func);
    if (!fp) return;
    // The format is the caller's own text with three %s.
    std::fprintf(fp, format, a, b, c);
    std::fputc('\n', fp);
    EndRecord(fp);
}

const char* reasonName(int reason) {
    switch (reason) {
        case 0: return "unspecified";
        case 1: return "keyCompromise";
        case 2: return "cACompromise";
        case 3: return "affiliationChanged";
        case 4: return "superseded";
        case 8: return "removeFromCRL";
        case 9: return "privilegeWithdreawn";
        case 10: return "aACompromise";
        default: return "";
    }
}

void LogRevInfo(QXTOOLKIT_CTX* ctx, const char* file, int line, const char* func, const char* format,
                time_t revoked, int reason) {
    if (!ctx || ctx->ucLogLevel == 0 || !format) return;
    char t[32];
    localText(revoked, t, sizeof t);
    FILE* fp = WriteHeader(ctx, "EXAM", file, line, func);
    if (!fp) return;
    // The format is the caller's own text with %s, %d and %s.
    std::fprintf(fp, format, t, reason, reasonName(reason));
    std::fputc('\n', fp);
    EndRecord(fp);
}

void bin2str(FILE* stream, const unsigned char* data, int length) { ULog::bin2str(stream, data, length); }

// Tests equality, not the bit: an INFO context (0x1F) writes EXAM records too, yet gives false
// here.
bool ForExam(const QXTOOLKIT_CTX* ctx) { return ctx && ctx->ucLogLevel == kLogExam; }

// Bypasses WriteHeader, so the banner has no prefix and appears at any non-zero level, EXAM
// included.
void Logv(QXTOOLKIT_CTX* ctx) {
    if (!ctx || ctx->ucLogLevel == 0) return;
    char path[255];
    if (!RecordLog(ctx, path, sizeof path)) return;
    FILE* fp = openTarget(ctx, path, __LINE__, __func__);
    if (!fp) return;
    char rule[79];
    std::memset(rule, '-', 78);
    rule[78] = 0;
    std::fprintf(fp, "%s\n                %s, %s\n%s\n", rule, kToolkitVersion, kEngineVersion, rule);
    EndRecord(fp);
}

void getVersion(B514Q::ByteString& out) { out = kEngineVersion; }

}  // namespace qxtk
