// Helpers of the binding tests: the recording stand-ins' control functions,
// looked up in the very library the binding loaded.
#pragma once
#include <dlfcn.h>
#include <stdint.h>

#include <string>
#include <vector>

struct StandIn {
    void* lib = nullptr;
    explicit StandIn(const std::string& dir, const char* file) {
        // dlopen counts references: a file that is already loaded comes back as the same library
        // with the same static data, so the control functions see the record that the binding's
        // own calls fill.
        lib = dlopen((dir + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~StandIn() {
        if (lib) dlclose(lib);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    template <class F>
    F fn(const char* name) const {
        // The cast is unchecked, so F has to match the exported function's real signature.
        return reinterpret_cast<F>(dlsym(lib, name));
    }
    void Reset() const { fn<void (*)()>("Stub_Reset")(); }
    void SetAnswer(unsigned int c) const { fn<void (*)(unsigned int)>("Stub_SetAnswer")(c); }
    void SetInitAnswer(unsigned int c) const { fn<void (*)(unsigned int)>("Stub_SetInitAnswer")(c); }
    void SetVersion(int v) const { fn<void (*)(int)>("Stub_SetVersion")(v); }
    void SetText(const char* t) const { fn<void (*)(const char*)>("Stub_SetText")(t); }
    void* Context() const { return fn<void* (*)()>("Stub_Context")(); }
    struct Call {
        std::string name;
        std::vector<uint64_t> args;
    };
    // Copies the record out entry by entry into strings and vectors of its own, so the result
    // stays usable after a Reset.
    std::vector<Call> Calls() const {
        std::vector<Call> out;
        int n = fn<int (*)()>("Stub_Count")();
        for (int i = 0; i < n; ++i) {
            Call c;
            c.name = fn<const char* (*)(int)>("Stub_Name")(i);
            int m = fn<int (*)(int)>("Stub_ArgCount")(i);
            for (int j = 0; j < m; ++j) c.args.push_back(fn<uint64_t (*)(int, int)>("Stub_Arg")(i, j));
            out.push_back(c);
        }
        return out;
    }
};

template <typename T>
inline uint64_t U64(T* p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}
// Widens with the sign: -1 becomes 0xFFFFFFFFFFFFFFFF, not 0x00000000FFFFFFFF.
inline uint64_t U64(int v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }
