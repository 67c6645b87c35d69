/*
 * Reads and writes ASN.1 records and choices from layout tables instead of hand-written code for
 * each type. A record decode splits the SEQUENCE into components, walks the field table beside
 * them and lets each member decode its own part; the encode walks the same table and adds back the
 * extra components that the decode kept. Choices work alike, matching the outer identifier against
 * a list of alternatives. The object's own tag, taken from the input or given by a parent, is
 * shared state that later encodes apply. Encoders mostly return a reference to m_bsOutput, so the
 * next call that writes there replaces an earlier result, and m_nErrorCode tells whether it is
 * valid.
 */
#include "SETCodeBase.h"

#include <utility>
#include <vector>

#include "ASN1Integer.h"
#include "ASN1Object.h"
#include "ASN1Sequence.h"
#include "DerCursor.h"
#include "ErrorInfo.h"

// A new object is untagged: with m_ucTaggedType at 0, applyOwnTagging and wrapInOwnTag change
// nothing until a setter or a decode gives it a tag.
SETCodeBase::SETCodeBase()
    : m_nErrorCode(0),
      m_bImplicitType(false),
      m_nOptionTagNo(0),
      m_ucTaggedType(0),
      m_ucClass(0),
      m_pszClassName("SETCodeBase"),
      m_pszFuncName("") {}

SETCodeBase::~SETCodeBase() {}

void SETCodeBase::setErrorInfo(const char* file, int line, const char* className, const char* funcName,
                               const char* member, int code, const char* inner) {
    B514Q::setErrorInfoChain(m_bsErrorInfo, file, line, className, funcName, member, code, inner);
}

// Only notes the tag, with 1 standing for IMPLICIT; the bytes change when a later encode reaches
// applyOwnTagging or wrapInOwnTag.
void SETCodeBase::setImplicit(int tagNo, unsigned char cls) {
    m_ucTaggedType = 1;
    m_nOptionTagNo = tagNo;
    m_ucClass = cls;
}

// The same for EXPLICIT, noted as 2. The later of the two setter calls wins, since they share the
// three fields.
void SETCodeBase::setExplicit(int tagNo, unsigned char cls) {
    m_ucTaggedType = 2;
    m_nOptionTagNo = tagNo;
    m_ucClass = cls;
}

// The identifier and length octets are read through the cursor; the contents
// are not looked at (the caller decodes them with its own codes).
int SETCodeBase::skipTagLength(unsigned char** data, int* remaining) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "skipTagLength");
    // The pointers are tested before the cursor is built because building it dereferences both.
    if (!data || !*data || !remaining || *remaining <= 0) return fail("nRemainLen", 1, "ASN1 Format(Length) Error");
    qx::DerCursor in(*data, *remaining);
    // The caller's pointer and count move only after the whole header has been read, so a failure
    // leaves both where they were.
    if (!in.skipHeader(nullptr)) return fail("nRemainLen", 2, "ASN1 Format(Length) Error");
    *data += in.consumed();
    *remaining -= static_cast<int>(in.consumed());
    return 0;
}

// The implicit flag has to reach inner before it parses. The tagging is taken over only after a
// successful parse, so that encodeList can write the list under the tag it arrived with.
int SETCodeBase::decodeList(ASN1Sequence& inner, const char* member, const unsigned char* data, int length,
                            bool copy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    if (m_bImplicitType) inner.setImplicitType();
    if (inner.fromASN1Object(data, length, copy) != 0) return fail(member, 1, inner.getErrorInfo());
    keepTaggingOf(inner);
    return 0;
}

// The tag is put on inner before it encodes. m_bsOutput takes the result before the error test, so
// a caller has to look at m_nErrorCode rather than at whether bytes came back.
B514Q::ByteString& SETCodeBase::encodeList(ASN1Sequence& inner, const char* member) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_nErrorCode = 0;
    applyOwnTagging(inner);
    m_bsOutput = inner.toASN1Object();
    if (inner.getErrorCode() >= 1) failAndSetErrorCode(member, 1, inner.getErrorInfo());
    return m_bsOutput;
}

int SETCodeBase::getListItem(ASN1Sequence& inner, const char* member, int index, unsigned char** data,
                             int* length) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "get");
    if (inner.getComponent(index, data, length) != 0) return fail(member, 1, inner.getErrorInfo());
    return 0;
}

