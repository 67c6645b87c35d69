// The shared decode/encode skeleton of the SEQUENCE records. A record states
// its fields once, in a static table (member, universal tag or context number,
// presence, the codes, labels and messages of each check), and hands that
// table to SETCodeBase::decodeFields / encodeFields:
//
//   static const qx::FieldSpec kFields[] = {
//       QX_FIELD(RSubjectPublicKeyInfo, m_algorithm).tag(ASN1_TAG_SEQUENCE,
//           "algorithm component is not ASN1_TAG_SEQUENCE.")
//           .fetchCode(3).decodeCode(4).tagCode(5).encodeCode(1),
//       ...
//   };
//
// Every entry written for a failed check carries the record's own source file
// and the line where the field is described.
#pragma once
#include <cstddef>

#include "ASN1Object.h"
#include "ByteString.h"

class SETCodeBase;

namespace qx {

// Type-erased operations on one member: ASN.1 value objects and records share
// the method names; raw TLV members (B514Q::ByteString) copy bytes.
struct MemberOps {
    int (*decode)(void* member, const unsigned char* data, int length, bool copy);
    B514Q::ByteString& (*encode)(void* member);
    int (*errorCode)(void* member);
    const char* (*errorInfo)(void* member);
    void (*setImplicitType)(void* member);
    void (*setImplicit)(void* member, int tagNo, unsigned char cls);
    void (*setExplicit)(void* member, int tagNo, unsigned char cls);
    bool raw;
};

template <class M>
struct MemberTraits {
    static int decode(void* m, const unsigned char* d, int n, bool copy) {
        return static_cast<M*>(m)->fromASN1Object(d, n, copy);
    }
    static B514Q::ByteString& encode(void* m) { return static_cast<M*>(m)->toASN1Object(); }
    static int errorCode(void* m) { return static_cast<M*>(m)->getErrorCode(); }
    static const char* errorInfo(void* m) { return static_cast<M*>(m)->getErrorInfo(); }
    static void setImplicitType(void* m) { static_cast<M*>(m)->setImplicitType(); }
    static void setImplicit(void* m, int n, unsigned char c) { static_cast<M*>(m)->setImplicit(n, c); }
    static void setExplicit(void* m, int n, unsigned char c) { static_cast<M*>(m)->setExplicit(n, c); }
    static constexpr MemberOps ops = {&decode, &encode, &errorCode, &errorInfo,
                                      &setImplicitType, &setImplicit, &setExplicit, false};
};

template <>
struct MemberTraits<B514Q::ByteString> {
    static constexpr MemberOps ops = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true};
};

// A time member read by its checking decode (the text checked and converted
// into the time its getters return).
template <class M>
struct CheckedTimeTraits {
    static int decode(void* m, const unsigned char* d, int n, bool copy) {
        return static_cast<M*>(m)->fromASN1Object(d, n, copy, true);
    }
    static constexpr MemberOps ops = {&decode,
                                      &MemberTraits<M>::encode,
                                      &MemberTraits<M>::errorCode,
                                      &MemberTraits<M>::errorInfo,
                                      &MemberTraits<M>::setImplicitType,
                                      &MemberTraits<M>::setImplicit,
                                      &MemberTraits<M>::setExplicit,
                                      false};
};

template <class R, class M, M R::*Ptr>
void* memberAt(SETCodeBase* record) {
    return &(static_cast<R*>(record)->*Ptr);
}

enum class Presence : unsigned char { Mandatory, Optional, Default };
// How a [n] field is tagged. None: the member reads the tag as it finds it
// (a primitive [n] as IMPLICIT, a constructed one as EXPLICIT) and writes it
// back so. Implicit: the member is told to read a constructed [n] as
// IMPLICIT too (its implicit-type flag). Explicit: the member reads and
// writes the [n] EXPLICIT itself. Wrapped: an [n] EXPLICIT wrapper the skeleton takes
// off before the member decodes and puts back around the member's encoding,
// for a member whose own encoding starts with tags of its own (a CHOICE such
// as GeneralName or DistributionPointName, read bare).
enum class Tagging : unsigned char { None, Implicit, Explicit, Wrapped };

