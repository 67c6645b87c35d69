// Base of every ASN.1 record class: result code, output encoding, the
// record's own tagging and its error-info chain.
#pragma once
#include <new>
#include <type_traits>

#include "ASN1Sequence.h"
#include "ByteString.h"
#include "ErrorInfo.h"
#include "FuncNameScope.h"
#include "RecordLayout.h"

class ASN1Integer;

class SETCodeBase {
    friend struct qx::Failing;

public:
    SETCodeBase();
    virtual ~SETCodeBase();

    int getErrorCode() const { return m_nErrorCode; }
    B514Q::ByteString& getErrorInfo() { return m_bsErrorInfo; }
    void setErrorInfo(const char* file, int line, const char* className, const char* funcName,
                      const char* member, int code, const char* inner);

    void setImplicit(int tagNo, unsigned char cls);
    void setExplicit(int tagNo, unsigned char cls);
    void setImplicitType() { m_bImplicitType = true; }
    void setPrimiviteType() { m_ucTaggedType = 0; }

    unsigned char getTaggedType() const { return m_ucTaggedType; }
    long getOptionTagNo() const { return m_nOptionTagNo; }
    unsigned char getClass() const { return m_ucClass; }

    // Moves past the identifier and length octets of one element.
    int skipTagLength(unsigned char** data, int* remaining);

protected:
    // The one way a step fails (qx::Failing): `return fail("member", code,
    // inner);` records the entry under the caller's file and line and gives the
    // code back; failAndSetErrorCode also keeps the code (getErrorCode()),
    // failOutput (a failed step of toASN1Object) also empties the output and
    // returns it. Kept inside the library.
    __attribute__((visibility("hidden"))) int fail(const char* member, int code, const char* inner, qx::At at = {}) {
        return qx::Failing::fail(*this, member, code, inner, at.file, at.line);
    }
    __attribute__((visibility("hidden"))) int failAndSetErrorCode(const char* member, int code, const char* inner,
                                                                  qx::At at = {}) {
        return qx::Failing::failAndSetErrorCode(*this, member, code, inner, at.file, at.line);
    }
    __attribute__((visibility("hidden"))) B514Q::ByteString& failOutput(const char* member, int code, const char* inner,
                                                                        qx::At at = {}) {
        return qx::Failing::failOutput(*this, member, code, inner, at.file, at.line);
    }

    // The first step of every decode: the record becomes what its default
    // constructor makes (every member, the presence mask or CHOICE selector,
    // the components an earlier decode kept), so that nothing of an earlier
    // decode survives the new one, whatever its result. What the decode does
    // not own stays: the tagging and implicit-type flag a parent set before
    // decoding, the error code and error info, the name of the running
    // operation, and the output byte string (the input may be the record's
    // own encoding). `R` is the record's own class: every record class is
    // final in use, so destroying and re-creating it in place re-creates the
    // whole object.
    template <class R>
    static void startDecode(R& self) {
        static_assert(std::is_base_of<SETCodeBase, R>::value, "records only");
        static_assert(std::is_default_constructible<R>::value, "a record has a default state");
        SETCodeBase& before = self;
        const bool implicitType = before.m_bImplicitType;
        const long tagNo = before.m_nOptionTagNo;
        const unsigned char taggedType = before.m_ucTaggedType;
        const unsigned char cls = before.m_ucClass;
        const int errorCode = before.m_nErrorCode;
        const char* const funcName = before.m_pszFuncName;
        B514Q::ByteString output, errorInfo;
        output.swap(before.m_bsOutput);
        errorInfo.swap(before.m_bsErrorInfo);
        self.~R();
        SETCodeBase& after = *::new (static_cast<void*>(&self)) R();
        after.m_bImplicitType = implicitType;
        after.m_nOptionTagNo = tagNo;
        after.m_ucTaggedType = taggedType;
        after.m_ucClass = cls;
        after.m_nErrorCode = errorCode;
        after.m_pszFuncName = funcName;
        after.m_bsOutput.swap(output);
        after.m_bsErrorInfo.swap(errorInfo);
    }