// Unlike the pointer form above, failure shows here as an emptied m_bsOutput plus an error code,
// because the return value is always that buffer.
B514Q::ByteString& SETCodeBase::getListItem(ASN1Sequence& inner, const char* member, int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "get");
    m_nErrorCode = 0;
    unsigned char* p = nullptr;
    int len = 0;
    if (inner.getComponent(index, &p, &len) != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode(member, 2, inner.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

// The caller picks the failure code and whether success clears m_nErrorCode; with resetCode false
// an earlier error stays visible after a good fetch. No function name is set here, so errors carry
// the name the caller has in force.
B514Q::ByteString& SETCodeBase::copyEntry(ASN1Sequence& list, const char* member, int index, int failCode,
                                          bool resetCode) {
    unsigned char* p = nullptr;
    int len = 0;
    if (list.getComponent(index, &p, &len) != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode(member, failCode, list.getErrorInfo());
        return m_bsOutput;
    }
    if (resetCode) m_nErrorCode = 0;
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

// Two positions move through the decode: k over the table's fields and i over the received
// components. i advances only when a field takes its component, so an absent optional field leaves
// the same component for the next field. Fields decoded before a failure keep their new values.
int SETCodeBase::decodeFields(const qx::RecordLayout& L, const unsigned char* data, int length, bool copy,
                              qx::PresenceMask mask) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    // Emptied before parsing, so decoding twice into one object does not carry optional bits or
    // extra components over from the first input.
    mask.clear();
    m_bsKeptComponents.empty();
    ASN1Sequence asnSeq;
    if (L.honoursImplicitType && m_bImplicitType) asnSeq.setImplicitType();
    if (asnSeq.fromASN1Object(data, length, copy) != 0) {
        return fail("asnSeq", 1, asnSeq.getErrorInfo(), {L.file, L.countLine});
    }
    // A nonzero codeTrailing both switches this test on and is the code reported when bytes follow
    // the record.
    if (L.codeTrailing != 0 && !qx::isSingleElement(data, length)) {
        return fail("asnSeq", L.codeTrailing, L.trailingMessage, {L.file, L.countLine});
    }
    // The flag decides whether a record refused for its component count has already replaced this
    // object's tagging.
    if (!L.taggingAfterCount) keepTaggingOf(asnSeq);
    const int n = asnSeq.getComponentCount();
    // Limits are inclusive: Between with count 2 and countMax 4 accepts 2, 3 and 4 components and
    // refuses 1 and 5. With CountRule::None no number is refused here.
    if ((L.countRule == qx::CountRule::Exact && n != L.count) ||
        (L.countRule == qx::CountRule::AtLeast && n < L.count) ||
        (L.countRule == qx::CountRule::Between && (n < L.count || n > L.countMax))) {
        return fail(L.countLabel, 2, L.countMessage, {L.file, L.countLine});
    }
    if (L.taggingAfterCount) keepTaggingOf(asnSeq);

    // Checks that component index exists and is tagged with tagNo. With contextClassOnly the top
    // two identifier bits must also be 10: 0xA1 & 0xC0 gives 0x80 and passes, while 0x61 & 0xC0
    // gives 0x40 and does not, although both carry number 1.
    auto hasContextTag = [&](int index, int tagNo) {
        if (!(index < n && asnSeq.getTag(index) == -2 && asnSeq.getOptionNo(index) == tagNo)) return false;
        if (!L.contextClassOnly) return true;
        unsigned char* p = nullptr;
        int len = 0;
        return asnSeq.getComponent(index, &p, &len) == 0 && len > 0 && (p[0] & 0xC0) == 0x80;
    };
    // Number of mandatory fields behind field k, that is, how many components must be left over
    // for them. The count-based presence tests below rest on it.
    auto mandatoryAfter = [&](int k) {
        int count = 0;
        for (int j = k + 1; j < L.fieldCount; ++j)
            if (L.fields[j].presence == qx::Presence::Mandatory) ++count;
        return count;
    };
    std::vector<std::pair<const qx::FieldSpec*, int>> kept;  // fields whose received bytes are kept
    int i = 0;
    for (int k = 0; k < L.fieldCount; ++k) {
        const qx::FieldSpec& f = L.fields[k];
        void* m = f.locate(this);
        // Such a field is recognised by spare components alone. With two mandatory fields still to
        // come, two remaining components mean it is absent (2 <= 2), and three mean it is there.
        // Once counted as there, it is held to its tag like a mandatory field.
        if (f.byCountOnly && n - i <= mandatoryAfter(k)) continue;
        if (f.presence == qx::Presence::Mandatory || f.byCountOnly) {
            // A wrong tag is an error in this branch; in the optional branch below it just means
            // the field is absent.
            if (f.universalTag != qx::kNoTag && asnSeq.getTag(i) != f.universalTag) {
                return fail(f.tagLabel, f.codeTag, f.tagMessage, {L.file, f.line});
            }
        } else {
            bool present = false;
            // The tests run from the loosest tag rule to none: any tagged component, one tag
            // number, one universal tag, and finally whatever component comes next.
            if (i < n) {
                if (f.contextTag == qx::kAnyTagNumber)
                    present = asnSeq.getTag(i) == -2;
                else if (f.contextTag != qx::kNoTag)
                    present = hasContextTag(i, f.contextTag);
                else if (f.universalTag != qx::kNoTag)
                    present = asnSeq.getTag(i) == f.universalTag;
                else
                    present = true;
            }
            // A matching tag is not enough when a later mandatory field could look the same. With
            // one mandatory field after this one, two remaining components make it present (2 >
            // 1); a single one is left for the mandatory field.
            if (present && f.byPosition) present = n - i > mandatoryAfter(k);
            if (!present) continue;
        }
        unsigned char* p = nullptr;
        int len = 0;
        if (asnSeq.getComponent(i, &p, &len) != 0) {
            return fail("asnSeq", f.codeFetch, asnSeq.getErrorInfo(), {L.file, f.line});
        }
        // A raw member is itself a byte string and takes the component with its identifier and
        // length octets; nothing inside is decoded.
        if (f.ops->raw) {
            B514Q::ByteString* raw = static_cast<B514Q::ByteString*>(m);
            // A last component that runs past the end of the record is still handed out by the
            // indexer, so a field that must be whole is measured before it is stored.
            if (f.mustBeWhole && !qx::isSingleElement(p, len)) {
                return fail(f.label, f.codeDecode, "ASN1 Format(Length) Error", {L.file, f.line});
            }
            if (raw->setBuffer(p, len) != 0) {
                return fail(f.label, f.codeDecode, "The memory allocation is failed.", {L.file, f.line});
            }
        } else {
            // Bit 0x20 of the identifier marks a constructed element: 0xA0 and 0x30 have it, 0x80
            // does not. The length test comes first because an empty component has no identifier
            // to look at.
            if (f.mustBeConstructed && (len <= 0 || !(p[0] & 0x20))) {
                return fail(f.label, f.codeDecode, "The component is not constructed.", {L.file, f.line});
            }
            const unsigned char* value = p;
            int valueLength = len;
            bool unwrapped = false;
            // Looks one header deep to tell two forms apart. In A0 05 30 03 02 01 05 the octet
            // after the header is 0x30, so the member gets the five bytes from there on; in A0 03
            // 02 01 05 it is 0x02, and the member gets the component as it stands.
            if (f.listMayBeWrapped) {
                qx::DerCursor in(p, len);
                if (in.skipHeader(nullptr) && in.peekIdentifier() == 0x30) {
                    value = in.position();
                    valueLength = static_cast<int>(in.remaining());
                    unwrapped = true;
                }
            }
            // For A1 03 02 01 07 the member is given 02 01 07, length 3. Without a codeUnwrap of
            // its own, a broken wrapper is reported under the field's decode code.
            if (f.tagging == qx::Tagging::Wrapped) {
                // The member reads what is inside the [n] wrapper.
                qx::DerCursor in(p, len);
                qx::DerElement wrapper;
                if (!in.next(&wrapper)) {
                    const int code = f.codeUnwrap != 0 ? f.codeUnwrap : f.codeDecode;
                    return fail(f.label, code, "ASN1 Format(Length) Error", {L.file, f.line});
                }
                value = wrapper.content;
                valueLength = static_cast<int>(wrapper.contentLength);
            }
            // The member learns its [n] before decoding; 0x80 is the context-specific class. This
            // is skipped for an unwrapped list, whose bytes no longer begin with the [n].
            if (f.parentTags && f.contextTag >= 0 && !unwrapped) {
                if (f.tagging == qx::Tagging::Implicit) f.ops->setImplicit(m, f.contextTag, 0x80);
                if (f.tagging == qx::Tagging::Explicit) f.ops->setExplicit(m, f.contextTag, 0x80);
            }
            if (f.tagging == qx::Tagging::Implicit && !unwrapped) f.ops->setImplicitType(m);
            if (f.ops->decode(m, value, valueLength, copy) != 0) {
                return fail(f.label, f.codeDecode, f.ops->errorInfo(m), {L.file, f.line});
            }
        }
        // Set only once the field has been stored or decoded, so a bit never stands for a field
        // that failed. Mandatory fields need no bit, as encodeFields writes them without asking
        // the mask.
        if (f.presence != qx::Presence::Mandatory) mask.add(f.bit);
        if (f.keep) kept.emplace_back(&f, i);
        ++i;
    }
    // Components behind the last field the table describes: kept for
    // re-encoding (a record whose count is exact refused them above). A last
    // one cut off by the end of the SEQUENCE is no component: a record with a
    // count rule refuses it, one without keeps the whole ones before it.
    if (keepRest(L.file, L.countLine, asnSeq, i, L.countRule != qx::CountRule::None) != 0) return 1;
    // The received bytes the table keeps: each kept field's component and the
    // whole record, set only now that every field has decoded.
    for (const auto& fieldAt : kept) {
        unsigned char* p = nullptr;
        int len = 0;
        B514Q::ByteString* into = static_cast<B514Q::ByteString*>(fieldAt.first->keep(this));
        if (asnSeq.getComponent(fieldAt.second, &p, &len) != 0 || into->setBuffer(p, len) != 0) {
            return fail("asnSeq", 1, asnSeq.getErrorInfo(), {L.file, fieldAt.first->line});
        }
    }
    // Rebuilding the whole record comes last, so a record that failed anywhere above does not
    // replace the previously kept one.
    return L.keepWhole ? keepWholeOf(L, asnSeq) : 0;
}

// The record as received: 0x30, a DER length and every component as it stood.
int SETCodeBase::keepWholeOf(const qx::RecordLayout& L, ASN1Sequence& asnSeq) {
    // This fresh sequence has none of the record's own tagging, which is why the outer identifier
    // is 0x30 even for a record that arrived under an [n].
    ASN1Sequence original;  // the components as they stood in the input
    for (int c = 0; c < asnSeq.getComponentCount(); ++c) {
        unsigned char* p = nullptr;
        int len = 0;
        if (asnSeq.getComponent(c, &p, &len) != 0) return fail("asnSeq", 1, asnSeq.getErrorInfo(), {L.file, L.countLine});
        // m_bsOutput serves as the carrier for each component, so decoding such a record
        // overwrites the result of an earlier encode.
        m_bsOutput.setBuffer(p, len);
        if (original.addComponent(m_bsOutput, -1) != 0) {
            return fail("asnSeq", 1, original.getErrorInfo(), {L.file, L.countLine});
        }
    }
    // The reference belongs to the local sequence, so its bytes have to be assigned to the member
    // before this method returns.
    B514Q::ByteString& der = original.toASN1Object();
    if (original.getErrorCode() != 0) return fail("asnSeq", 1, original.getErrorInfo(), {L.file, L.countLine});
    *static_cast<B514Q::ByteString*>(L.keepWhole(this)) = der;
    return 0;
}

// Number and class are left alone for an untagged input. The old values do no harm, because
// applyOwnTagging looks at the type first.
void SETCodeBase::keepTaggingOf(ASN1Object& codec) {
    m_ucTaggedType = codec.getTaggedType();
    if (m_ucTaggedType != 0) {
        m_nOptionTagNo = codec.getOptionTagNo();
        m_ucClass = codec.getClass();
    }
}

// Must run before codec encodes. With type 0 neither branch is taken and codec keeps the tag it
// writes by itself.
void SETCodeBase::applyOwnTagging(ASN1Object& codec) {
    if (m_ucTaggedType == 1)
        codec.setImplicit(static_cast<int>(m_nOptionTagNo), m_ucClass);
    else if (m_ucTaggedType == 2)
        codec.setExplicit(static_cast<int>(m_nOptionTagNo), m_ucClass);
}

const char* const SETCodeBase::kCutComponent = "ASN1 Format(Length) Error";

// Keeps all components from index first on as one block of bytes. Returns 0 when all of them are
// kept or there are none, 1 when a fetch or the store fails, and 2 when a cut-off last one was
// left out.
int SETCodeBase::keepComponentsFrom(ASN1Sequence& seq, int first) {
    m_bsKeptComponents.empty();
    int n = seq.getComponentCount();
    if (first >= n) return 0;
    unsigned char* from = nullptr;
    unsigned char* last = nullptr;
    int fromLen = 0, lastLen = 0;
    if (seq.getComponent(first, &from, &fromLen) != 0 || seq.getComponent(n - 1, &last, &lastLen) != 0) return 1;
    // The indexer gives a last component that runs past the end the bytes
    // that remain: kept, it would be written back as a cut-off element.
    const bool cut = !qx::isSingleElement(last, lastLen);
    // With first 3 and four components, a cut last one leaves n at 3, so nothing is kept. With
    // five, component 3 becomes the new last one and is kept by itself. Both cases report 2.
    if (cut) {
        if (--n <= first) return 2;
        if (seq.getComponent(n - 1, &last, &lastLen) != 0) return 1;
    }
    // The length runs from the start of the first kept component to the end of the last, which
    // relies on the components lying one after another in a single buffer. A first at offset 10
    // and a last at offset 20 of length 5 give 15 bytes.
    if (m_bsKeptComponents.setBuffer(from, static_cast<long>((last + lastLen) - from)) != 0) return 1;
    return cut ? 2 : 0;
}

// Result 2 is an error only for a record with a count rule. It needs the fixed text because the
// sequence itself has had no failure to describe.
int SETCodeBase::keepRest(const char* file, int line, ASN1Sequence& seq, int first, bool counted) {
    const int rc = keepComponentsFrom(seq, first);
    if (rc == 1 || (rc == 2 && counted)) {
        return fail("asnSeq", 1, rc == 2 ? kCutComponent : static_cast<const char*>(seq.getErrorInfo()), {file, line});
    }
    return 0;
}

// Writes the fields in table order. mask selects the optional ones and should carry the bits that
// decodeFields or the setters recorded. On failure the returned buffer is empty and m_nErrorCode
// is set.
B514Q::ByteString& SETCodeBase::encodeFields(const qx::RecordLayout& L, unsigned mask) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1Sequence asnSeq;
    for (int k = 0; k < L.fieldCount; ++k) {
        const qx::FieldSpec& f = L.fields[k];
        if (f.presence != qx::Presence::Mandatory && !(mask & f.bit)) continue;
        void* m = f.locate(this);
        if (f.ops->raw) {
            B514Q::ByteString* raw = static_cast<B514Q::ByteString*>(m);
            // An empty raw member is left out without an error, even when its field is mandatory.
            if (raw->getLength() > 0 && asnSeq.addComponent(*raw, -1) != 0) {
                failAndSetErrorCode("asnSeq", L.codeSequenceEncode, asnSeq.getErrorInfo(), {L.file, f.line});
                return m_bsOutput;
            }
            continue;
        }
        // The tag is given again on encoding so that a member that was never decoded is also
        // written under its [n].
        if (f.parentTags && f.contextTag >= 0) {
            if (f.tagging == qx::Tagging::Implicit) f.ops->setImplicit(m, f.contextTag, 0x80);
            if (f.tagging == qx::Tagging::Explicit) f.ops->setExplicit(m, f.contextTag, 0x80);
        }
        B514Q::ByteString& enc = f.ops->encode(m);
        if (f.ops->errorCode(m) > 0) {
            failAndSetErrorCode(f.label, f.codeEncode, f.ops->errorInfo(m), {L.file, f.line});
            m_bsOutput.empty();
            return m_bsOutput;
        }
        if (f.tagging == qx::Tagging::Wrapped) {
            // The [n] wrapper around the member: a constructed [n] holding its encoding.
            ASN1Sequence wrapper;
            // An implicit tag on a one-component sequence replaces just the outer identifier,
            // which stays constructed. INTEGER 7, 02 01 07, under [1] becomes A1 03 02 01 07.
            wrapper.setImplicit(f.contextTag, 0x80);
            const bool added = wrapper.addComponent(enc, -1) == 0;
            B514Q::ByteString& wrapped = wrapper.toASN1Object();
            if (!added || wrapper.getErrorCode() != 0 || wrapped.getLength() <= 0 ||
                asnSeq.addComponent(wrapped, -1) != 0) {
                // Either sequence may be the one that failed; the wrapper's own text is preferred
                // when it has an error code.
                failAndSetErrorCode("asnSeq", L.codeSequenceEncode,
                                    wrapper.getErrorCode() != 0 ? wrapper.getErrorInfo() : asnSeq.getErrorInfo(),
                                    {L.file, f.line});
                return m_bsOutput;
            }
            continue;
        }
        if (asnSeq.addComponent(enc, -1) != 0) {
            failAndSetErrorCode("asnSeq", L.codeSequenceEncode, asnSeq.getErrorInfo(), {L.file, f.line});
            return m_bsOutput;
        }
    }
    // The kept components go in as one block that may hold several elements. They belong behind
    // the table's fields, where keepRest found them.
    if (m_bsKeptComponents.getLength() > 0 && asnSeq.addComponent(m_bsKeptComponents, -1) != 0) {
        failAndSetErrorCode("asnSeq", L.codeSequenceEncode, asnSeq.getErrorInfo(), {L.file, L.countLine});
        return m_bsOutput;
    }
    // The record's own tag has to be set before toASN1Object builds the outer identifier.
    applyOwnTagging(asnSeq);
    m_bsOutput = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0) {
        failAndSetErrorCode("asnSeq", L.codeSequenceEncode, asnSeq.getErrorInfo(), {L.file, L.countLine});
        m_bsOutput.empty();
    }
    return m_bsOutput;
}

