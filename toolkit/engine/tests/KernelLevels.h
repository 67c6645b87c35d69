// The levels of the big-number kernels that EN_SetPortableOnly selects, for
// tests that must pass on every one of them: the fastest path this processor
// has and each slower path in turn, down to the portable 32-bit code. A new
// kernel level is added to this table alone.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ENUM.h"

namespace qxtest {

struct KernelLevel {
    int level;         // argument of EN_SetPortableOnly
    const char* name;  // test name suffix
};

inline constexpr KernelLevel kKernelLevels[] = {
    {0, "Fastest"}, {1, "Portable32"}, {2, "Limbs64NoMulx"}, {3, "NoIfma"}, {4, "MulxOnly"},
    {5, "CombaFixed"}, {6, "Avx2Exp"},
};

inline std::vector<int> kernelLevels() {
    std::vector<int> out;
    for (const KernelLevel& k : kKernelLevels) out.push_back(k.level);
    return out;
}

inline std::string kernelLevelName(const ::testing::TestParamInfo<int>& info) {
    for (const KernelLevel& k : kKernelLevels)
        if (k.level == info.param) return k.name;
    return "Level" + std::to_string(info.param);
}

// A test run at one kernel level (its parameter); the default level is set
// back afterwards, whatever the test did.
class KernelLevelTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { EN_SetPortableOnly(GetParam()); }
    void TearDown() override { EN_SetPortableOnly(0); }
};

}  // namespace qxtest
