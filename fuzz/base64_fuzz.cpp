// Base64: the strict decoder on arbitrary text, and round trips both ways.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "QXToolkit.h"
#include "UBase.h"

using B514Q::ByteString;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteString in(data, static_cast<long>(size));

    ByteString out;
    if (UBase::base64Decode(in, &out) == 0) {
        // an accepted text is canonical in length, and its bytes survive a round trip
        ByteString text;
        if (UBase::base64Encode(out, &text) != 0) abort();
        if (static_cast<size_t>(text.getLength()) != size) abort();
        ByteString again;
        if (UBase::base64Decode(text, &again) != 0 || !(again == out)) abort();
    }

    // arbitrary bytes encode and decode back
    ByteString text;
    if (UBase::base64Encode(in, &text) != 0) abort();
    if (text.getLength() != static_cast<long>((size + 2) / 3 * 4)) abort();
    ByteString back;
    if (UBase::base64Decode(text, &back) != 0 || !(back == in)) abort();

    // decoding into a caller's buffer never writes past its room
    if (size > 0) {
        uint32_t room = data[0] % 64;
        unsigned char buf[64 + 16];
        std::memset(buf, 0xA5, sizeof buf);
        ITEM src = {const_cast<unsigned char*>(data) + 1, static_cast<uint32_t>(size - 1)};
        ITEM dst = {buf, room};
        int rc = U_Base64DecodeInto(&src, &dst);
        for (size_t i = room; i < sizeof buf; ++i)
            if (buf[i] != 0xA5) abort();
        if (rc == 0 && dst.len > room) abort();
    }

    ByteString digits;
    UBase::base10(in, &digits);
    if (digits.getLength() != static_cast<long>((size + 2) / 3 * 4)) abort();

    // the API export agrees with the decoder
    static void* ctx = nullptr;
    if (!ctx && QXTK_API_Init(&ctx, const_cast<char*>("/nonexistent-fuzz-workdir")) != 0) abort();
    BINSTR src = {const_cast<unsigned char*>(data), static_cast<int>(size)};
    BINSTR res = {nullptr, 0};
    unsigned int rc = QXTK_BASE64_Decode(ctx, &src, &res);
    if (size == 0) {
        if (rc != 1004) abort();
    } else if (rc == 0) {
        if (!(ByteString(res.data, res.length) == out)) abort();
    } else if (rc != 5501 || UBase::base64Decode(in, &out) == 0) {
        abort();
    }
    QXTK_BINSTR_Delete(&res);
    return 0;
}