// A return of -1 could also be a decoded value, so m_nErrorCode, cleared on entry, is what tells a
// failure apart.
long SETCodeBase::getVersionOf(const char* file, int line, ASN1Integer& version) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getVersion");
    m_nErrorCode = 0;
    long v = version.getInteger();
    if (version.getErrorCode() != 0) {
        failAndSetErrorCode("m_version", 1, version.getErrorInfo(), {file, line});
        return -1;
    }
    return v;
}

int SETCodeBase::setVersionOf(const char* file, int line, ASN1Integer& version, long value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setVersion");
    // The unsigned cast covers both ends with one comparison: -1 turns into the largest unsigned
    // long and is refused, so only 0 to 4 get through.
    if (static_cast<unsigned long>(value) > 4) return fail("version", 1, "Data version is incorrect.", {file, line});
    if (version.setInteger(value) != 0) return fail("m_version", 2, version.getErrorInfo(), {file, line});
    return 0;
}

// First step for records whose fields are read by the caller: afterwards seq is open and holds at
// least atLeast components. m_bImplicitType is not passed on, so a caller that needs an implicit
// read has to set it on seq beforehand.
int SETCodeBase::openFields(const char* file, int line, ASN1Sequence& seq, const unsigned char* data, int length,
                            bool copy, int atLeast, const char* countMessage, const char* countLabel) {
    if (seq.fromASN1Object(data, length, copy) != 0) return fail("asnSeq", 1, seq.getErrorInfo(), {file, line});
    keepTaggingOf(seq);
    if (seq.getComponentCount() < atLeast) return fail(countLabel, 2, countMessage, {file, line});
    return 0;
}

