/*
 * Keeps a SEQUENCE as one run of content bytes plus a table giving each component's offset, length
 * and option number. Decoding stores the content and then indexes it in ExtractComponentInfo;
 * building appends encodings and table entries together in addComponent. The getters look up the
 * table and cut the component out of the content, so both must change in step. Offsets count from
 * the start of the content, which lets the bytes move to another buffer without a new index.
 */
#include "ASN1Sequence.h"

#include <cstring>
#include <new>

#include "DerCursor.h"

namespace {
// Both the initial table size and the unit that growth is rounded to.
const int kTableStep = 20;
}

ASN1Sequence::ASN1Sequence() : m_nComponentCount(0), m_nComponentMax(0), m_pComponentInfo(nullptr) {
    m_ucPrimitiveTag = ASN1_TAG_SEQUENCE;
    m_pszClassName = "ASN1Sequence";
    // A failed allocation cannot be returned from here. The pointer stays null and the capacity 0,
    // which is why methods that use the table test the pointer first.
    m_pComponentInfo = new (std::nothrow) ComponentInfo[kTableStep];
    if (m_pComponentInfo) m_nComponentMax = kTableStep;
}

ASN1Sequence::ASN1Sequence(B514Q::ByteString& encoding) : ASN1Sequence() { m_nErrorCode = fromASN1Object(encoding); }

ASN1Sequence::~ASN1Sequence() { delete[] m_pComponentInfo; }

int ASN1Sequence::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int ASN1Sequence::fromASN1Object(const unsigned char* data, int length, bool copy) {
    return decodeSequence(ASN1_TAG_SEQUENCE, "TagType(%d)is not ASN1_TAG_SEQUENCE", "this", data, length, copy);
}

int ASN1Sequence::decodeSequence(unsigned char ownTag, const char* wrongTagFormat, const char* indexMember,
                                 const unsigned char* data, int length, bool copy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    int rc = decodeAs(ownTag, wrongTagFormat, data, length, copy);
    if (rc != 0) {
        // The table still describes the previous content, so its entries must not stay reachable
        // after a failed decode.
        m_nComponentCount = 0;
        return rc;
    }
    // A SEQUENCE or SET is constructed, under whatever tag: read under a
    // primitive identifier it would be written back under another one (a
    // primitive [n] read as IMPLICIT is written as a constructed [n], which
    // then reads as EXPLICIT). Only a caller that asked for an implicit
    // reading takes one: it reads a wrapper in place and writes the
    // identifier itself.
    if (!m_bImplicitType) {
        // The check reads the caller's original bytes, because the stored content no longer
        // includes the outer identifier.
        qx::DerCursor in(data, length);
        qx::DerElement outer;
        // Stays true if the cursor cannot read the element; this check refuses only an identifier
        // it has actually seen.
        bool constructed = true;
        if (in.next(&outer)) {
            // Under an explicit tag the SEQUENCE's own identifier is the first content octet: 30
            // has bit 0x20 set and passes, 10 does not. An empty wrapper has no octet to test and
            // is let through.
            if (m_ucTaggedType == ASN1_EXPLICIT)
                constructed = outer.contentLength == 0 || (outer.content[0] & 0x20) != 0;
            else
                constructed = outer.constructed();
        }
        if (!constructed) {
            m_nComponentCount = 0;
            return fail("m_ucConstructed", 2, "The SEQUENCE or SET is under a primitive identifier.");
        }
    }
    if (ExtractComponentInfo() != 0) return fail(indexMember, 3, m_bsErrorInfo);
    return 0;
}

int ASN1Sequence::ReallocCompontntInfo() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "ReallocCompontntInfo");
    // Grows by 20 entries, or by about half the table once it is large, so
    // that lists of many thousand entries are indexed in linear time.
    int step = kTableStep;
    // Half the table is rounded up to a multiple of 20: the sizes run 20, 40, 60, then 100 (30
    // becomes 40) and 160 (50 becomes 60).
    if (m_nComponentMax / 2 > step) step = (m_nComponentMax / 2 + kTableStep - 1) / kTableStep * kTableStep;
    // Tested by subtraction so that the sum itself cannot overflow an int.
    if (m_nComponentMax > 0x3fffffff - step) return fail("pComponentInfo", 1, "Memory Allocation Error");
    ComponentInfo* grown = new (std::nothrow) ComponentInfo[static_cast<size_t>(m_nComponentMax + step)];
    if (!grown) return fail("pComponentInfo", 1, "Memory Allocation Error");
    // The old table is freed only after its used entries are copied, so a failed allocation leaves
    // the index intact. The raw byte copy requires ComponentInfo to stay trivially copyable.
    if (m_nComponentCount > 0)
        std::memcpy(grown, m_pComponentInfo, sizeof(ComponentInfo) * static_cast<size_t>(m_nComponentCount));
    delete[] m_pComponentInfo;
    m_pComponentInfo = grown;
    m_nComponentMax += step;
    return 0;
}

