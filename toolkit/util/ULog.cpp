/*
 * Builds diagnostic records and sends each to the log file or standard output. Every writer first
 * calls writeHeader, which filters by level, picks the destination and writes the date and header;
 * a null stream from it ends the call. The writer then adds its body and passes the stream to
 * closeStream. For a file, the stream only gathers text until it is closed, so a path that skips
 * the close loses the record. The path and mask are static state shared by all writers and set by
 * setPath.
 */
#include "ULog.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>

#include "ErrorInfo.h"
#include "RRDNSequence.h"
#include "UDNSettings.h"
#include "UDatePlus.h"
#include "ULogFile.h"

B514Q::ByteString ULog::m_bsLogPath;
// Zero drops every record, so nothing is logged until setPath has been given a known level word.
unsigned char ULog::m_ucLogLevel = 0;

namespace {

// A record is tested by its bit, while setPath stores the mask. WARN's mask 0x0E is 0x08 + 0x04 +
// 0x02, so it lets WARN, ERROR and FATAL through but not EXAM (0x01); the masks of INFO and DEBUG
// include EXAM.
struct LevelWord {
    const char* word;
    unsigned char bit;
    unsigned char mask;  // what setPath enables for this word
};

// Checked in this order; a level text matches a word it begins with.
const LevelWord kLevels[] = {
    {"DEBUG", 0x20, 0x3F}, {"INFO", 0x10, 0x1F}, {"WARN", 0x08, 0x0E},
    {"ERROR", 0x04, 0x06}, {"FATAL", 0x02, 0x02}, {"EXAM", 0x01, 0x01},
};
// Compared with the whole mask, not tested as a bit: only a log set to EXAM alone drops the date
// and header from its records.
const unsigned char kExamOnly = 0x01;

long (*g_testClock)() = nullptr;

// Case counts and trailing text does not: "INFO2" matches INFO, "info" matches nothing.
const LevelWord* matchLevel(const char* level) {
    if (!level) return nullptr;
    for (const LevelWord& w : kLevels) {
        if (std::strncmp(level, w.word, std::strlen(w.word)) == 0) return &w;
    }
    return nullptr;
}

// For a log file, fclose is the step that commits the gathered record; standard output belongs to
// the whole process and must stay open.
void closeStream(FILE* fp) {
    if (!fp) return;
    if (fp == stdout)
        std::fflush(fp);
    else
        std::fclose(fp);
}

// Leaves an empty string when the time cannot be converted or the text does not fit, since
// strftime's buffer is undefined after it returns 0.
void localText(long t, char* out, size_t room) {
    out[0] = 0;
    time_t tt = static_cast<time_t>(t);
    struct tm tmv;
    if (!localtime_r(&tt, &tmv)) return;
    if (std::strftime(out, room, "%Y-%m-%d %H:%M:%S", &tmv) == 0) out[0] = 0;
}

// The date and header that start a record.
std::string headerText(const char* level, const char* file, int line, const char* func) {
    char date[128];
    ULog::formatDate(date);
    const char* base = B514Q::errorInfoBaseName(file);
    const char* name = func ? func : "";
    // The first pass only measures. The second needs one byte more for the terminating zero, which
    // the resize then cuts off.
    int n = std::snprintf(nullptr, 0, "%s[%s][%s:%d][%s] ", date, level, base, line, name);
    if (n <= 0) return std::string();
    std::string header(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&header[0], header.size(), "%s[%s][%s:%d][%s] ", date, level, base, line, name);
    header.resize(static_cast<size_t>(n));
    return header;
}

}  // namespace

void ULog::setPath(const char* path, const char* level) {
    if (path && *path)
        m_bsLogPath = path;
    else
        m_bsLogPath.empty();
    const LevelWord* w = matchLevel(level);
    m_ucLogLevel = w ? w->mask : 0;
}

void ULog::setClockForTest(long (*clock)()) { g_testClock = clock; }

time_t ULog::now() { return g_testClock ? static_cast<time_t>(g_testClock()) : std::time(nullptr); }

void ULog::formatDate(char* out) {
    if (!out) return;
    time_t now = ULog::now();
    struct tm tmv;
    // Zeroed so that a failed conversion still prints defined numbers, 1900-01-00 00:00:00.
    std::memset(&tmv, 0, sizeof tmv);
    localtime_r(&now, &tmv);
    unsigned pid = static_cast<unsigned>(::getpid());
    // Both ids are printed in hex. This one is the pthread handle cut to an unsigned int, not the
    // kernel's thread number.
    unsigned tid = static_cast<unsigned>(static_cast<unsigned long>(pthread_self()));
    std::snprintf(out, 128, "[%04d-%02d-%02d %02d:%02d:%02d][%x:%x]", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
                  tmv.tm_hour, tmv.tm_min, tmv.tm_sec, pid, tid);
}