    // The shared steps of the list records (SequenceOf, SetOf) over their inner
    // sequence or set; `member` names it in error-info entries.
    int decodeList(ASN1Sequence& inner, const char* member, const unsigned char* data, int length, bool copy);
    B514Q::ByteString& encodeList(ASN1Sequence& inner, const char* member);
    int getListItem(ASN1Sequence& inner, const char* member, int index, unsigned char** data, int* length);
    B514Q::ByteString& getListItem(ASN1Sequence& inner, const char* member, int index);
    // Raw lists held inside a SEQUENCE record (response entries, status
    // lists, extra certificates). copyEntry: entry `index` of `list` into the
    // output byte string; for an index outside the list the output is empty,
    // the error code becomes `failCode` and the entry names `member`; with
    // `resetCode` a success sets the error code to 0, else leaves it.
    B514Q::ByteString& copyEntry(ASN1Sequence& list, const char* member, int index, int failCode, bool resetCode);
    // appendEncoding: the argument's encoding (in the output byte string)
    // appended to `list`: 0; 1 (label "data") when the argument does not
    // encode, 1 (label `member`) when appending fails.
    template <class A>
    int appendEncoding(const char* file, int line, ASN1Sequence& list, const char* member, A* arg) {
        if (!arg) return fail("data", 1, "The argument is NULL pointer.", {file, line});
        m_bsOutput = arg->toASN1Object();
        if (arg->getErrorCode() != 0) return fail("data", 1, arg->getErrorInfo(), {file, line});
        if (list.addComponent(m_bsOutput, -1) != 0) return fail(member, 1, list.getErrorInfo(), {file, line});
        return 0;
    }

    // The shared steps of the SEQUENCE records over their field table: decode
    // (outer parse, tagging, count, each field) and encode (each present field,
    // own tagging). `mask` is the record's presence mask (8 or 16 bits), or null.
    int decodeFields(const qx::RecordLayout& layout, const unsigned char* data, int length, bool copy,
                     qx::PresenceMask mask);
    B514Q::ByteString& encodeFields(const qx::RecordLayout& layout, unsigned mask);
    // The CHOICE records kept as their alternative's TLV: the alternative
    // chosen by its outer identifier through the table (codes as the table
    // names them), the TLV kept in `value` as given, always a copy; and the
    // kept TLV written back (1, label "m_ucBitMask", with nothing chosen).
    int decodeChoice(const qx::ChoiceLayout& layout, const unsigned char* data, int length, unsigned char* selector,
                     B514Q::ByteString& value);
    B514Q::ByteString& encodeChoice(const qx::ChoiceLayout& layout, unsigned char selector, B514Q::ByteString& value);
    // The CHOICE records that decode the chosen alternative into its member:
    // the selector set from the table before the member decodes (so a failed
    // member leaves it chosen), the member read as the table says; and the
    // chosen member written back with its tagging.
    int decodeChosen(const qx::DecodedChoiceLayout& layout, const unsigned char* data, int length, bool copy,
                     unsigned char* selector);
    B514Q::ByteString& encodeChosen(const qx::DecodedChoiceLayout& layout, unsigned char selector);
    // The chosen alternative's encoding (in the output byte string) inside the
    // record's own [n], when a parent gave it one (DecodedChoiceLayout::parentWrapper).
    B514Q::ByteString& wrapInOwnTag(const qx::DecodedChoiceLayout& layout);
    // The tagging prologue and epilogue of every record: the tagging its
    // outer codec was read with is kept as the record's own, and the record's
    // own tagging is put on the codec it is written through.
    void keepTaggingOf(ASN1Object& codec);
    void applyOwnTagging(ASN1Object& codec);
    // Keeps the components of `seq` from index `first` on, whole, for
    // re-encoding after the record's own fields (none when `first` is past
    // the last); 1 when they cannot be fetched or copied; 2 when the last of
    // them runs past the end of the SEQUENCE: it is not kept (the whole ones
    // before it are), and a record with a count rule refuses the input with
    // kCutComponent.
    int keepComponentsFrom(ASN1Sequence& seq, int first);
    // The same for a decode (use QX_KEEP_REST): the components from `first`
    // on are kept for re-encoding; 1 ("asnSeq") when they cannot be read or,
    // for a record with a count rule (`counted`), when the last is cut off.
    int keepRest(const char* file, int line, ASN1Sequence& seq, int first, bool counted);
    static const char* const kCutComponent;
    int keepWholeOf(const qx::RecordLayout& layout, ASN1Sequence& seq);

