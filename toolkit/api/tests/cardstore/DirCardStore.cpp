// A card storage library for the tests of the card exports: each storage
// object is a file "obj_XXXX" (the object code in hex) in the directory named
// by the environment variable QX_CARDSTORE_DIR. Files in that directory steer
// its answers:
//   pin       the right PIN (any PIN is right without it); another: 0x101
//   nocard    every call answers 0x100
//   overlong  a read reports one byte more than the buffer holds
//   fail      holds an entry point's name, optionally followed by an object
//             code in hex: that entry point (for that object) answers 0x7
// Every call appends "<entry point> <code in hex>" to the file "calls".
// Built without PKI_STORAGE_Delete when QX_CARDSTORE_NO_DELETE is defined.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const unsigned int kNoCard = 0x100;
const unsigned int kWrongPin = 0x101;
const unsigned int kFailure = 0x7;

std::string dir() {
    const char* d = std::getenv("QX_CARDSTORE_DIR");
    return d ? d : "";
}

bool readText(const std::string& path, std::string* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[256];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    out->assign(buf, n);
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
    return true;
}

bool exists(const std::string& name) {
    FILE* f = std::fopen((dir() + "/" + name).c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

std::string objectPath(unsigned int code) {
    char name[32];
    std::snprintf(name, sizeof name, "/obj_%04x", code);
    return dir() + name;
}

void setText(char* errText, const char* text) {
    if (errText) std::snprintf(errText, 512, "%s", text);
}

// 0 when the call may go on, else its answer.
unsigned int gate(const char* fn, unsigned int code, const char* pin, char* errText) {
    if (dir().empty()) {
        setText(errText, "QX_CARDSTORE_DIR is not set");
        return kFailure;
    }
    FILE* log = std::fopen((dir() + "/calls").c_str(), "ab");
    if (log) {
        std::fprintf(log, "%s %x\n", fn, code);
        std::fclose(log);
    }
    if (exists("nocard")) {
        setText(errText, "no card in the reader");
        return kNoCard;
    }
    std::string right;
    if (readText(dir() + "/pin", &right) && (!pin || right != pin)) {
        setText(errText, "PIN refused");
        return kWrongPin;
    }
    std::string failing;
    char withCode[64];
    std::snprintf(withCode, sizeof withCode, "%s %x", fn, code);
    if (readText(dir() + "/fail", &failing) && (failing == fn || failing == withCode)) {
        setText(errText, "forced failure");
        return kFailure;
    }
    return 0;
}

}  // namespace

extern "C" {

unsigned int PKI_STORAGE_Read(unsigned int code, const char* pin, unsigned char* buffer, int* length, char* errText) {
    unsigned int rc = gate("PKI_STORAGE_Read", code, pin, errText);
    if (rc != 0) return rc;
    if (!buffer || !length || *length < 0) {
        setText(errText, "bad arguments");
        return kFailure;
    }
    const int capacity = *length;
    if (exists("overlong")) {
        std::memset(buffer, 0x41, static_cast<size_t>(capacity));
        *length = capacity + 1;
        return 0;
    }
    FILE* f = std::fopen(objectPath(code).c_str(), "rb");
    if (!f) {
        *length = 0;  // an object never written reads empty
        return 0;
    }
    size_t n = std::fread(buffer, 1, static_cast<size_t>(capacity), f);
    std::fclose(f);
    *length = static_cast<int>(n);
    return 0;
}

unsigned int PKI_STORAGE_Write(unsigned int code, const char* pin, const unsigned char* data, int length,
                               char* errText) {
    unsigned int rc = gate("PKI_STORAGE_Write", code, pin, errText);
    if (rc != 0) return rc;
    if (!data || length < 0) {
        setText(errText, "bad arguments");
        return kFailure;
    }
    FILE* f = std::fopen(objectPath(code).c_str(), "wb");
    if (!f) {
        setText(errText, std::strerror(errno));
        return kFailure;
    }
    bool ok = std::fwrite(data, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length);
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        setText(errText, "write failed");
        return kFailure;
    }
    return 0;
}

#ifndef QX_CARDSTORE_NO_DELETE
unsigned int PKI_STORAGE_Delete(unsigned int code, const char* pin, char* errText) {
    unsigned int rc = gate("PKI_STORAGE_Delete", code, pin, errText);
    if (rc != 0) return rc;
    std::remove(objectPath(code).c_str());
    return 0;
}
#endif

}  // extern "C"