B514Q::ByteString& SETCodeBase::failEncode(const char* file, int line, const char* member, int code,
                                           const char* inner) {
    return failOutput(member, code, inner, {file, line});
}

int SETCodeBase::storeBytes(const char* file, int line, B514Q::ByteString& bytes, B514Q::ByteString& dest,
                            int failCode) {
    if (dest.setBuffer(bytes.getBuffer(), bytes.getLength()) != 0) {
        return fail("m_value", failCode, "The memory allocation is failed.", {file, line});
    }
    return 0;
}

// Finds which alternative the input is and stores its bytes undecoded in value. The selector gets
// the chosen alternative only after the store has succeeded, so it does not name an alternative
// whose bytes are missing.
int SETCodeBase::decodeChoice(const qx::ChoiceLayout& L, const unsigned char* data, int length, unsigned char* selector,
                              B514Q::ByteString& value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    *selector = static_cast<unsigned char>(L.noneSelector);
    // A CHOICE with tagged alternatives reads the outer identifier without
    // opening it (an alternative's EXPLICIT and IMPLICIT forms read alike);
    // one of universal alternatives only reads the element as it stands.
    bool tagged = false;
    for (int a = 0; a < L.alternativeCount; ++a)
        if (L.alternatives[a].tagNo >= 0) tagged = true;
    ASN1Object asnObj;
    if (tagged) asnObj.setImplicitType();
    if (asnObj.fromASN1Object(data, length, false) != 0) {
        return fail(L.parseLabel, L.codeParse, asnObj.getErrorInfo(), {L.file, L.line});
    }
    if (L.wholeInput && !qx::isSingleElement(data, length)) {
        return fail(L.parseLabel, L.codeParse, "ASN1 Format(Length) Error", {L.file, L.line});
    }
    // The parse above read at least one identifier octet.
    if (L.codeNotExplicit != 0 && ((data[0] & 0x20) == 0 || (data[0] & 0xC0) == 0)) {
        return fail(L.parseLabel, L.codeNotExplicit, L.notExplicitMessage, {L.file, L.line});
    }
    const bool untagged = asnObj.getTaggedType() == ASN1_UNTAGGED;
    bool found = false;
    unsigned char chosen = 0;
    for (int a = 0; a < L.alternativeCount; ++a) {
        const int t = L.alternatives[a].tagNo;
        // An untagged input matches a kUntagged entry or the one for its universal tag; a tagged
        // input is matched by number. The loop does not stop at a hit, so with two matching
        // entries the later one in the table wins.
        if (untagged ? (t == qx::kUntagged || t == qx::universal(asnObj.getTag())) : t == asnObj.getOptionTagNo()) {
            chosen = L.alternatives[a].selector;
            found = true;
        }
    }
    if (!found) {
        // A number of 255 and above selects nothing: its low octet could name an alternative.
        if (L.unknownKeepsTag && !untagged)
            *selector = static_cast<unsigned char>(asnObj.getOptionTagNo() < 255 ? asnObj.getOptionTagNo() : 255);
        return fail(L.unknownLabel, L.codeUnknown, L.unknownMessage, {L.file, L.line});
    }
    long keep = length;
    // With oneElement set, bytes behind the element are dropped: for 02 01 05 FF FF the measured
    // length is 3 and only 02 01 05 is stored. Otherwise the full input length is kept.
    if (L.oneElement && (keep = qx::elementLength(data, length)) < 0) {
        return fail(L.parseLabel, L.codeParse, "ASN1 Format(Length) Error", {L.file, L.line});
    }
    if (value.setBuffer(data, keep) != 0) {
        return fail(L.storeLabel, L.codeStore, "The memory allocation is failed.", {L.file, L.line});
    }
    *selector = chosen;
    return 0;
}