// Indexes the components through the cursor. A component whose length runs
// past the end of the contents (or whose length octets are cut off) is the
// last one and gets the bytes that remain: its own decode then refuses it
// with its own codes.
int ASN1Sequence::ExtractComponentInfo() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "ExtractComponentInfo");
    if (!m_pComponentInfo) return fail("m_pComponentInfo", 1, "The memory allocation is failed.");
    m_nComponentCount = 0;
    const unsigned char* p = contentPtr();
    const long n = getLength();
    qx::DerCursor in(p, n);
    while (!in.atEnd()) {
        const long pos = in.consumed();
        unsigned char utag = 0, cls = 0;
        int kind = 0, tagNo = 0;
        if (checkASN1Member(p[pos], &utag, &kind, &tagNo, &cls) != 0) return fail("checkASN1Member", 1, m_bsErrorInfo);
        qx::DerHeader h;
        const bool headerRead = in.header(&h);
        // Only tag errors end the walk here. A header that fails over its length goes on, because
        // in.next() below decides whether that is an error or a cut-off last component.
        if (!headerRead && qx::isTagError(in.error())) {
            return fail("GetHighTag", 3,
                        in.error() == qx::DerError::TagTooLong ? "Too Long(>4)"
                        : in.error() == qx::DerError::TagCut  ? "Length error."
                                                               : "The high-tag-number form is not minimal.");
        }
        if (m_nComponentCount == m_nComponentMax) {
            if (ReallocCompontntInfo() != 0) return fail("ReallocCompontntInfo", 2, m_bsErrorInfo);
        }
        ComponentInfo& ci = m_pComponentInfo[m_nComponentCount];
        ci.offset = static_cast<unsigned long>(pos);
        // optionNo carries two meanings by sign: a tag number for tagged components, or minus the
        // universal tag for untagged ones, so an INTEGER gets -2. High tag numbers come from the
        // header, as one identifier octet cannot hold them.
        if (kind == ASN1_HIGHTAG) {
            ci.optionNo = static_cast<long>(h.tagNumber);
            kind = ASN1_IMPLICIT;
        } else if (kind == ASN1_UNTAGGED) {
            ci.optionNo = -static_cast<long>(utag);
        } else {
            ci.optionNo = tagNo;
        }
        // Counted before the cursor moves on, so that a component cut off by the end still has its
        // entry.
        m_nComponentCount++;
        if (in.next(nullptr)) continue;
        if (in.error() == qx::DerError::NoEndOfContents || in.error() == qx::DerError::IndefiniteRefused) {
            unsigned long off = 0;
            // Neither the result nor off is used; the entry below wraps m_bsErrorInfo as it stands
            // after this call.
            findIndefiniteLengEnd(p + pos + h.headerLength, n - pos - h.headerLength, &off);
            int code = (kind == ASN1_EXPLICIT) ? 4 : 5;
            return fail("findIndefiniteLengEnd", code, m_bsErrorInfo);
        }
        break;  // cut off by the end: the last component
    }
    // Lengths have to wait until all offsets are known, since a component ends where the next
    // begins. With content 02 01 05 04 09 the offsets are 0 and 3, so the lengths are 3 and 2, the
    // second being cut off.
    for (int i = 0; i < m_nComponentCount; ++i) {
        long end = (i + 1 < m_nComponentCount) ? static_cast<long>(m_pComponentInfo[i + 1].offset) : n;
        m_pComponentInfo[i].length = end - static_cast<long>(m_pComponentInfo[i].offset);
    }
    return 0;
}

int ASN1Sequence::getTag(int index) const {
    if (!m_pComponentInfo) return -2;
    if (index < 0 || index >= m_nComponentCount) return -1;
    // Undoes the sign set while indexing: -2 gives tag 2. A tagged component has no universal tag
    // here and gives -2, while a bad index gives -1.
    long o = m_pComponentInfo[index].optionNo;
    return o < 0 ? static_cast<int>(-o) : -2;
}

int ASN1Sequence::getOptionNo(int index) const {
    if (!m_pComponentInfo) return -2;
    if (index < 0 || index >= m_nComponentCount) return -1;
    // After a decode, a result of zero or more means a tagged component; untagged ones give minus
    // their universal tag.
    return static_cast<int>(m_pComponentInfo[index].optionNo);
}

