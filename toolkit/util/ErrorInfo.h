// The error-info chain: "[file:line]Class::function-member(code)" entries,
// outermost first, separated by commas, ending in the innermost message.
#pragma once
#include "ByteString.h"

namespace B514Q {

// Replaces `target` with the entry for this failure followed by "," and the
// inner text (the inner object's chain or a message) when that is not empty.
// `inner` may be target's own text.
void setErrorInfoChain(ByteString& target, const char* file, int line, const char* className,
                       const char* funcName, const char* member, int code, const char* inner);

// The part of a source path after its last '/' or '\' (the first character is
// never taken as a separator).
const char* errorInfoBaseName(const char* file);

}  // namespace B514Q

namespace qx {

// The place a failure is recorded at: by default the file and line of the
// call the failure members are written in (a defaulted `qx::At at = {}`
// takes them where the member is called); `{file, line}` hands on a place
// given to a helper.
struct At {
    At(const char* f = __builtin_FILE(), int l = __builtin_LINE()) : file(f), line(l) {}
    const char* file;
    int line;
};

// A failure code with the place it is given at: the file and line of the
// call it is written in. For the formatting failure forms, whose variable
// arguments leave no room for a defaulted file and line after them.
struct CodeAt {
    CodeAt(int c, At a = {}) : code(c), at(a) {}
    int code;
    At at;
};

// The failure members of the toolkit's bases (ProcessBase, SETCodeBase,
// QXCryptoBase, ASN1Object), written once: each base is its friend and keeps
// one-line hidden members that forward here with the caller's file and line,
// so that a failed step of any toolkit object ends
// `return fail("member", code, inner);`.
struct __attribute__((visibility("hidden"))) Failing {
    // The object's error-info entry for the failure, under the caller's file
    // and line and the object's class and operation names; the code given back.
    template <class Obj>
    static int fail(Obj& obj, const char* member, int code, const char* inner, const char* file, int line) {
        obj.setErrorInfo(file, line, obj.m_pszClassName, obj.m_pszFuncName, member, code, inner);
        return code;
    }
    // The same, and the code becomes the object's error code.
    template <class Obj>
    static int failAndSetErrorCode(Obj& obj, const char* member, int code, const char* inner, const char* file,
                                   int line) {
        obj.m_nErrorCode = fail(obj, member, code, inner, file, line);
        return code;
    }
    // The same for an operation that gives its output: the output is emptied
    // and returned.
    template <class Obj>
    static B514Q::ByteString& failOutput(Obj& obj, const char* member, int code, const char* inner, const char* file,
                                         int line) {
        failAndSetErrorCode(obj, member, code, inner, file, line);
        obj.m_bsOutput.empty();
        return obj.m_bsOutput;
    }
};

}  // namespace qx