// On success this returns the stored value itself, not m_bsOutput; only the case with no selection
// returns the emptied output buffer.
B514Q::ByteString& SETCodeBase::encodeChoice(const qx::ChoiceLayout& L, unsigned char selector,
                                             B514Q::ByteString& value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    if (selector == L.noneSelector) {
        failAndSetErrorCode("m_ucBitMask", 1, L.noneMessage, {L.file, L.line});
        return m_bsOutput;
    }
    return value;
}

// Unlike decodeChoice, which stores the bytes, this has the member of the matching alternative
// decode them. A tag from the parent must already be set on entry, since it decides whether an
// outer wrapper is expected.
int SETCodeBase::decodeChosen(const qx::DecodedChoiceLayout& L, const unsigned char* data, int length, bool copy,
                              unsigned char* selector) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    // Clearing comes before the next test, so a layout with this flag never has a parent wrapper
    // taken off.
    if (L.ownTaggingCleared) m_ucTaggedType = 0;
    if (L.codeParentUnwrap != 0 && m_ucTaggedType != 0) {
        // The parent's [n] around the alternative: its first element is the input.
        qx::DerCursor in(data, length);
        qx::DerElement wrapper, first;
        if (!in.next(&wrapper) || !qx::DerCursor(wrapper.content, wrapper.contentLength).next(&first)) {
            return fail("asnSeq", L.codeParentUnwrap, "ASN1 Format(Length) Error", {L.file, L.line});
        }
        // For A2 05 A0 03 02 01 05 the input becomes A0 03 02 01 05, length 5. Bytes behind that
        // first element play no further part.
        data = first.tlv;
        length = static_cast<int>(first.tlvLength);
    }
    ASN1Object asnObj;
    asnObj.setImplicitType();
    if (asnObj.fromASN1Object(data, length, false) != 0) {
        return fail(L.parseLabel, L.codeParse, asnObj.getErrorInfo(), {L.file, L.line});
    }
    // The parse above read at least one identifier octet.
    const long tagNo = asnObj.getTaggedType() == ASN1_UNTAGGED ? -1 : asnObj.getOptionTagNo();
    // The mask 0xE0 tests class and constructed bit together: 0xA3 is accepted, 0x83 is primitive
    // and 0x63 is of another class, so both are refused. With anyTagClass set, 0x63 is accepted as
    // well. The outcome counts only when codeNotConstructed is nonzero.
    const bool refused = L.anyTagClass ? (data[0] & 0x20) == 0 || (data[0] & 0xC0) == 0 : (data[0] & 0xE0) != 0xA0;
    if (L.codeNotConstructed != 0 && refused) {
        return fail(L.parseLabel, L.codeNotConstructed, L.notConstructedMessage, {L.file, L.line});
    }
    const bool classTaken = tagNo >= 0 && (!L.contextClassOnly || (data[0] & 0xC0) == 0x80);
    const qx::DecodedAlternative* alt = nullptr;
    for (int a = 0; classTaken && a < L.alternativeCount && !alt; ++a)
        if (L.alternatives[a].tagNo == tagNo) alt = &L.alternatives[a];
    // The selector still reports what was seen, unless the layout fixes a value: tag number 7
    // gives 7, and 300 gives 255 instead of its low octet 44, which could name another
    // alternative.
    if (!alt) {
        *selector = static_cast<unsigned char>(L.unknownSelector >= 0 ? L.unknownSelector
                                               : classTaken && tagNo < 255 ? tagNo : 255);
        return fail(L.unknownLabel, L.codeUnknown, L.unknownMessage, {L.file, L.line});
    }
    *selector = alt->selector;
    // The selector is already set here, so it names the alternative even when its member fails to
    // decode below.
    if (alt->nothingRead) return 0;
    const unsigned char* p = data;
    long n = length;
    // The wrapper must be constructed and hold exactly one element; the member then sees only that
    // element.
    if (alt->readWrapped) {
        qx::DerCursor in(data, length);
        qx::DerElement wrapper;
        if (!in.next(&wrapper) || !wrapper.constructed() ||
            !qx::isSingleElement(wrapper.content, wrapper.contentLength)) {
            return fail("this", alt->codeUnwrap, "ASN1 Format(Length) Error", {L.file, alt->line});
        }
        p = wrapper.content;
        n = wrapper.contentLength;
    }
    // Declared outside the block because p may point into it until the member has decoded.
    B514Q::ByteString retagged;
    if (alt->retagTo >= 0) {
        // The member reads its own universal identifier in place of the [n], from a copy.
        const long extent = qx::elementLength(p, n);
        if (extent <= 0 || retagged.setBuffer(p, extent) != 0) {
            return fail(L.parseLabel, L.codeParse,
                        extent <= 0 ? "ASN1 Format(Length) Error" : "The memory allocation is failed.", {L.file, L.line});
        }
        // Only the first octet changes; length and contents stay. With retagTo 0x30, A0 03 02 01
        // 05 is read as 30 03 02 01 05.
        retagged.setAt(0, static_cast<unsigned char>(alt->retagTo));
        p = retagged.getBuffer();
        n = retagged.getLength();
        // The retagged bytes vanish when this method returns, so the member is told to copy
        // instead of referring to them.
        copy = true;
    }
    void* member = alt->locate(this);
    if (alt->readImplicit) alt->ops->setImplicitType(member);
    if (alt->ops->decode(member, p, static_cast<int>(n), copy) != 0) {
        return fail(alt->label, alt->codeDecode, alt->ops->errorInfo(member), {L.file, alt->line});
    }
    return 0;
}