const int kNoTag = -1;
const int kAnyTagNumber = -2;  // contextTag of a field taken under whatever [n] it comes (optionalTagged)

struct FieldSpec {
    void* (*locate)(SETCodeBase*);
    const MemberOps* ops;
    const char* label;  // the member's name, as entries report it
    int line;           // where the field is described

    int universalTag = kNoTag;         // checked for mandatory fields; selects optional untagged ones
    const char* tagMessage = nullptr;  // message of a failed tag check
    const char* tagLabel = "asnSeq";   // label of a failed tag check
    int contextTag = kNoTag;           // [n] of a tagged field
    Tagging tagging = Tagging::None;   // how the field is tagged
    bool parentTags = false;           // the parent puts [n] on the member before decoding and encoding it
    bool mustBeWhole = false;          // a raw member must be one whole element as received
    bool byPosition = false;           // present only when the components left outnumber the mandatory fields behind it
    bool byCountOnly = false;          // present by that count alone; its universal tag is then checked
    bool listMayBeWrapped = false;     // an IMPLICIT [n] list that may also come as [n] EXPLICIT around it
    bool mustBeConstructed = false;    // a primitive [n] is refused with the decode code
    Presence presence = Presence::Mandatory;
    unsigned short bit = 0;            // presence bit of an OPTIONAL or DEFAULT field
    int codeFetch = 0, codeDecode = 0, codeTag = 0;
    int codeUnwrap = 0;  // a Wrapped field whose wrapper does not parse (0: the decode code)
    int codeEncode = 0;
    void* (*keep)(SETCodeBase*) = nullptr;  // where the component's received bytes are kept (see keepReceived)

    constexpr FieldSpec(void* (*l)(SETCodeBase*), const MemberOps* o, const char* lbl, int ln)
        : locate(l), ops(o), label(lbl), line(ln) {}

