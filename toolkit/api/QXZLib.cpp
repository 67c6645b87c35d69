#include "QXZLib.h"

#include <dlfcn.h>
#include <zlib.h>

#include <cstring>

namespace {

const size_t kChunk = 16384;

typedef int (*DeflateInitFn)(z_streamp, int, const char*, int);
typedef int (*InflateInitFn)(z_streamp, const char*, int);
typedef int (*StepFn)(z_streamp, int);
typedef int (*EndFn)(z_streamp);

// Wipes the two transfer buffers when the stream loop ends.
struct Buffers {
    unsigned char in[kChunk];
    unsigned char out[kChunk];
    ~Buffers() {
        B514Q::secureZero(in, sizeof in);
        B514Q::secureZero(out, sizeof out);
    }
};

bool writeAll(FILE* out, const unsigned char* p, size_t n) {
    return n == 0 || (std::fwrite(p, 1, n, out) == n && !std::ferror(out));
}

}  // namespace

const char* QXZLib::s_pszLibraryName = "libz.so.1";

QXZLib::QXZLib() : m_hLibrary(nullptr) {}

QXZLib::~QXZLib() { FreeZLibrary(); }

int QXZLib::LoadZLibrary() {
    FreeZLibrary();
    m_hLibrary = dlopen(s_pszLibraryName, RTLD_LAZY);
    return m_hLibrary ? kOk : kNoLibrary;
}

void QXZLib::FreeZLibrary() {
    if (m_hLibrary) dlclose(m_hLibrary);
    m_hLibrary = nullptr;
}

void* QXZLib::GetFunctionHandle(const char* name) {
    if (!m_hLibrary || !name) return nullptr;
    dlerror();
    return dlsym(m_hLibrary, name);
}

void QXZLib::SetErrorInfo(int zlibCode) {
    switch (zlibCode) {
        case Z_VERSION_ERROR: m_bsErrorMsg = "zlib version mismatch!"; break;
        case Z_MEM_ERROR: m_bsErrorMsg = "out of memory"; break;
        case Z_DATA_ERROR: m_bsErrorMsg = "invalid or incomplete deflate data"; break;
        case Z_STREAM_ERROR: m_bsErrorMsg = "invalid compression level"; break;
        case Z_ERRNO: m_bsErrorMsg = "error reading/writing"; break;
        default: break;
    }
}

void QXZLib::SetErrorInfo(const char* functionName) {
    const char* why = dlerror();
    m_bsErrorMsg.format2K("%s failed (dlerr:%s)..\n", functionName ? functionName : "", why ? why : "");
}

int QXZLib::lookup(const char* const (&names)[3], void* (&out)[3]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = GetFunctionHandle(names[i]);
        if (!out[i]) {
            SetErrorInfo(names[i]);
            return kNoEntryPoint;
        }
    }
    return kOk;
}

int QXZLib::compress(const char* source, const char* destination, int level) {
    return run(source, destination, true, level);
}

int QXZLib::decompress(const char* source, const char* destination) { return run(source, destination, false, 0); }

int QXZLib::run(const char* source, const char* destination, bool compressing, int level) {
    if (LoadZLibrary() != kOk) {
        B514Q::ByteString what;
        what.format2K("dlopen(%s)", s_pszLibraryName);
        SetErrorInfo(static_cast<char*>(what));
        return kNoLibrary;
    }
    FILE* in = source ? std::fopen(source, "rb") : nullptr;
    if (!in) {
        m_bsErrorMsg.format2K("%s open failed.", source ? source : "");
        FreeZLibrary();
        return kSourceOpen;
    }
    FILE* out = destination ? std::fopen(destination, "wb") : nullptr;
    if (!out) {
        m_bsErrorMsg.format2K("%s open failed.", destination ? destination : "");
        std::fclose(in);
        FreeZLibrary();
        return kDestinationOpen;
    }
    int rc = compressing ? deflate(in, out, level) : inflate(in, out);
    FreeZLibrary();
    std::fclose(in);
    // A write the buffer still held fails here.
    if (std::fclose(out) != 0 && rc == kOk) {
        SetErrorInfo(Z_ERRNO);
        rc = kStream;
    }
    return rc;
}

