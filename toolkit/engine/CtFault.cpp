// The planted faults of the engine's test build (see CtFault.h); empty in
// every other build.
#include "CtFault.h"

#ifdef QX_CT_FAULTS
#include <string.h>

extern "C" {
// Bit n stands for the Site numbered n, so site numbers must stay below 64; the highest in use is
// 41. C linkage keeps the name unmangled, which lets assembly refer to it.
__attribute__((visibility("hidden"))) uint64_t qx_ct_fault_sites = 0;
}

namespace ctfault {

namespace {

// Volatile, so the compiler must perform the store in readAt and with it the table read that feeds
// it.
volatile uint64_t g_sink;

struct Named {
    const char* name;
    Site site;
};

const Named kNames[] = {
    {"montc-branch", kMontCBranch},         {"montc-read", kMontCRead},
    {"comba-branch", kCombaBranch},         {"comba-read", kCombaRead},
    {"adx-asm-branch", kAdxAsmBranch},      {"adx-asm-read", kAdxAsmRead},
    {"adx-mulx-branch", kAdxMulxBranch},    {"adx-mulx-read", kAdxMulxRead},
    {"fixedexp-branch", kFixedExpBranch},   {"fixedexp-read", kFixedExpRead},
    {"avx2sel-branch", kAvx2SelectBranch},  {"avx2sel-read", kAvx2SelectRead},
    {"avx2exp-branch", kAvx2ExpBranch},     {"avx2exp-read", kAvx2ExpRead},
    {"crt-branch", kCrtBranch},             {"crt-read", kCrtRead},
    {"p224-branch", kP224Branch},           {"p224-read", kP224Read},
    {"fp-branch", kFpBranch},               {"fp-read", kFpRead},
    {"ecwindow-branch", kEcWindowBranch},   {"ecwindow-read", kEcWindowRead},
    {"binfield-branch", kBinFieldBranch},   {"binfield-read", kBinFieldRead},
    {"ladder-branch", kLadderBranch},       {"ladder-read", kLadderRead},
    {"ifma-amm-branch", kIfmaAmmBranch},    {"ifma-amm-read", kIfmaAmmRead},
    {"ifma-select-branch", kIfmaSelectBranch}, {"ifma-select-read", kIfmaSelectRead},
    {"ifma-exp-branch", kIfmaExpBranch},    {"ifma-exp-read", kIfmaExpRead},
    {"eccomb-branch", kEcCombBranch},       {"eccomb-read", kEcCombRead},
    {"ifma-pubexp-branch", kIfmaPubExpBranch}, {"ifma-pubexp-read", kIfmaPubExpRead},
    {"ifma-select-copy", kIfmaSelectCopy},
    {"blindinv-branch", kBlindInvBranch},   {"blindinv-read", kBlindInvRead},
    {"rsablind-branch", kRsaBlindBranch},   {"rsablind-read", kRsaBlindRead},
};

}  // namespace

// The empty volatile asm gives the branch a body that the optimiser may not delete; without it the
// test of bit 0 of v would have no effect and could vanish.
__attribute__((noinline)) void branchOn(Site s, uint64_t v) {
    if (planted(s) && (v & 1)) __asm__ volatile("");
}

// The modulo keeps the read inside the table: index 21 with span 16 reads base[5]. The span must
// not be zero once the site is planted.
__attribute__((noinline)) void readAt(Site s, const uint64_t* base, uint64_t index, uint64_t span) {
    if (planted(s)) g_sink = g_sink + base[index % span];
}

bool plant(const char* name) {
    for (const Named& n : kNames)
        if (!strcmp(n.name, name)) {
            // ORed in, so repeated calls add up: kCrtRead, for example, sets bit 16 (0x10000).
            // Nothing here clears a bit again.
            qx_ct_fault_sites |= (uint64_t)1 << n.site;
            return true;
        }
    return false;
}

}  // namespace ctfault
#endif