    // Mandatory field whose universal tag is checked before it is fetched.
    constexpr FieldSpec tag(int t, const char* message, const char* labelOfCheck = "asnSeq") const {
        FieldSpec f = *this;
        f.universalTag = t;
        f.tagMessage = message;
        f.tagLabel = labelOfCheck;
        return f;
    }
    // OPTIONAL field, present when the next component carries [n].
    constexpr FieldSpec optionalContext(int n, unsigned short presenceBit, Tagging how) const {
        FieldSpec f = *this;
        f.presence = Presence::Optional;
        f.contextTag = n;
        f.bit = presenceBit;
        f.tagging = how;
        return f;
    }
    // OPTIONAL field present when the next component carries any [n], of
    // any class but universal: a CHOICE of tagged alternatives, which reads
    // the whole component, its tag included (the proof of possession).
    constexpr FieldSpec optionalTagged(unsigned short presenceBit) const {
        FieldSpec f = *this;
        f.presence = Presence::Optional;
        f.contextTag = kAnyTagNumber;
        f.bit = presenceBit;
        return f;
    }
    // OPTIONAL field without a tag, present when the next component has this universal tag.
    constexpr FieldSpec optionalUniversal(int t, unsigned short presenceBit) const {
        FieldSpec f = *this;
        f.presence = Presence::Optional;
        f.universalTag = t;
        f.bit = presenceBit;
        return f;
    }
    // OPTIONAL field that takes whatever component comes next.
    constexpr FieldSpec optionalAny(unsigned short presenceBit) const {
        FieldSpec f = *this;
        f.presence = Presence::Optional;
        f.bit = presenceBit;
        return f;
    }
    constexpr FieldSpec defaultContext(int n, unsigned short presenceBit, Tagging how) const {
        FieldSpec f = optionalContext(n, presenceBit, how);
        f.presence = Presence::Default;
        return f;
    }
    // An OPTIONAL or DEFAULT field recognised by its position as well as its
    // tag: it takes the next component only when more components remain than
    // the mandatory fields behind it need (the certificate's DEFAULT version:
    // a TBSCertificate of six components reads its first as the serial
    // number, whatever its tag).
    constexpr FieldSpec recognisedByPosition() const {
        FieldSpec f = *this;
        f.byPosition = true;
        return f;
    }
    // An OPTIONAL field without a tag of its own to tell it by (the
    // extension's critical flag): present exactly when more components remain
    // than the mandatory fields behind it need, and then checked like a
    // mandatory field (its universal tag, with .tag(), first).
    constexpr FieldSpec presentByCount(unsigned short presenceBit) const {
        FieldSpec f = *this;
        f.presence = Presence::Optional;
        f.bit = presenceBit;
        f.byCountOnly = true;
        return f;
    }
    // The component's bytes, exactly as received (its tag and length
    // included), are also kept in a B514Q::ByteString member of the record
    // (QX_KEPT(Record, member)) once the whole decode has succeeded; empty
    // otherwise. For signatures checked over the bytes that were signed.
    constexpr FieldSpec keepReceived(void* (*into)(SETCodeBase*)) const {
        FieldSpec f = *this;
        f.keep = into;
        return f;
    }
    // An IMPLICIT [n] SEQUENCE OF (with .parentTagged()) that may also come as
    // an [n] EXPLICIT wrapper around the SEQUENCE OF (the issuer names of the
    // authority key identifier). A wrapper's first content octet is a
    // universal SEQUENCE, which no element of the list starts with: then the
    // list is read from inside it. Either way the list is written IMPLICIT.
    constexpr FieldSpec implicitOrWrappedList() const {
        FieldSpec f = *this;
        f.listMayBeWrapped = true;
        return f;
    }
    // A field whose [n] must be constructed (a name, key, algorithm, validity
    // or list, whatever its tagging): a primitive one is refused with the
    // decode code ("The component is not constructed."), since read as
    // IMPLICIT it would be written back constructed and then read differently.
    constexpr FieldSpec constructedOnly() const {
        FieldSpec f = *this;
        f.mustBeConstructed = true;
        return f;
    }
    constexpr FieldSpec parentTagged() const {
        FieldSpec f = *this;
        f.parentTags = true;
        return f;
    }
    // A raw member kept as received must be one whole element: the last
    // component of a SEQUENCE may run past its end, and is then refused with
    // the decode code ("ASN1 Format(Length) Error").
    constexpr FieldSpec wholeElement() const {
        FieldSpec f = *this;
        f.mustBeWhole = true;
        return f;
    }
    // The codes of the field's checks, each named: fetching the component,
    // decoding the member, checking its universal tag (the tag check runs
    // first), and writing the member in toASN1Object.
    constexpr FieldSpec fetchCode(int code) const {
        FieldSpec f = *this;
        f.codeFetch = code;
        return f;
    }
    constexpr FieldSpec decodeCode(int code) const {
        FieldSpec f = *this;
        f.codeDecode = code;
        return f;
    }
    constexpr FieldSpec tagCode(int code) const {
        FieldSpec f = *this;
        f.codeTag = code;
        return f;
    }
    // The code of a Wrapped field whose [n] wrapper does not parse.
    constexpr FieldSpec unwrapCode(int code) const {
        FieldSpec f = *this;
        f.codeUnwrap = code;
        return f;
    }
    constexpr FieldSpec encodeCode(int code) const {
        FieldSpec f = *this;
        f.codeEncode = code;
        return f;
    }
};

// The checks of one component read by a hand-written decode
// (QX_READ_COMPONENT), each code named as in FieldSpec:
//
//   QX_READ_COMPONENT(asnSeq, 0, m_version,
//                     qx::component().tag(ASN1_TAG_INTEGER, "version is not ASN1_TAG_INTEGER.")
//                         .fetchCode(3).decodeCode(4).tagCode(5), copy)
struct ComponentCodes {
    int universalTag = kNoTag;         // checked first when set
    const char* tagMessage = nullptr;  // message of a failed tag check (label "asnSeq")
    int codeTag = 0, codeFetch = 0, codeDecode = 0;

