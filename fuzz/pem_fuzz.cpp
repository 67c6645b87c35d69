// PEM de-armouring of arbitrary text with and without a type, and round trips.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "QXToolkit.h"
#include "UPEM.h"

using B514Q::ByteString;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteString pem(data, static_cast<long>(size));
    ByteString out;
    (void)UPEM::PemDecode(pem, &out);
    for (int type = -1; type <= 10; ++type) (void)UPEM::PemDecode(type, pem, &out);

    // in place: the text stays unless decoding succeeds
    ByteString same(pem);
    ByteString copy(pem);
    if (UPEM::PemDecode(same, &same) != 0 && !(same == copy)) abort();

    // what we armour we read back, with the type and without
    int type = size > 0 ? data[0] % 11 : 1;
    ByteString armoured;
    if (UPEM::PemEncode(type, pem, &armoured) != 0) abort();
    ByteString back;
    if (UPEM::PemDecode(type, armoured, &back) != 0 || !(back == pem)) abort();
    ByteString back2;
    if (UPEM::PemDecode(armoured, &back2) != 0 || !(back2 == pem)) abort();

    // the same through the API export: its answer agrees with the reader's
    static void* ctx = nullptr;
    if (!ctx && QXTK_API_Init(&ctx, const_cast<char*>("/nonexistent-fuzz-workdir")) != 0) abort();
    BINSTR in = {const_cast<unsigned char*>(data), static_cast<int>(size)};
    BINSTR res = {nullptr, 0};
    unsigned int rc = QXTK_PEM_Decode(ctx, &in, &res);
    ByteString direct;
    int drc = UPEM::PemDecode(pem, &direct);
    if (size == 0) {
        if (rc != 1004) abort();
    } else if ((rc == 0) != (drc == 0)) {
        abort();
    } else if (rc == 0 && (res.length != direct.getLength() ||
                           (res.length > 0 && memcmp(res.data, direct.getBuffer(), res.length) != 0))) {
        abort();
    } else if (rc != 0 && rc != 5503) {
        abort();
    }
    QXTK_BINSTR_Delete(&res);
    return 0;
}
