// The toolkit log of the exported calls. Off unless the switch file
// "_QXTK_DO_LOG" exists in the context's work directory when the context is
// made; its section LOG_INFO gives LOG_LEVEL (the mask, fixed for the
// context's life), LOG_TYPE (FILE or CONSOLE) and LOG_PATH, the last two read
// again for every record. A context with logging off pays one byte test per
// call. A record goes to its file whole, and the day's file stops at its
// cap (ULogFile) with one line that says so. Records never carry secrets:
// such values are logged by label and length (LogSize).
#pragma once
#include <cstdio>
#include <ctime>

#include "ByteString.h"

struct QXTOOLKIT_CTX;

namespace qxtk {

// Level masks of the level words, and the bits of the record levels.
enum : unsigned char {
    kLogExam = 0x01,
    kLogFatal = 0x02,
    kLogError = 0x04,
    kLogWarn = 0x08,
    kLogInfo = 0x10,
    kLogDebug = 0x20,
};

// The mask of a level word ("DEBUG" 0x3F ... "EXAM" 0x01) by prefix
// comparison in the table's order; 0 for anything else.
unsigned char levelMask(const char* word);

// Reads the switch file into ctx->ucLogLevel and, for LOG_TYPE FILE, points
// the foundation logger at the same daily file.
void CheckLog(QXTOOLKIT_CTX* ctx);
// Target of one record: true with path holding the file (FILE) or empty
// (CONSOLE); false when nothing is to be written.
bool RecordLog(QXTOOLKIT_CTX* ctx, char* path, size_t size);
// dir + "/qxtk_YYYYMMDD.log" of the local date on the records' clock; false
// when it does not fit.
bool QxtkLogPath(const char* dir, char* buf, size_t size);
// "[YYYY-MM-DD hh:mm:ss][pid:tid]"; 0, or 1 when it cannot be formatted.
int DateFormat(char* buf, size_t size);
// Opens the record's target and writes its prefix; null when nothing is written.
FILE* WriteHeader(QXTOOLKIT_CTX* ctx, const char* level, const char* file, int line, const char* func);
// Ends a record: closes a file, flushes standard output.
void EndRecord(FILE* fp);

// One text record; returns ctx->nErrCode (0 for a null context).
unsigned int Log(QXTOOLKIT_CTX* ctx, const char* level, const char* file, int line, const char* func,
                 const char* format, ...) __attribute__((format(printf, 6, 7)));
// A label and the hex dump of data (" = EMPTY" when empty or absent).
unsigned int Logh(QXTOOLKIT_CTX* ctx, const char* level, const char* file, int line, const char* func,
                  const B514Q::ByteString* data, const char* format, ...) __attribute__((format(printf, 7, 8)));
unsigned int Logh2(QXTOOLKIT_CTX* ctx, const char* level, const char* file, int line, const char* func,
                   const unsigned char* data, int length, const char* format, ...)
    __attribute__((format(printf, 8, 9)));
// A label and the length of a value that must not be dumped: "label (n)", or
// " = EMPTY".
unsigned int LogSize(QXTOOLKIT_CTX* ctx, const char* level, const char* file, int line, const char* func,
                     int length, const char* label);
// EXAM records: three times, or a revocation time and reason, as local-time texts.
void LogValidity(QXTOOLKIT_CTX* ctx, const char* file, int line, const char* func, const char* format, time_t t1,
                 time_t t2, time_t t3);
void LogRevInfo(QXTOOLKIT_CTX* ctx, const char* file, int line, const char* func, const char* format,
                time_t revoked, int reason);
// The name of a CRL reason code ("" for codes without one).
const char* reasonName(int reason);
// Four blanks, two upper-case hex digits per byte, a line end and four blanks
// after every 64 bytes.
void bin2str(FILE* stream, const unsigned char* data, int length);
// True when the mask is exactly EXAM.
bool ForExam(const QXTOOLKIT_CTX* ctx);
// The banner of a new context.
void Logv(QXTOOLKIT_CTX* ctx);
// The crypto engine's version text.
void getVersion(B514Q::ByteString& out);

}  // namespace qxtk
