// The name of an object's running operation, as its error-info entries print
// it ("Class::function-member(code)"), held for one scope: the constructor
// makes `name` the current one and, by default, the destructor puts back the
// name that was current before. An operation that calls another operation of
// the same object therefore reports under its own name again once the inner
// one returns, whichever way it returns; an entry already written keeps the
// name it was written under.
//
// A layer whose chain names the operation last entered (an entry that the
// caller records after a nested operation carries the nested one's name)
// opens its scopes with OnExit::Keep: the name then stays when the scope ends.
// There an operation that records further entries after a nested call names
// itself again with reenter(); a part of an operation whose later entries
// carry another name says so with rename().
#pragma once

namespace B514Q {

class FuncNameScope {
public:
    enum class OnExit {
        Restore,  // the name current before the scope comes back
        Keep,     // the scope's own name stays
    };

    FuncNameScope(const char*& current, const char* name, OnExit onExit = OnExit::Restore)
        : m_current(current), m_previous(current), m_name(name), m_onExit(onExit) {
        current = name;
    }
    // A helper that records its entries under its caller's name: the scope's
    // name is the one current when it opens.
    FuncNameScope(const char*& current, OnExit onExit)
        : m_current(current), m_previous(current), m_name(current), m_onExit(onExit) {}
    ~FuncNameScope() {
        if (m_onExit == OnExit::Restore) m_current = m_previous;
    }

    FuncNameScope(const FuncNameScope&) = delete;
    FuncNameScope& operator=(const FuncNameScope&) = delete;

    // The scope's name is current again (after a nested operation of the same
    // object that kept its own).
    void reenter() const { m_current = m_name; }

    // From here on the scope runs under `name`; the end of the scope treats it
    // as it would the first name.
    void rename(const char* name) {
        m_name = name;
        m_current = name;
    }

private:
    const char*& m_current;
    const char* const m_previous;
    const char* m_name;
    const OnExit m_onExit;
};

}  // namespace B514Q