    // Deep copy of a record argument into a member: the argument is encoded
    // into the output byte string and decoded into the member. The member is
    // changed only when the copy decodes: 1 when the argument fails to encode
    // (label "data"), 2 when the copy does not decode (label = the member's).
    template <class M, class A>
    int deepCopy(const char* file, int line, const char* func, A* arg, M& member, const char* label) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
        if (!arg) return fail("data", 1, "The argument is NULL pointer.", {file, line});
        m_bsOutput = arg->toASN1Object();
        if (arg->getErrorCode() > 0) return fail("data", 1, arg->getErrorInfo(), {file, line});
        M trial;
        if (trial.fromASN1Object(m_bsOutput) != 0) return fail(label, 2, trial.getErrorInfo(), {file, line});
        member.fromASN1Object(m_bsOutput);
        return 0;
    }

    // Deep copy into a CHOICE member held bare (a Wrapped field). A CHOICE
    // with a tag of its own writes itself inside that tag's wrapper: the copy
    // is read with the argument's tagging and then holds the bare CHOICE.
    // Codes as deepCopy.
    template <class M, class A>
    int deepCopyChoice(const char* file, int line, const char* func, A* arg, M& member, const char* label) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
        if (!arg) return fail("data", 1, "The argument is NULL pointer.", {file, line});
        m_bsOutput = arg->toASN1Object();
        if (arg->getErrorCode() > 0) return fail("data", 1, arg->getErrorInfo(), {file, line});
        const bool tagged = arg->getTaggedType() != 0;
        M trial;
        if (tagged) trial.setImplicit(static_cast<int>(arg->getOptionTagNo()), arg->getClass());
        if (trial.fromASN1Object(m_bsOutput) != 0) return fail(label, 2, trial.getErrorInfo(), {file, line});
        if (tagged)
            member.setImplicit(static_cast<int>(arg->getOptionTagNo()), arg->getClass());
        else
            member.setPrimiviteType();
        member.fromASN1Object(m_bsOutput);
        member.setPrimiviteType();
        return 0;
    }

    // Deep copy of a list argument into a member held as the plain list (a
    // SEQUENCE OF or SET OF its parent tags): a list that carries a tag of its
    // own is read back as the plain list it stands for, an IMPLICIT [n] with
    // `plainTag` (0x30, 0x31) in its place, an EXPLICIT [n] from inside.
    // Codes as deepCopy; 2 with "The list's own tag cannot be taken off." when
    // the tag cannot be replaced.
    template <class M, class A>
    int deepCopyPlain(const char* file, int line, const char* func, A* arg, M& member, const char* label,
                      unsigned char plainTag = 0x30) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
        if (!arg) return fail("data", 1, "The argument is NULL pointer.", {file, line});
        m_bsOutput = arg->toASN1Object();
        if (arg->getErrorCode() > 0) return fail("data", 1, arg->getErrorInfo(), {file, line});
        B514Q::ByteString plain;
        if (plainEncoding(file, line, arg->getTaggedType(), label, plainTag, plain) != 0) return 2;
        M trial;
        if (trial.fromASN1Object(plain) != 0) return fail(label, 2, trial.getErrorInfo(), {file, line});
        member.fromASN1Object(plain);
        return 0;
    }
    // The output byte string (a list's encoding, tagged as `taggedType` says)
    // as the plain list into `plain`: 2 (label) when its tag cannot be taken off.
    int plainEncoding(const char* file, int line, unsigned char taggedType, const char* label, unsigned char plainTag,
                      B514Q::ByteString& plain);

    // Deep copy into a member that its parent writes [tagNo] IMPLICIT (a tagged
    // SET OF, or a record that honours its implicit-type flag). The argument
    // may be untagged or carry that tag already (as the parent's getter hands
    // it out after a decode): a constructed context tag on its encoding is read
    // as the member's own identifier. On success the member is tagged
    // [tagNo] IMPLICIT with class bits `cls`; codes as deepCopy.
    template <class M, class A>
    int deepCopyTagged(const char* file, int line, const char* func, A* arg, M& member, const char* label,
                       int tagNo, unsigned char cls = 0x80) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
        if (!arg) return fail("data", 1, "The argument is NULL pointer.", {file, line});
        m_bsOutput = arg->toASN1Object();
        if (arg->getErrorCode() > 0) return fail("data", 1, arg->getErrorInfo(), {file, line});
        M trial;
        trial.setImplicitType();
        if (trial.fromASN1Object(m_bsOutput) != 0) return fail(label, 2, trial.getErrorInfo(), {file, line});
        member.setImplicitType();
        member.fromASN1Object(m_bsOutput);
        member.setImplicit(tagNo, cls);
        return 0;
    }

    // The steps of a hand-written SEQUENCE decode (use QX_OPEN_SEQUENCE and
    // QX_READ_COMPONENT). Opening: the outer SEQUENCE (1, "asnSeq"), its tagging
    // kept, at least `atLeast` components (2, `countLabel`, `countMessage`).
    int openFields(const char* file, int line, ASN1Sequence& seq, const unsigned char* data, int length,
                   bool copy, int atLeast, const char* countMessage, const char* countLabel);
    // One component (use QX_READ_COMPONENT): its universal tag checked when
    // the codes name one (codeTag, "asnSeq", the tag message), fetched
    // (codeFetch, "asnSeq") and decoded into the member (codeDecode, `label`).
    template <class M>
    int readComponent(const char* file, int line, ASN1Sequence& seq, int index, M& member, const char* label,
                      const qx::ComponentCodes& c, bool copy) {
        if (c.universalTag >= 0 && seq.getTag(index) != c.universalTag) {
            return fail("asnSeq", c.codeTag, c.tagMessage, {file, line});
        }
        unsigned char* p = nullptr;
        int len = 0;
        if (seq.getComponent(index, &p, &len) != 0)
            return fail("asnSeq", c.codeFetch, seq.getErrorInfo(), {file, line});
        if (member.fromASN1Object(p, len, copy) != 0) {
            return fail(label, c.codeDecode, member.getErrorInfo(), {file, line});
        }
        return 0;
    }

    // Setters of the raw-TLV CHOICE records, which keep the chosen alternative
    // as its TLV in `dest`; `dest` changes only on success. storeEncoding: the
    // argument's encoding (1, "data", when it does not encode). storeRetagged:
    // the argument's encoding decoded into a fresh L (2, `label`), given
    // [tagNo] EXPLICIT or IMPLICIT with class bits 0x80 and written into
    // `dest` (3, `label`).
    template <class A>
    int storeEncoding(const char* file, int line, A* arg, B514Q::ByteString& dest) {
        if (!arg) return fail("data", 1, "The argument is NULL pointer.", {file, line});
        B514Q::ByteString& enc = arg->toASN1Object();
        if (arg->getErrorCode() != 0 || enc.getLength() <= 0) return fail("data", 1, arg->getErrorInfo(), {file, line});
        return storeBytes(file, line, enc, dest, 1);
    }
    template <class L, class A>
    int storeRetagged(const char* file, int line, A* arg, const char* label, int tagNo, bool explicitTag,
                      B514Q::ByteString& dest) {
        if (!arg) return fail("data", 1, "The argument is NULL pointer.", {file, line});
        m_bsOutput = arg->toASN1Object();
        if (arg->getErrorCode() != 0) return fail("data", 1, arg->getErrorInfo(), {file, line});
        L local;
        if (local.fromASN1Object(m_bsOutput) != 0) return fail(label, 2, local.getErrorInfo(), {file, line});
        if (explicitTag)
            local.setExplicit(tagNo, 0x80);
        else
            local.setImplicit(tagNo, 0x80);
        B514Q::ByteString& enc = local.toASN1Object();
        if (local.getErrorCode() != 0 || enc.getLength() <= 0)
            return fail(label, 3, local.getErrorInfo(), {file, line});
        return storeBytes(file, line, enc, dest, 3);
    }
    int storeBytes(const char* file, int line, B514Q::ByteString& bytes, B514Q::ByteString& dest, int failCode);
    // Kept for the export table: failOutput(member, code, inner) at file and line.
    B514Q::ByteString& failEncode(const char* file, int line, const char* member, int code, const char* inner);

    // A record's version field (use QX_GET_VERSION / QX_SET_VERSION). Getting:
    // the value, or -1 with error code 1 (label "m_version") when it needs
    // more than 4 octets. Setting: 0 to 4 only, compared unsigned (else 1,
    // label "version", "Data version is incorrect."); 2 ("m_version") when
    // storing fails.
    long getVersionOf(const char* file, int line, ASN1Integer& version);
    int setVersionOf(const char* file, int line, ASN1Integer& version, long value);

    int m_nErrorCode;
    B514Q::ByteString m_bsOutput;
    bool m_bImplicitType;
    long m_nOptionTagNo;
    unsigned char m_ucTaggedType;
    unsigned char m_ucClass;
    B514Q::ByteString m_bsErrorInfo;
    const char* m_pszClassName;
    const char* m_pszFuncName;
    // The components found behind the last field of a table-driven record,
    // kept whole and in their order: the record re-encodes them unchanged
    // after its own fields instead of dropping them.
    B514Q::ByteString m_bsKeptComponents;
};