// Encodes the member of the first alternative with this selector. An empty encoding counts as a
// failure even without an error code, because a choice has to produce an element.
B514Q::ByteString& SETCodeBase::encodeChosen(const qx::DecodedChoiceLayout& L, unsigned char selector) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    const qx::DecodedAlternative* alt = nullptr;
    for (int a = 0; a < L.alternativeCount && !alt; ++a)
        if (L.alternatives[a].selector == selector) alt = &L.alternatives[a];
    if (!alt) return failOutput("m_ucBitMask", L.codeNone, L.noneMessage, {L.file, L.line});
    void* member = alt->locate(this);
    if (alt->written == qx::Written::Implicit) alt->ops->setImplicit(member, alt->tagNo, 0x80);
    if (alt->written == qx::Written::Explicit) alt->ops->setExplicit(member, alt->tagNo, 0x80);
    B514Q::ByteString& enc = alt->ops->encode(member);
    if (alt->ops->errorCode(member) != 0 || enc.getLength() == 0)
        return failOutput(alt->label, alt->codeEncode, alt->ops->errorInfo(member), {L.file, alt->line});
    // The member has written its own tag or needs none, so its bytes are the alternative. A
    // nonzero codeParentWrap also switches on the wrapper for the parent's tag.
    if (alt->written != qx::Written::Wrapped) {
        m_bsOutput = enc;
        return L.codeParentWrap != 0 ? wrapInOwnTag(L) : m_bsOutput;
    }
    // The explicit tag is put around the finished encoding: 02 01 05 under [0] becomes A0 03 02 01
    // 05.
    ASN1Object asnSeq;
    asnSeq.setValue(enc);
    asnSeq.setExplicit(alt->tagNo, 0x80);
    B514Q::ByteString& wrapped = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0 || wrapped.getLength() == 0)
        return failOutput("asnSeq", alt->codeWrap, asnSeq.getErrorInfo(), {L.file, alt->line});
    m_bsOutput = wrapped;
    return m_bsOutput;
}

