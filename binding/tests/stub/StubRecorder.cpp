#include "StubRecorder.h"

#include <string.h>

#include <vector>

StubState g_stub;

namespace {
struct Call {
    std::string name;
    std::vector<uint64_t> args;
};
std::vector<Call> g_calls;
std::string g_lastFailed;
// Only its address is used, as a context that is never null.
int g_contextToken = 0;
}  // namespace

unsigned int StubRecord(const char* name, std::initializer_list<uint64_t> args) {
    g_calls.push_back(Call{name, std::vector<uint64_t>(args)});
    if (g_stub.answer != 0) g_lastFailed = name;
    return g_stub.answer;
}

unsigned int StubInit(const char* name, void** ppContext, char* dir) {
    g_calls.push_back(Call{name, {StubArg(ppContext), StubArg(dir)}});
    // Separate from `answer`, so operations can fail after a good init. The context is left unset
    // on failure.
    if (g_stub.initAnswer != 0) {
        g_lastFailed = name;
        return g_stub.initAnswer;
    }
    *ppContext = &g_contextToken;
    return 0;
}

unsigned int StubFinish(const char* name, void** ppContext) {
    g_calls.push_back(Call{name, {StubArg(ppContext)}});
    *ppContext = nullptr;
    return 0;
}

// The fixed text names the entry that failed last.
unsigned int StubErrInfo(void* pContext, int size, char* buf) {
    (void)pContext;
    if (g_lastFailed.empty()) return 1006;
    snprintf(buf, static_cast<size_t>(size), "stand-in failure in %s", g_lastFailed.c_str());
    return 0;
}

extern "C" {
STUB_EXPORT void Stub_Reset() {
    g_calls.clear();
    g_lastFailed.clear();
    g_stub = StubState();
}
STUB_EXPORT void Stub_SetAnswer(unsigned int code) { g_stub.answer = code; }
STUB_EXPORT void Stub_SetInitAnswer(unsigned int code) { g_stub.initAnswer = code; }
STUB_EXPORT void Stub_SetVersion(int v) { g_stub.version = v; }
STUB_EXPORT void Stub_SetText(const char* t) { g_stub.text = t; }
STUB_EXPORT void Stub_ClearFailure() { g_lastFailed.clear(); }
STUB_EXPORT void* Stub_Context() { return &g_contextToken; }
STUB_EXPORT int Stub_Count() { return static_cast<int>(g_calls.size()); }
// The pointer is good only until the next logged call or reset.
STUB_EXPORT const char* Stub_Name(int i) { return g_calls.at(static_cast<size_t>(i)).name.c_str(); }
STUB_EXPORT int Stub_ArgCount(int i) { return static_cast<int>(g_calls.at(static_cast<size_t>(i)).args.size()); }
STUB_EXPORT uint64_t Stub_Arg(int i, int j) {
    return g_calls.at(static_cast<size_t>(i)).args.at(static_cast<size_t>(j));
}
}
