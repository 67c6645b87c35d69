/*
 * Turns each row of the export table into a function that notes its name and arguments in one
 * shared record and returns a fixed result. A test reads the record after a call, before the next
 * call overwrites it; only the call count runs on until cleared.
 */
#include "StandInXMLLibrary.h"

#include <cstring>
#include <type_traits>

#include "QXXMLExportTable.h"

namespace {

QXXMLStandInCall g_last;

template <typename T>
intptr_t asValue(T v) {
    if constexpr (std::is_pointer<T>::value)
        return reinterpret_cast<intptr_t>(v);
    else
        return static_cast<intptr_t>(v);
}

template <typename... A>
void record(const char* name, A... args) {
    // strncpy adds no terminator when it fills the space, hence the next line.
    std::strncpy(g_last.name, name, sizeof g_last.name - 1);
    g_last.name[sizeof g_last.name - 1] = '\0';
    intptr_t values[] = {asValue(args)...};
    g_last.argc = static_cast<int>(sizeof...(A));
    for (int i = 0; i < g_last.argc && i < 12; ++i) g_last.argv[i] = values[i];
    g_last.calls++;
}

template <typename R>
R standInResult() {
    if constexpr (std::is_void<R>::value)
        return;
    else
        return kStandInResult;
}

}  // namespace

extern "C" {

const QXXMLStandInCall* QXXMLStandIn_Last(void) { return &g_last; }

void QXXMLStandIn_Clear(void) { std::memset(&g_last, 0, sizeof g_last); }

// Every export; the library's version script decides which of them the
// dynamic symbol table shows.
#define QXXML_STANDIN_EXPORT(ret, name, params, args) \
    __attribute__((visibility("default"))) ret name params { \
        QXXML_STANDIN_RECORD args; \
        return standInResult<ret>(); \
    }
// args brings its own parentheses, so (a, b) becomes record(__func__, a, b).
#define QXXML_STANDIN_RECORD(...) record(__func__, __VA_ARGS__)
QXXML_EXPORT_TABLE(QXXML_STANDIN_EXPORT)
#undef QXXML_STANDIN_RECORD
#undef QXXML_STANDIN_EXPORT
}
