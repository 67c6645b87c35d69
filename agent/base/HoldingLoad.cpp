/*
 * Keeps one decaying sum per origin in a map, where an origin without an entry reads as zero.
 */
#include "HoldingLoad.h"

namespace {
// A load below this counts as none: the origin is forgotten.
const double kFaded = 1.0 / 64;
}  // namespace

// With 4 turns a load keeps 1 - 1/8 = 0.875 of itself at each end; turns below 1 count as 1.
HoldingLoad::HoldingLoad(int turns) : m_keep(1.0 - 1.0 / (kRounds * (turns < 1 ? 1 : turns))) {}

void HoldingLoad::Fade() {
    for (auto it = m_load.begin(); it != m_load.end();) {
        it->second *= m_keep;
        if (it->second < kFaded)
            it = m_load.erase(it);
        else
            ++it;
    }
}

void HoldingLoad::Add(const std::string& origin, int held) {
    if (held > 0) m_load[origin] += held;
}

double HoldingLoad::Of(const std::string& origin) const {
    auto it = m_load.find(origin);
    return it == m_load.end() ? 0.0 : it->second;
}
