// Validity over arbitrary date texts: the input is split into the start and
// end texts and a policy text; the clock stands still, the answers stay in
// their ranges and the dates within their buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CertStoreEnv.h"
#include "Util.h"

namespace {

time_t fixedClock() { return 1741584600; }

std::string part(const uint8_t* data, size_t size, size_t* pos) {
    std::string s;
    while (*pos < size && data[*pos] != '|') {
        if (data[*pos] != 0 && s.size() < 64) s += static_cast<char>(data[*pos]);
        ++*pos;
    }
    if (*pos < size) ++*pos;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CCertStoreEnv::SetClock(fixedClock);
    size_t pos = 0;
    std::string from = part(data, size, &pos);
    std::string to = part(data, size, &pos);
    std::string policy = part(data, size, &pos);
    CUtil util(1, const_cast<char*>("/x"));
    for (int domain : {1, 2}) {
        for (bool mode : {false, true}) {
            for (int room : {1, 11, 64}) {
                char a[80], b[80];
                std::memset(a, 'z', sizeof a);
                std::memset(b, 'z', sizeof b);
                int left = -12345, state = -1;
                if (util.GetValidity(mode, domain, &policy[0], &from[0], &to[0], room, a, room, b, &left, &state) != 0)
                    abort();
                if (mode ? (state < 0 || state > 2) : (state < 3 || state > 5)) abort();
                if (std::strlen(a) >= static_cast<size_t>(room) || std::strlen(b) >= static_cast<size_t>(room))
                    abort();
                if (a[room] != 'z' || b[room] != 'z') abort();
                bool due = state == 1 || state == 4;
                if (!due && left != -12345) abort();
                if (due && (left < 0 || left > 101)) abort();
            }
        }
    }
    (void)util.str2time(&to[0]);
    std::string mixed(reinterpret_cast<const char*>(data), size);
    (void)util.str2time(&mixed[0]);
    return 0;
}