// Takes the encoded alternative from m_bsOutput and puts the wrapped form back there, so it has to
// run after encodeChosen has filled that buffer.
B514Q::ByteString& SETCodeBase::wrapInOwnTag(const qx::DecodedChoiceLayout& L) {
    if (m_ucTaggedType == 0) return m_bsOutput;
    // A CHOICE has no tag of its own: a tag the parent gives is a constructed [n] around the alternative.
    ASN1Object asnObj;
    // The SEQUENCE tag makes the identifier constructed; the implicit tag then replaces its class
    // and number. IMPLICIT and EXPLICIT requests from the parent are written alike.
    asnObj.setTag(ASN1_TAG_SEQUENCE);
    asnObj.setValue(m_bsOutput);
    asnObj.setImplicit(static_cast<int>(m_nOptionTagNo), m_ucClass);
    B514Q::ByteString& wrapped = asnObj.toASN1Object();
    if (asnObj.getErrorCode() != 0 || wrapped.getLength() == 0)
        return failOutput("asnObj", L.codeParentWrap, asnObj.getErrorInfo(), {L.file, L.line});
    m_bsOutput = wrapped;
    return m_bsOutput;
}

// Turns the list encoding in m_bsOutput into its untagged form and stores it in plain. taggedType
// has to be the tagging that encoding was made with, as the bytes alone do not tell IMPLICIT from
// EXPLICIT.
int SETCodeBase::plainEncoding(const char* file, int line, unsigned char taggedType, const char* label,
                               unsigned char plainTag, B514Q::ByteString& plain) {
    unsigned char* p = m_bsOutput.getBuffer();
    int n = static_cast<int>(m_bsOutput.getLength());
    if (taggedType != 0) {
        // Low five bits all set mean that the tag number continues in further octets, so
        // exchanging the first octet alone would leave the rest behind.
        if (n < 2 || (p[0] & 0x1F) == 0x1F) {
            return fail(label, 2, "The list's own tag cannot be taken off.", {file, line});
        }
        // An IMPLICIT tag replaced the list's identifier, so that octet is put back, inside
        // m_bsOutput itself. An EXPLICIT one was added in front, so its header is skipped by
        // moving p and n and the buffer stays unchanged.
        if (taggedType == 1) {
            m_bsOutput.setAt(0, plainTag);
        } else if (skipTagLength(&p, &n) != 0) {
            return fail(label, 2, m_bsErrorInfo, {file, line});
        }
    }
    if (plain.setBuffer(p, n) != 0) return fail(label, 2, "The memory allocation is failed.", {file, line});
    return 0;
}
