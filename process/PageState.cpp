#include "PageState.h"

#include <cstddef>

PageState::PageState() : wideNumber(0), frameVerMajor(1), frameVerMinor(0) {}

PageState::~PageState() { Wipe(); }

PageState::PageState(const PageState& other)
    : texts(other.texts), numbers(other.numbers), flags(other.flags), wideNumber(other.wideNumber),
      frameVerMajor(other.frameVerMajor), frameVerMinor(other.frameVerMinor) {}

PageState& PageState::operator=(const PageState& other) {
    if (this == &other) return *this;
    Wipe();
    texts.resize(other.texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        CBinary& from = const_cast<CBinary&>(other.texts[i]);
        if (from.m_pData && from.m_nLength > 0) texts[i].set(from.m_pData, from.m_nLength);
    }
    numbers = other.numbers;
    flags = other.flags;
    wideNumber = other.wideNumber;
    frameVerMajor = other.frameVerMajor;
    frameVerMinor = other.frameVerMinor;
    return *this;
}

void PageState::Wipe() {
    for (CBinary& t : texts) t.zeroEmpty();
    texts.clear();
    numbers.assign(numbers.size(), 0);
    flags.assign(flags.size(), false);
    wideNumber = 0;
}
