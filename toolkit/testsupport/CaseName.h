// Names of parameterised test cases. A case table gets a name generator (so
// the test name says which case runs) and a PrintTo (so GoogleTest's messages
// show that name instead of the parameter's raw bytes).
#pragma once
#include <cstddef>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace qxtest {

// `text` reduced to what a test name may hold: letters and digits kept, every
// run of other characters one '_', at most `maxLen` characters.
std::string nameOf(const std::string& text, size_t maxLen = 48);

// "<index>_<nameOf(text)>", the index two digits wide: unique within a table
// even where two rows read alike.
std::string indexedName(size_t index, const std::string& text);

// Name generator for tables whose rows carry a `name` member.
struct ByName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        return nameOf(info.param.name);
    }
};

}  // namespace qxtest
