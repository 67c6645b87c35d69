// Recording stand-in for a back-end library of the binding layer (tests
// only). Every entry records its name and arguments as integers (pointers
// by address) and answers the programmed code; the test reads the record
// through the Stub_ functions, looked up in the same loaded library.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <initializer_list>
#include <string>

#define STUB_EXPORT __attribute__((visibility("default")))

extern "C" {
// Same layout as the toolkit's byte string; the stand-in never reads it.
typedef struct BINSTR {
    unsigned char* data;
    int length;
} BINSTR;
typedef struct PKCS11_TOKEN_INFO PKCS11_TOKEN_INFO;
}

struct StubState {
    unsigned int answer = 0;
    unsigned int initAnswer = 0;
    int version = 0;
    std::string text;
};
extern StubState g_stub;

template <typename T>
inline uint64_t StubArg(T* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
inline uint64_t StubArg(int v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }
inline uint64_t StubArg(unsigned long v) { return static_cast<uint64_t>(v); }
inline uint64_t StubArg(bool v) { return v ? 1 : 0; }

unsigned int StubRecord(const char* name, std::initializer_list<uint64_t> args);
unsigned int StubInit(const char* name, void** ppContext, char* dir);
unsigned int StubFinish(const char* name, void** ppContext);
unsigned int StubErrInfo(void* pContext, int size, char* buf);
