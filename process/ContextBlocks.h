// Blocks the process context's parts hold while a command runs, each wiped
// (or released with its wipe) when it goes: plain text on the heap, a block
// of the frame object, a block of the crypto facade, and the certificates,
// keys and VID random a signing command holds.
#pragma once
#include <cstddef>
#include <new>

#include "Binary.h"
#include "CryptoProcAPI.h"
#include "GenContent.h"
#include "SecureWipe.h"

namespace kvp {

// A heap buffer for plain text, wiped when it goes.
class PlainBuffer {
public:
    explicit PlainBuffer(size_t n) : p_(new (std::nothrow) unsigned char[n ? n : 1]), n_(n) {}
    ~PlainBuffer() {
        if (p_) secureWipe(p_, n_);
        delete[] p_;
    }
    PlainBuffer(const PlainBuffer&) = delete;
    PlainBuffer& operator=(const PlainBuffer&) = delete;
    unsigned char* get() { return p_; }
    size_t size() const { return n_; }

private:
    unsigned char* p_;
    size_t n_;
};

// A block of the frame object, released (wiped) with it.
class FrameBlock {
public:
    explicit FrameBlock(CGenContent* owner) : owner_(owner) {}
    ~FrameBlock() {
        if (p) owner_->MemFree(&p);
    }
    FrameBlock(const FrameBlock&) = delete;
    FrameBlock& operator=(const FrameBlock&) = delete;
    char* p = nullptr;
    int n = 0;

private:
    CGenContent* owner_;
};

// A block of the facade (CTP_ output) released with its wipe.
struct FacadeBlock {
    char* p = nullptr;
    int n = 0;
    FacadeBlock() = default;
    FacadeBlock(const FacadeBlock&) = delete;
    FacadeBlock& operator=(const FacadeBlock&) = delete;
    ~FacadeBlock() {
        if (p) CTP_MemFree(&p);
    }
};

// The certificates, keys and VID random a command holds while it signs;
// every copy is wiped when it goes.
struct SignInputs {
    CBinary cert, key, kmCert, kmKey, vid;
    SignInputs() = default;
    SignInputs(const SignInputs&) = delete;
    SignInputs& operator=(const SignInputs&) = delete;
    ~SignInputs() {
        CBinary* all[] = {&cert, &key, &kmCert, &kmKey, &vid};
        for (CBinary* b : all) b->zeroEmpty();
    }
};

}  // namespace kvp
