// Faults planted on purpose in the constant-time kernels, for the tests that
// show that the constant-time checks can fail: at each site one fault of
// each kind, a branch on a secret value and a memory read at an address
// taken from one (in the IFMA table read also that read written as a copy). Only the test build of the engine (QX_CT_FAULTS, the
// check programs in ctcheck/) has them, and a site's fault is active only
// when the check program names it (one site, or for the timing check the
// same kind at several); in every other build the calls below
// are empty and the conditions constant false, and nothing is left of them.
#pragma once

// The sites of the assembly kernels (EN_MontAdx.S reads these numbers).
#define QX_CT_SITE_ADX_ASM_BRANCH 5
#define QX_CT_SITE_ADX_ASM_READ 6

#ifndef __ASSEMBLER__
#include <stdint.h>

namespace ctfault {

enum Site {
    kNone = 0,
    kMontCBranch = 1,
    kMontCRead = 2,
    kCombaBranch = 3,
    kCombaRead = 4,
    kAdxAsmBranch = QX_CT_SITE_ADX_ASM_BRANCH,
    kAdxAsmRead = QX_CT_SITE_ADX_ASM_READ,
    kAdxMulxBranch = 7,
    kAdxMulxRead = 8,
    kFixedExpBranch = 9,
    kFixedExpRead = 10,
    kAvx2SelectBranch = 11,
    kAvx2SelectRead = 12,
    kAvx2ExpBranch = 13,
    kAvx2ExpRead = 14,
    kCrtBranch = 15,
    kCrtRead = 16,
    kP224Branch = 17,
    kP224Read = 18,
    kFpBranch = 19,
    kFpRead = 20,
    kEcWindowBranch = 21,
    kEcWindowRead = 22,
    kBinFieldBranch = 23,
    kBinFieldRead = 24,
    kLadderBranch = 25,
    kLadderRead = 26,
    kIfmaAmmBranch = 27,
    kIfmaAmmRead = 28,
    kIfmaSelectBranch = 29,
    kIfmaSelectRead = 30,
    kIfmaExpBranch = 31,
    kIfmaExpRead = 32,
    kEcCombBranch = 33,
    kEcCombRead = 34,
    kIfmaPubExpBranch = 35,
    kIfmaPubExpRead = 36,
    // a secret-indexed read written as a copy (memcpy), in the IFMA select
    kIfmaSelectCopy = 37,
    kBlindInvBranch = 38,
    kBlindInvRead = 39,
    kRsaBlindBranch = 40,
    kRsaBlindRead = 41,
};

#ifdef QX_CT_FAULTS
// The sites whose faults are active, one bit each (none: 0).
extern "C" uint64_t qx_ct_fault_sites;
inline bool planted(Site s) { return (qx_ct_fault_sites >> s) & 1; }
// At site s: a branch on bit 0 of v.
void branchOn(Site s, uint64_t v);
// At site s: a read of base[index % span].
void readAt(Site s, const uint64_t* base, uint64_t index, uint64_t span);
// Activates the fault of the site named too (the names of kNames in
// CtFault.cpp); false for an unknown name.
bool plant(const char* name);
#else
constexpr bool planted(Site) { return false; }
inline void branchOn(Site, uint64_t) {}
inline void readAt(Site, const uint64_t*, uint64_t, uint64_t) {}
#endif

}  // namespace ctfault
#endif