    constexpr ComponentCodes tag(int t, const char* message) const {
        ComponentCodes c = *this;
        c.universalTag = t;
        c.tagMessage = message;
        return c;
    }
    constexpr ComponentCodes fetchCode(int code) const {
        ComponentCodes c = *this;
        c.codeFetch = code;
        return c;
    }
    constexpr ComponentCodes decodeCode(int code) const {
        ComponentCodes c = *this;
        c.codeDecode = code;
        return c;
    }
    constexpr ComponentCodes tagCode(int code) const {
        ComponentCodes c = *this;
        c.codeTag = code;
        return c;
    }
};
constexpr ComponentCodes component() {
    return ComponentCodes();
}
// The leading version INTEGER of a hand-written decode, with the codes every
// such record gives it (fetch 3, decode 4, tag 5).
constexpr ComponentCodes versionComponent() {
    return component()
        .tag(ASN1_TAG_INTEGER, "version component is not ASN1_TAG_INTEGER.")
        .fetchCode(3)
        .decodeCode(4)
        .tagCode(5);
}

// The opening of a hand-written SEQUENCE decode (QX_OPEN_SEQUENCE): the outer
// parse (code 1, "asnSeq") and at least `count` components (code 2, `label`).
struct OpeningRule {
    int count = 0;
    const char* message = "";
    const char* label = "nCount";
};
constexpr OpeningRule anyCount() {
    return OpeningRule();
}
constexpr OpeningRule atLeastComponents(int n, const char* message, const char* label = "nCount") {
    OpeningRule r;
    r.count = n;
    r.message = message;
    r.label = label;
    return r;
}

// Where a decode puts the presence bits it finds: a record's 8-bit mask, the
// 16-bit mask of a record with more than eight OPTIONAL/DEFAULT fields, or
// nowhere (nullptr).
class PresenceMask {
public:
    PresenceMask(std::nullptr_t) {}
    PresenceMask(unsigned char* mask) : m_narrow(mask) {}
    PresenceMask(unsigned short* mask) : m_wide(mask) {}

    void clear() const {
        if (m_narrow) *m_narrow = 0;
        if (m_wide) *m_wide = 0;
    }
    void add(unsigned short bit) const {
        if (m_narrow) *m_narrow = static_cast<unsigned char>(*m_narrow | bit);
        if (m_wide) *m_wide = static_cast<unsigned short>(*m_wide | bit);
    }

private:
    unsigned char* m_narrow = nullptr;
    unsigned short* m_wide = nullptr;
};

enum class CountRule : unsigned char { None, Exact, AtLeast, Between };

struct RecordLayout {
    const char* file;                 // the record's source file
    int countLine;                    // line of the outer parse and count checks
    const FieldSpec* fields;
    int fieldCount;
    CountRule countRule = CountRule::None;
    int count = 0;
    int countMax = 0;  // the upper bound of Between
    const char* countMessage = nullptr;
    const char* countLabel = "nCount";
    bool honoursImplicitType = false;  // a constructed context tag on the record reads as IMPLICIT
    bool taggingAfterCount = false;    // the tagging read is kept only once the count check passed
    bool contextClassOnly = false;     // [n] fields are told by context-specific tags alone
    int codeSequenceEncode = 0;        // code when the outer SEQUENCE fails to encode
    int codeTrailing = 0;              // code when data follows the record (0: not checked)
    const char* trailingMessage = nullptr;
    void* (*keepWhole)(SETCodeBase*) = nullptr;  // where the received SEQUENCE is kept (see keepReceived)

    template <int N>
    constexpr RecordLayout(const char* f, int line, const FieldSpec (&table)[N], int sequenceEncodeCode)
        : file(f), countLine(line), fields(table), fieldCount(N), codeSequenceEncode(sequenceEncodeCode) {}