int QXZLib::deflate(FILE* in, FILE* out, int level) {
    static const char* const kNames[3] = {"deflateInit_", "deflateEnd", "deflate"};
    void* fns[3];
    if (lookup(kNames, fns) != kOk) return kNoEntryPoint;
    auto init = reinterpret_cast<DeflateInitFn>(fns[0]);
    auto end = reinterpret_cast<EndFn>(fns[1]);
    auto step = reinterpret_cast<StepFn>(fns[2]);
    z_stream strm;
    std::memset(&strm, 0, sizeof strm);
    int zrc = init(&strm, level, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    if (zrc != Z_OK) {
        SetErrorInfo(zrc);
        return kStream;
    }
    Buffers buf;
    int flush = Z_NO_FLUSH;
    do {
        size_t n = std::fread(buf.in, 1, kChunk, in);
        if (std::ferror(in)) {
            end(&strm);
            SetErrorInfo(Z_ERRNO);
            return kStream;
        }
        flush = std::feof(in) ? Z_FINISH : Z_NO_FLUSH;
        strm.avail_in = static_cast<uInt>(n);
        strm.next_in = buf.in;
        do {
            strm.avail_out = kChunk;
            strm.next_out = buf.out;
            zrc = step(&strm, flush);
            if (zrc == Z_STREAM_ERROR) {
                end(&strm);
                SetErrorInfo(zrc);
                return kStream;
            }
            if (!writeAll(out, buf.out, kChunk - strm.avail_out)) {
                end(&strm);
                SetErrorInfo(Z_ERRNO);
                return kStream;
            }
        } while (strm.avail_out == 0);
    } while (flush != Z_FINISH);
    end(&strm);
    return kOk;
}

int QXZLib::inflate(FILE* in, FILE* out) {
    static const char* const kNames[3] = {"inflateInit_", "inflateEnd", "inflate"};
    void* fns[3];
    if (lookup(kNames, fns) != kOk) return kNoEntryPoint;
    auto init = reinterpret_cast<InflateInitFn>(fns[0]);
    auto end = reinterpret_cast<EndFn>(fns[1]);
    auto step = reinterpret_cast<StepFn>(fns[2]);
    z_stream strm;
    std::memset(&strm, 0, sizeof strm);
    int zrc = init(&strm, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    if (zrc != Z_OK) {
        SetErrorInfo(zrc);
        return kStream;
    }
    Buffers buf;
    zrc = Z_OK;
    do {
        size_t n = std::fread(buf.in, 1, kChunk, in);
        if (std::ferror(in)) {
            end(&strm);
            SetErrorInfo(Z_ERRNO);
            return kStream;
        }
        if (n == 0) {
            // The input ended before the stream did.
            end(&strm);
            SetErrorInfo(Z_DATA_ERROR);
            return kStream;
        }
        strm.avail_in = static_cast<uInt>(n);
        strm.next_in = buf.in;
        do {
            strm.avail_out = kChunk;
            strm.next_out = buf.out;
            zrc = step(&strm, Z_NO_FLUSH);
            if (zrc == Z_NEED_DICT) zrc = Z_DATA_ERROR;
            if (zrc == Z_DATA_ERROR || zrc == Z_MEM_ERROR || zrc == Z_STREAM_ERROR) {
                end(&strm);
                SetErrorInfo(zrc);
                return kStream;
            }
            if (!writeAll(out, buf.out, kChunk - strm.avail_out)) {
                end(&strm);
                SetErrorInfo(Z_ERRNO);
                return kStream;
            }
        } while (strm.avail_out == 0 && zrc != Z_STREAM_END);
    } while (zrc != Z_STREAM_END);
    end(&strm);
    return kOk;
}
