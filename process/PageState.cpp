/*
 * Copies, replaces, wipes and measures the state of one page. Construction from another state and
 * assignment both pass the secrets to CopySecrets, which allocates records of its own, so no two
 * states share one. Wipe serves the destructor and assignment, clearing both records before their
 * memory is freed.
 */
#include "PageState.h"

#include <cstddef>
#include <new>

#include "SecureWipe.h"

namespace {

void CopyBytes(CBinary& to, const CBinary& from) {
    to.zeroEmpty();
    if (from.m_pData && from.m_nLength > 0) to.set(from.m_pData, from.m_nLength);
}

template <class Record>
void CopyRecord(std::unique_ptr<Record>& to, const std::unique_ptr<Record>& from) {
    // reset frees the old record without clearing it, so the bytes are wiped first.
    if (to) secureWipe(to.get(), sizeof *to);
    to.reset();
    // A failed allocation leaves a null pointer instead of throwing, and CopySecrets then treats
    // the record as absent.
    if (from) to.reset(new (std::nothrow) Record(*from));
}

template <class Record>
void WipeRecord(std::unique_ptr<Record>& r) {
    if (r) secureWipe(r.get(), sizeof *r);
    r.reset();
}

}  // namespace

PageState::PageState()
    : wideNumber(0), frameVerMajor(1), frameVerMinor(0), cacheTime(0), selTime(0), memTime(0), useOrder(0) {}

PageState::~PageState() { Wipe(); }

PageState::PageState(const PageState& other)
    : texts(other.texts), numbers(other.numbers), flags(other.flags), wideNumber(other.wideNumber),
      frameVerMajor(other.frameVerMajor), frameVerMinor(other.frameVerMinor), cacheTime(0), selTime(0),
      memTime(0), useOrder(other.useOrder) {
    CopySecrets(other);
}

PageState& PageState::operator=(const PageState& other) {
    // On self-assignment the Wipe below would empty the source as well.
    if (this == &other) return *this;
    Wipe();
    texts.resize(other.texts.size());
    for (size_t i = 0; i < texts.size(); ++i) CopyBytes(texts[i], other.texts[i]);
    numbers = other.numbers;
    flags = other.flags;
    wideNumber = other.wideNumber;
    frameVerMajor = other.frameVerMajor;
    frameVerMinor = other.frameVerMinor;
    useOrder = other.useOrder;
    CopySecrets(other);
    return *this;
}

void PageState::CopySecrets(const PageState& other) {
    CopyRecord(session, other.session);
    // The time depends on the copy, not the source: a record that could not be allocated gets time
    // 0.
    cacheTime = session ? other.cacheTime : 0;
    CopyBytes(nsKey, other.nsKey);
    CopyBytes(nsIV, other.nsIV);
    CopyRecord(selection, other.selection);
    selTime = selection ? other.selTime : 0;
    CopyBytes(memCert, other.memCert);
    CopyBytes(memPriKey, other.memPriKey);
    memTime = other.memTime;
}

void PageState::Wipe() {
    for (CBinary& t : texts) t.zeroEmpty();
    texts.clear();
    // The values become 0 but the element count stays, while texts shrinks to none. The frame
    // version and useOrder are left alone.
    numbers.assign(numbers.size(), 0);
    flags.assign(flags.size(), false);
    wideNumber = 0;
    WipeRecord(session);
    WipeRecord(selection);
    nsKey.zeroEmpty();
    nsIV.zeroEmpty();
    memCert.zeroEmpty();
    memPriKey.zeroEmpty();
    cacheTime = selTime = memTime = 0;
}

size_t PageState::KeptBytes() const {
    auto bytes = [](const CBinary& b) { return b.m_pData && b.m_nLength > 0 ? static_cast<size_t>(b.m_nLength) : 0; };
    size_t n = 0;
    for (const CBinary& t : texts) n += bytes(t);
    n += bytes(nsKey) + bytes(nsIV) + bytes(memCert) + bytes(memPriKey);
    // A record counts at full size however little of it is filled: with 4-byte ints a session adds
    // 17432 bytes, so with a 16-byte nsKey and nsIV alone the sum is 17464.
    if (session) n += sizeof *session;
    if (selection) n += sizeof *selection;
    return n;
}