    constexpr RecordLayout exactly(int n, const char* message, const char* label = "nCount") const {
        RecordLayout l = *this;
        l.countRule = CountRule::Exact;
        l.count = n;
        l.countMessage = message;
        l.countLabel = label;
        return l;
    }
    constexpr RecordLayout atLeast(int n, const char* message, const char* label = "nCount") const {
        RecordLayout l = *this;
        l.countRule = CountRule::AtLeast;
        l.count = n;
        l.countMessage = message;
        l.countLabel = label;
        return l;
    }
    constexpr RecordLayout between(int least, int most, const char* message, const char* label = "nCount") const {
        RecordLayout l = atLeast(least, message, label);
        l.countRule = CountRule::Between;
        l.countMax = most;
        return l;
    }
    constexpr RecordLayout implicitType() const {
        RecordLayout l = *this;
        l.honoursImplicitType = true;
        return l;
    }
    // Only a context-specific [n] is taken for an [n] field: an [APPLICATION n]
    // or [PRIVATE n] component is no field, and is kept with what follows it.
    constexpr RecordLayout contextTagsOnly() const {
        RecordLayout l = *this;
        l.contextClassOnly = true;
        return l;
    }
    constexpr RecordLayout tagAfterCount() const {
        RecordLayout l = *this;
        l.taggingAfterCount = true;
        return l;
    }
    // Data behind the record's one element is refused with `code` (label
    // "asnSeq"), checked right after the outer parse.
    constexpr RecordLayout refuseTrailing(int code, const char* message) const {
        RecordLayout l = *this;
        l.codeTrailing = code;
        l.trailingMessage = message;
        return l;
    }
    // The record as received is kept in a B514Q::ByteString member
    // (QX_KEPT(Record, member)) once the whole decode has succeeded: 0x30, the
    // DER length and every component exactly as it stood (an indefinite or
    // long outer length and the record's own tagging are not kept).
    constexpr RecordLayout keepReceived(void* (*into)(SETCodeBase*)) const {
        RecordLayout l = *this;
        l.keepWhole = into;
        return l;
    }
};

// ---------------------------------------------------------------------------
// CHOICE records kept as the chosen alternative's TLV: a table from the
// alternative's identifier to the record's selector, handed to
// SETCodeBase::decodeChoice / encodeChoice.
//
//   static const qx::ChoiceAlternative alternatives[] = {
//       {qx::kUntagged, CHOICE_KTRI},    // the untagged SEQUENCE
//       {1, CHOICE_KARI},                // [1]
//       {2, CHOICE_KEKRI},               // [2]
//   };
//   static const qx::ChoiceLayout l =
//       QX_CHOICE(alternatives).unknownCode(5, "Unknown component is chosen.");

const int kUntagged = -1;  // the alternative of the universal class
// An alternative of the universal class chosen by its tag (a CHOICE of string types).
constexpr int universal(int tag) { return -2 - tag; }

struct ChoiceAlternative {
    int tagNo;               // [n] of the alternative, or kUntagged
    unsigned char selector;  // the record's selector for it (never the layout's none selector, 0 by default)
};

struct ChoiceLayout {
    const char* file;
    int line;
    const ChoiceAlternative* alternatives;
    int alternativeCount;
    int codeParse = 1;    // the input is not one element (label parseLabel)
    const char* parseLabel = "asnObj";
    bool wholeInput = false;  // nothing may follow the one element (codeParse)
    int codeNotExplicit = 0;  // a primitive or universal identifier refused (0: not checked; label parseLabel)
    const char* notExplicitMessage = nullptr;
    int noneSelector = 0;           // the selector of nothing chosen
    bool unknownKeepsTag = false;   // an unknown identifier leaves its tag number in the selector
    int codeUnknown = 0;  // no alternative has that identifier (label unknownLabel)
    const char* unknownMessage = "Unknown component is chosen.";
    const char* unknownLabel = "asnObj";
    int codeStore = 1;                                         // the alternative cannot be kept (label storeLabel)
    const char* storeLabel = "m_value";
    bool oneElement = false;  // only the alternative's own element is kept, not what follows it
    const char* noneMessage = "Any component is not chosen.";  // toASN1Object with nothing chosen (code 1)

    template <int N>
    constexpr ChoiceLayout(const char* f, int ln, const ChoiceAlternative (&table)[N])
        : file(f), line(ln), alternatives(table), alternativeCount(N) {}