// Hands out a pointer into the content itself, which may be the caller's own buffer. It must not
// be freed, and it is good only until the content changes, for instance through addComponent or
// clear. On failure data and length are not written.
int ASN1Sequence::getComponent(int index, unsigned char** data, int* length) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getComponent");
    if (!m_pComponentInfo) return fail("m_pComponentInfo", 1, "The memory allocation is failed.");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    if (index < 0 || index >= m_nComponentCount) {
        B514Q::ByteString msg;
        msg.format2K("Component No(%d) <= index(%d) Error", m_nComponentCount, index);
        return fail("index", 2, msg);
    }
    *data = const_cast<unsigned char*>(contentPtr()) + m_pComponentInfo[index].offset;
    *length = static_cast<int>(m_pComponentInfo[index].length);
    return 0;
}

B514Q::ByteString& ASN1Sequence::getComponent(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getComponent");
    unsigned char* p = nullptr;
    int len = 0;
    if (getComponent(index, &p, &len) != 0) {
        fail("this", 2, m_bsErrorInfo);
        // Needed for the missing-table case, where the inner call returns before it empties the
        // output.
        m_bsOutput.empty();
        // The inner call only returns its code, so it is stored here; this form reports 2 for
        // either failure.
        m_nErrorCode = 2;
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

B514Q::ByteString& ASN1Sequence::getOptionComponent(int optionNo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getOptionComponent");
    if (!m_pComponentInfo) {
        failAndSetErrorCode("m_pComponentInfo", 1, "The memory allocation is failed.");
        return m_bsOutput;
    }
    m_nErrorCode = 0;
    m_bsOutput.empty();
    // The first match wins if a number occurs twice. Negative numbers work too: after a decode, -2
    // finds the first untagged INTEGER.
    for (int i = 0; i < m_nComponentCount; ++i) {
        if (m_pComponentInfo[i].optionNo == optionNo) {
            m_bsOutput.setBuffer(contentPtr() + m_pComponentInfo[i].offset, m_pComponentInfo[i].length);
            return m_bsOutput;
        }
    }
    B514Q::ByteString msg;
    msg.format2K("Option No(%d) is not exist", optionNo);
    failAndSetErrorCode("option_no", 2, msg);
    return m_bsOutput;
}

int ASN1Sequence::addComponent(B514Q::ByteString& encoding, int optionNo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addComponent");
    if (!m_pComponentInfo) return fail("m_pComponentInfo", 1, "The memory allocation is failed.");
    if (m_nComponentCount == m_nComponentMax) {
        if (ReallocCompontntInfo() != 0) return fail("ReallocCompontntInfo", 1, m_bsErrorInfo);
    }
    // Appending needs a buffer of our own, so referenced content is moved into m_bsValue first.
    if (m_pValuePtr) {
        m_bsValue.setBuffer(m_pValuePtr, m_nValueLen);
        dropReference();
    }
    // The entry is filled beyond the current count and becomes visible only when the count rises
    // at the end, so a failed buffer allocation adds no component.
    ComponentInfo& ci = m_pComponentInfo[m_nComponentCount];
    ci.offset = static_cast<unsigned long>(m_bsValue.getLength());
    ci.length = encoding.getLength();
    ci.optionNo = optionNo;
    const long before = m_bsValue.getLength();
    const long add = encoding.getLength();
    if (add > 0) {
        if (before + add > m_bsValue.getBuffSize()) {
            // Grow geometrically so that building long lists stays linear.
            long cap = before + add;
            // A full buffer of 1000 bytes that gets 10 more grows to 2000, not 1010. The old
            // buffer is swapped out only once the new one is filled.
            if (cap < 2 * before) cap = 2 * before;
            B514Q::ByteString grown;
            if (grown.setBuffSize(cap) != 0) return fail("m_bsValue", 1, "The memory allocation is failed.");
            grown.setSubBuff(0, m_bsValue.getBuffer(), before);
            grown.setLength(before);
            m_bsValue.swap(grown);
        }
        m_bsValue.setSubBuff(static_cast<int>(before), encoding.getBuffer(), add);
    }
    m_nComponentCount++;
    return 0;
}

int ASN1Sequence::addComponent(ASN1Object& object) {
    B514Q::ByteString enc = object.toASN1Object();
    int rc = addComponent(enc, object.getOptionTagNo());
    // The inner code is not passed on: 1 means there is no table, 2 means any other failure.
    if (rc != 0) return m_pComponentInfo ? 2 : 1;
    return 0;
}

void ASN1Sequence::clear() {
    dropReference();
    m_bsValue.empty();
    // The table keeps its grown size for the next build; resetting the count is enough to retire
    // the old entries.
    m_nComponentCount = 0;
    setPrimiviteType();
}