// Deep-copies a record argument into the member of the same name.
#define QX_DEEP_COPY(func, arg, member) deepCopy(__FILE__, __LINE__, (func), (arg), member, #member)
// The same into a member held as the plain list (see deepCopyPlain).
#define QX_DEEP_COPY_PLAIN(func, arg, member, plainTag) \
    deepCopyPlain(__FILE__, __LINE__, (func), (arg), member, #member, (plainTag))
// The same into a bare CHOICE member (see deepCopyChoice).
#define QX_DEEP_COPY_CHOICE(func, arg, member) deepCopyChoice(__FILE__, __LINE__, (func), (arg), member, #member)
// The same into a member written [tagNo] IMPLICIT (see deepCopyTagged).
#define QX_DEEP_COPY_TAGGED(func, arg, member, tagNo) \
    deepCopyTagged(__FILE__, __LINE__, (func), (arg), member, #member, (tagNo))

// A hand-written SEQUENCE decode: the opening (qx::atLeastComponents or
// qx::anyCount) and one component into its member (qx::component() with the
// codes named).
#define QX_OPEN_SEQUENCE(seq, data, length, copy, rule) \
    openFields(__FILE__, __LINE__, seq, data, length, copy, (rule).count, (rule).message, (rule).label)
#define QX_READ_COMPONENT(seq, index, member, codes, copy) \
    readComponent(__FILE__, __LINE__, seq, (index), member, #member, (codes), (copy))
// Keeps the components behind the last one a hand-written decode read (keepRest).
#define QX_KEEP_REST(seq, first, counted) keepRest(__FILE__, __LINE__, seq, (first), (counted))
#define QX_STORE_ENCODING(arg, dest) storeEncoding(__FILE__, __LINE__, (arg), dest)
#define QX_STORE_RETAGGED(Local, arg, label, tagNo, explicitTag, dest) \
    storeRetagged<Local>(__FILE__, __LINE__, (arg), (label), (tagNo), (explicitTag), dest)
#define QX_GET_VERSION(member) getVersionOf(__FILE__, __LINE__, member)
#define QX_SET_VERSION(member, value) setVersionOf(__FILE__, __LINE__, member, (value))

#define QX_APPEND_ENCODING(list, arg) appendEncoding(__FILE__, __LINE__, list, #list, (arg))