    constexpr ChoiceLayout parseCode(int code, const char* label = "asnObj") const {
        ChoiceLayout l = *this;
        l.codeParse = code;
        l.parseLabel = label;
        return l;
    }
    // The input is the one element and nothing behind it (parse code, "ASN1 Format(Length) Error").
    constexpr ChoiceLayout wholeInputOnly() const {
        ChoiceLayout l = *this;
        l.wholeInput = true;
        return l;
    }
    // Every alternative is an [n] EXPLICIT: a primitive or universal
    // identifier is refused with `code` (label parseLabel) before the choice.
    constexpr ChoiceLayout explicitOnly(int code, const char* message) const {
        ChoiceLayout l = *this;
        l.codeNotExplicit = code;
        l.notExplicitMessage = message;
        return l;
    }
    // The selector that means nothing chosen, when 0 is an alternative's
    // (the decode starts from it, toASN1Object refuses it).
    constexpr ChoiceLayout noneSelectorIs(unsigned char none) const {
        ChoiceLayout l = *this;
        l.noneSelector = none;
        return l;
    }
    // An identifier no alternative has leaves its tag number in the selector
    // (255 for a number of 255 and above).
    constexpr ChoiceLayout unknownKeepsTagNumber() const {
        ChoiceLayout l = *this;
        l.unknownKeepsTag = true;
        return l;
    }
    constexpr ChoiceLayout unknownCode(int code, const char* message, const char* label = "asnObj") const {
        ChoiceLayout l = *this;
        l.codeUnknown = code;
        l.unknownMessage = message;
        l.unknownLabel = label;
        return l;
    }
    constexpr ChoiceLayout storeCode(int code, const char* label = "m_value") const {
        ChoiceLayout l = *this;
        l.codeStore = code;
        l.storeLabel = label;
        return l;
    }
    // The alternative's element alone is kept (its extent read through the
    // cursor, end-of-contents octets included); bytes behind it are not.
    constexpr ChoiceLayout keepOneElement() const {
        ChoiceLayout l = *this;
        l.oneElement = true;
        return l;
    }
    constexpr ChoiceLayout noneChosenMessage(const char* message) const {
        ChoiceLayout l = *this;
        l.noneMessage = message;
        return l;
    }
};

// ---------------------------------------------------------------------------
// CHOICE records that decode the chosen alternative into a member of its own
// type (a status, a responder, a proof of possession): a table from the
// alternative's identifier to the member, how it is read and written, and its
// codes, handed to SETCodeBase::decodeChosen / encodeChosen.
//
//   static const qx::DecodedAlternative alternatives[] = {
//       QX_ALTERNATIVE(RResponderID, m_byName).chosenBy(1, CHOICE_BY_NAME).writtenExplicit()
//           .decodeCode(2).encodeCode(1),
//       ...
//   };
//   static const qx::DecodedChoiceLayout l = QX_DECODED_CHOICE(alternatives)
//       .unknownCode(4, "Unknown component is chosen.").noneChosen(3, "Any component is not chosen.");

// How an alternative is written around its member's own encoding.
enum class Written : unsigned char {
    AsRead,    // as the member stands (its tagging from the decode or its setter)
    Implicit,  // the member tagged [n] IMPLICIT (class bits 0x80) first
    Explicit,  // the member tagged [n] EXPLICIT (class bits 0x80) first
    Wrapped    // the member's encoding put inside a constructed [n]
};

struct DecodedAlternative {
    void* (*locate)(SETCodeBase*);
    const MemberOps* ops;
    const char* label;  // the member's name, as entries report it
    int line;           // where the alternative is described

    int tagNo = kUntagged;           // [n] of the alternative
    unsigned char selector = 0;      // the record's selector for it
    bool readImplicit = false;       // a constructed [n] read as the member's own identifier (its implicit-type flag)
    bool readWrapped = false;        // the [n] taken off: its contents are one element, the member's whole encoding
    bool nothingRead = false;        // the alternative carries no value to read (a NULL): chosen by its tag alone
    int retagTo = -1;                // the member reads a copy under this universal identifier (readRetagged)
    Written written = Written::AsRead;
    int codeDecode = 0;  // the member does not decode
    int codeUnwrap = 0;  // a wrapped alternative's [n] is not one constructed element around one element
    int codeEncode = 0;  // the member does not encode
    int codeWrap = 0;    // the wrapper does not encode (label "asnSeq")