FILE* ULog::writeHeader(const char* level, const char* file, int line, const char* func) {
    unsigned char mask = m_ucLogLevel;
    if (mask == 0) return nullptr;
    const LevelWord* w = matchLevel(level);
    // With mask 0x0E, an INFO record (0x10) stops here and an ERROR record (0x04) goes on; nothing
    // has been formatted or opened yet.
    if (!w || !(w->bit & mask)) return nullptr;

    std::string header;
    if (mask != kExamOnly) header = headerText(level, file, line, func);
    FILE* fp = stdout;
    if (!m_bsLogPath.isEmpty()) {
        // The prefix for the line that closes a full day's file. It is handed over now because the
        // cap is checked only when the stream is closed; it says ERROR whatever the record's own
        // level.
        const std::string note = mask != kExamOnly ? headerText("ERROR", __FILE__, __LINE__, __func__) : "";
        fp = ULogFile::open(static_cast<char*>(m_bsLogPath), note);
        if (!fp) return nullptr;
    }
    std::fputs(header.c_str(), fp);
    return fp;
}

void ULog::bin2str(FILE* stream, const B514Q::ByteString* data) {
    if (!data) return;
    bin2str(stream, data->getBuffer(), data->getLength());
}

void ULog::bin2str(FILE* stream, const unsigned char* p, long n) {
    if (!stream || !p || n <= 0) return;
    static const char digits[] = "0123456789ABCDEF";
    std::fputs("    ", stream);
    for (long i = 0; i < n; ++i) {
        // A full line holds 64 bytes, 128 digits. No line feed follows the last one: the caller
        // ends the dump.
        if (i > 0 && i % 64 == 0) std::fputs("\n    ", stream);
        std::fputc(digits[p[i] >> 4], stream);
        std::fputc(digits[p[i] & 15], stream);
    }
}

void ULog::write(const char* level, const char* file, int line, const char* func, const char* format, ...) {
    FILE* fp = writeHeader(level, file, line, func);
    if (!fp) return;
    if (format) {
        va_list ap;
        va_start(ap, format);
        std::vfprintf(fp, format, ap);
        va_end(ap);
    }
    std::fputc('\n', fp);
    closeStream(fp);
}

void ULog::writeHex(const char* level, const char* file, int line, const char* func, const B514Q::ByteString& data,
                    const char* format, ...) {
    FILE* fp = writeHeader(level, file, line, func);
    if (!fp) return;
    if (format) {
        va_list ap;
        va_start(ap, format);
        std::vfprintf(fp, format, ap);
        va_end(ap);
    }
    std::fprintf(fp, " (%d)\n", static_cast<int>(data.getLength()));
    bin2str(fp, &data);
    std::fputc('\n', fp);
    closeStream(fp);
}

// Unlike write, this format is not checked by the compiler, so it must ask for no more than three
// strings.
void ULog::writeValidity(const char* file, int line, const char* func, const char* format, long t1, long t2,
                         long t3) {
    FILE* fp = writeHeader("INFO", file, line, func);
    if (!fp) return;
    char a[64], b[64], c[64];
    localText(t1, a, sizeof a);
    localText(t2, b, sizeof b);
    localText(t3, c, sizeof c);
    if (format) std::fprintf(fp, format, a, b, c);
    std::fputc('\n', fp);
    closeStream(fp);
}

// ---- labelled values ----------------------------------------------------------

void ULog::writeToString(const char* file, int line, const char* func, int kind, const char* label, void* value) {
    // The kind alone decides what value is cast to, so a mismatched pair reads the wrong type.
    FILE* fp = writeHeader("INFO", file, line, func);
    if (!fp) return;
    const char* title = label ? label : "";
    switch (kind) {
        case 1: {
            B514Q::ByteString bits;
            if (value) bits = *static_cast<B514Q::ByteString*>(value);
            B514Q::ByteString hex = bits.bin2str();
            static const char* const kNames[8] = {"digitalSignature, ", "nonRepudiation, ", "keyEncipherment, ",
                                                  "dataEncipherment, ", "keyAgreement, ",   "keyCertSign, ",
                                                  "crlSign, ",          "encipherOnly, "};
            std::string names;
            if (bits.getLength() > 0) {
                // Bits count from the top: 0x06 is 0x80 >> 5 and 0x80 >> 6, giving "keyCertSign,
                // crlSign".
                unsigned char b0 = bits.getBuffer()[0];
                for (int i = 0; i < 8; ++i)
                    if (b0 & (0x80 >> i)) names += kNames[i];
                // The ninth usage bit is the top bit of a second byte.
                if (bits.getLength() == 2 && (bits.getBuffer()[1] & 0x80)) names += "decipherOnly, ";
            }
            // Drops the last ", "; with no bit set there is nothing to cut.
            if (names.size() >= 2) names.resize(names.size() - 2);
            std::fprintf(fp, "%s (0x%s) : %s\n", title, static_cast<char*>(hex), names.c_str());
            break;
        }
        case 2: {
            B514Q::ByteString text;
            if (value) UDNSettings::RDN2Str(static_cast<RRDNSequence*>(value), &text);
            std::fprintf(fp, "%s : %s\n", title, static_cast<char*>(text));
            break;
        }
        case 3: {
            B514Q::ByteString hex;
            if (value) hex = static_cast<B514Q::ByteString*>(value)->bin2str();
            std::fprintf(fp, "%s : %s\n", title, static_cast<char*>(hex));
            break;
        }
        case 4: {
            B514Q::ByteString when;
            if (value) {
                UDatePlus date;
                date.setTime(static_cast<long>(*static_cast<time_t*>(value)), true);
                when = date.getFormat("%Y-%m-%d %H:%M:%S");
            }
            std::fprintf(fp, "%s : %s\n", title, static_cast<char*>(when));
            break;
        }
        default:
            break;
    }
    closeStream(fp);
}
