// The payment data "EK=...&ED=..." decoded on arbitrary input under a fixed
// test key: it never crashes, a failure leaves the output empty, data
// without "EK=" fails with -1, and the sub context keeps no key afterwards.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Binary.h"
#include "CPKI_Interface.h"
#include "DebugViewWin32.h"
#include "QXToolkit.h"

namespace {

CPKI_Interface* adapter() {
    static CPKI_Interface* p = [] {
        static char dir[] = "/tmp";
        CDebugViewWin32::Instance()->SetCurrentPath(dir);
        CPKI_Interface* a = new CPKI_Interface;
        if (a->Init() != 0) abort();
        a->SetPaymentFirmKey(std::string("0123456789abcdef"), std::string("fedcba9876543210"));
        return a;
    }();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    CPKI_Interface* a = adapter();
    CBinary in, out;
    in.set(reinterpret_cast<char*>(const_cast<uint8_t*>(data)), static_cast<int>(size));
    int rc = a->GetParvex_SignAndEnvelopValue(in, out);
    if (rc != 0 && !out.isEmpty()) abort();
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find("EK=") == std::string::npos && rc != -1) abort();
    int alg = 0;
    BINSTR k, v;
    QXTK_BINSTR_Create(&k);
    QXTK_BINSTR_Create(&v);
    if (QXTK_CRYPT_GetKeyAndIV(a->m_pSubContext, &alg, &k, &v) != 5004) abort();
    QXTK_BINSTR_Delete(&k);
    QXTK_BINSTR_Delete(&v);
    return 0;
}