    constexpr DecodedAlternative(void* (*l)(SETCodeBase*), const MemberOps* o, const char* lbl, int ln)
        : locate(l), ops(o), label(lbl), line(ln) {}

    constexpr DecodedAlternative chosenBy(int n, unsigned char sel) const {
        DecodedAlternative a = *this;
        a.tagNo = n;
        a.selector = sel;
        return a;
    }
    constexpr DecodedAlternative readAsImplicit() const {
        DecodedAlternative a = *this;
        a.readImplicit = true;
        return a;
    }
    // A CHOICE inside [n] EXPLICIT: read from inside the wrapper (codeUnwrap,
    // label "this", when it is not one constructed element around one
    // element), written back inside it (codeWrap when the wrapper fails).
    constexpr DecodedAlternative wrapped(int unwrapCode, int wrapCode) const {
        DecodedAlternative a = *this;
        a.readWrapped = true;
        a.written = Written::Wrapped;
        a.codeUnwrap = unwrapCode;
        a.codeWrap = wrapCode;
        return a;
    }
    // An [n] IMPLICIT alternative whose member reads its own universal
    // identifier only (a list, a SET): the member decodes a copy of the
    // alternative's element with the identifier octet `universalId` (0x30,
    // 0x31) in place of the [n], and keeps no tagging of it.
    constexpr DecodedAlternative readRetagged(unsigned char universalId) const {
        DecodedAlternative a = *this;
        a.retagTo = universalId;
        return a;
    }
    constexpr DecodedAlternative tagOnly() const {
        DecodedAlternative a = *this;
        a.nothingRead = true;
        return a;
    }
    constexpr DecodedAlternative writtenImplicit() const {
        DecodedAlternative a = *this;
        a.written = Written::Implicit;
        return a;
    }
    constexpr DecodedAlternative writtenExplicit() const {
        DecodedAlternative a = *this;
        a.written = Written::Explicit;
        return a;
    }
    constexpr DecodedAlternative decodeCode(int code) const {
        DecodedAlternative a = *this;
        a.codeDecode = code;
        return a;
    }
    constexpr DecodedAlternative encodeCode(int code) const {
        DecodedAlternative a = *this;
        a.codeEncode = code;
        return a;
    }
};

struct DecodedChoiceLayout {
    const char* file;
    int line;
    const DecodedAlternative* alternatives;
    int alternativeCount;
    int codeParse = 1;  // the input does not parse as an element (label parseLabel)
    const char* parseLabel = "asnObj";
    bool contextClassOnly = false;   // only a context-specific [n] chooses an alternative
    int codeNotConstructed = 0;      // a primitive or non-context identifier refused first (0: not checked)
    const char* notConstructedMessage = nullptr;
    bool anyTagClass = false;        // with codeNotConstructed: any class but universal passes, not context alone
    bool ownTaggingCleared = false;  // the record has no tagging of its own: a parent's is dropped
    int codeParentUnwrap = 0;        // a parent's [n] is a wrapper around the alternative (0: no wrapper read)
    int codeParentWrap = 0;
    int unknownSelector = -1;        // the selector after an unknown identifier (-1: the tag number met)
    int codeUnknown = 0;             // no alternative has that identifier (label unknownLabel)
    const char* unknownMessage = "Unknown component is chosen.";
    const char* unknownLabel = "m_ucBitMask";
    int codeNone = 0;  // toASN1Object with nothing chosen (label "m_ucBitMask")
    const char* noneMessage = "Any component is not chosen.";

    template <int N>
    constexpr DecodedChoiceLayout(const char* f, int ln, const DecodedAlternative (&table)[N])
        : file(f), line(ln), alternatives(table), alternativeCount(N) {}

