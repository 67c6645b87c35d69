// Time texts from outside: UTCTime and GeneralizedTime checks and decoders
// (strict and lenient), and the date texts of UDatePlus. What a check accepts
// must write back to the same instant.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ASN1GeneralizedTime.h"
#include "ASN1UTCTime.h"
#include "UDatePlus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const long n = static_cast<long>(size);

    ASN1UTCTime u;
    if (u.checkUTCTime(data, n) == 0) {
        ASN1UTCTime w;
        if (w.setUTCTime(u.getUTCTime()) == 0) {
            ASN1UTCTime r;
            if (r.setValue(w.getValue()) != 0 || r.getUTCTime() != u.getUTCTime()) abort();
        }
    }
    u.setValue(data, n);
    u.fromASN1Object(data, static_cast<int>(size), false);
    u.fromASN1Object(data, static_cast<int>(size), true);

    for (bool strict : {true, false}) {
        ASN1GeneralizedTime g;
        if (g.checkGMTTime(data, n, strict) == 0 && g.getGMTTime() != -1) {
            ASN1GeneralizedTime w;
            if (w.setGMTTime(g.getGMTTime(), g.getMicroSecod(), g.getFractionDigits()) == 0) {
                ASN1GeneralizedTime r;
                if (r.setValue(w.getValue()) != 0) abort();
                if (r.getGMTTime() != g.getGMTTime() || r.getMicroSecod() != g.getMicroSecod() ||
                    r.getFractionDigits() != g.getFractionDigits())
                    abort();
            }
        }
        ASN1GeneralizedTime d;
        d.fromASN1Object(data, static_cast<int>(size), false, strict);
        d.fromASN1Object(data, static_cast<int>(size), true, strict);
    }

    std::string text(reinterpret_cast<const char*>(data), size);
    UDatePlus date;
    date.str2time(text.c_str());
    date.gmt2Local(text.c_str(), "%Y%m%d%H%M%S");
    date.local2Gmt(text.c_str(), "%Y-%m-%d %H:%M:%S %z");
    if (size >= 24) {
        int v[6];
        std::memcpy(v, data, sizeof(v));
        UDatePlus p(v[0] % 100000, v[1], v[2], v[3], v[4], v[5]);
        int a[6];
        std::memcpy(a, data, sizeof(a));
        p.plus(a[5] % 1000, a[4], a[3], a[2], a[1], a[0]);
        if (p.getMonth() < 1 || p.getMonth() > 12 || p.getDay() < 1 || p.getDay() > 31 || p.getHours() < 0 ||
            p.getHours() > 23 || p.getMinutes() < 0 || p.getMinutes() > 59 || p.getSeconds() < 0 ||
            p.getSeconds() > 59)
            abort();
        p.getFormat("%c %j %U");
        p.getTime();
    }
    return 0;
}