    constexpr DecodedChoiceLayout parseCode(int code, const char* label = "asnObj") const {
        DecodedChoiceLayout l = *this;
        l.codeParse = code;
        l.parseLabel = label;
        return l;
    }
    constexpr DecodedChoiceLayout contextTagsOnly() const {
        DecodedChoiceLayout l = *this;
        l.contextClassOnly = true;
        return l;
    }
    // Every alternative is a constructed context-specific [n]: any other
    // identifier is refused with `code` (label parseLabel) before the choice.
    constexpr DecodedChoiceLayout constructedContextOnly(int code, const char* message) const {
        DecodedChoiceLayout l = *this;
        l.codeNotConstructed = code;
        l.notConstructedMessage = message;
        return l;
    }
    // Every alternative is a constructed [n] of any class but universal (an
    // EXPLICIT alternative): a primitive or universal identifier is refused
    // with `code` (label parseLabel) before the choice.
    constexpr DecodedChoiceLayout constructedTaggedOnly(int code, const char* message) const {
        DecodedChoiceLayout l = constructedContextOnly(code, message);
        l.anyTagClass = true;
        return l;
    }
    // A tag a parent gives the record (setImplicit / setExplicit) is a
    // constructed [n] wrapper around the alternative, whatever its kind: a
    // decode with that tagging set reads the first element inside the wrapper
    // (`unwrapCode`, label "asnSeq", when there is none); an encode puts the
    // alternative inside [n] of the record's class (`wrapCode`, label "asnObj").
    constexpr DecodedChoiceLayout parentWrapper(int unwrapCode, int wrapCode) const {
        DecodedChoiceLayout l = *this;
        l.codeParentUnwrap = unwrapCode;
        l.codeParentWrap = wrapCode;
        return l;
    }
    constexpr DecodedChoiceLayout noOwnTagging() const {
        DecodedChoiceLayout l = *this;
        l.ownTaggingCleared = true;
        return l;
    }
    // No alternative for the identifier: `code`, and the selector becomes
    // the tag number met (255 for a universal identifier, one of a class the
    // CHOICE does not take, or a number of 255 and above).
    constexpr DecodedChoiceLayout unknownCode(int code, const char* message) const {
        DecodedChoiceLayout l = *this;
        l.codeUnknown = code;
        l.unknownMessage = message;
        return l;
    }
    // No alternative for the identifier: the selector is `none`, not the tag number met.
    constexpr DecodedChoiceLayout unknownLeaves(unsigned char none) const {
        DecodedChoiceLayout l = *this;
        l.unknownSelector = none;
        return l;
    }
    constexpr DecodedChoiceLayout noneChosen(int code, const char* message) const {
        DecodedChoiceLayout l = *this;
        l.codeNone = code;
        l.noneMessage = message;
        return l;
    }
};

}  // namespace qx

// The layout of a record: its field table and the encode code of its outer SEQUENCE.
#define QX_LAYOUT(table, sequenceEncodeCode) qx::RecordLayout(__FILE__, __LINE__, table, sequenceEncodeCode)

// Describes one field: its member, reached from the record, and its label.
#define QX_FIELD(Rec, member)                                                                   \
    qx::FieldSpec(&qx::memberAt<Rec, decltype(Rec::member), &Rec::member>,                     \
                  &qx::MemberTraits<decltype(Rec::member)>::ops, #member, __LINE__)
// Where a field or the whole record keeps its received bytes (keepReceived).
#define QX_KEPT(Rec, member) (&qx::memberAt<Rec, B514Q::ByteString, &Rec::member>)
// The table of a CHOICE record (see ChoiceLayout).
#define QX_CHOICE(table) qx::ChoiceLayout(__FILE__, __LINE__, table)
// Describes a time field read by the checking decode of its time class.
#define QX_FIELD_CHECKED_TIME(Rec, member)                                                      \
    qx::FieldSpec(&qx::memberAt<Rec, decltype(Rec::member), &Rec::member>,                     \
                  &qx::CheckedTimeTraits<decltype(Rec::member)>::ops, #member, __LINE__)
// Describes one alternative of a decoded CHOICE: its member, reached from the record, and its label.
#define QX_ALTERNATIVE(Rec, member)                                                             \
    qx::DecodedAlternative(&qx::memberAt<Rec, decltype(Rec::member), &Rec::member>,            \
                           &qx::MemberTraits<decltype(Rec::member)>::ops, #member, __LINE__)
// The table of a CHOICE record decoded into its members (see DecodedChoiceLayout).
#define QX_DECODED_CHOICE(table) qx::DecodedChoiceLayout(__FILE__, __LINE__, table)
