// XmlCertCheck: the XML security library's check of one certificate (the
// signer certificate of a signed document, or a KM certificate a page hands
// over), made apart from the XML adapter so that what it fetches (the
// issuers and CRLs the certificate leads to) holds up no other page.
//
// The adapter copies in, under the command lock, the certificate and the
// library's entry points the check calls. Run makes the check on an XML
// handle of its own and touches nothing else, so it may run on any thread
// while the adapter serves other pages. The adapter then holds the check for
// the command that follows, which takes its verdict (code and the library's
// text) in place of a check of its own when it checks that same certificate.
#pragma once
#include <string>

class XmlCertCheck {
public:
    // The library's entry points the check calls.
    struct Calls {
        int (*init)(void** handle) = nullptr;
        int (*finish)(void** handle) = nullptr;
        int (*errInfo)(void* handle, int len, char* buf) = nullptr;
        int (*verifyCert)(void* handle, unsigned char* cert, int certLen) = nullptr;
        bool complete() const { return init && finish && errInfo && verifyCert; }
    };

    // The library's code of a check that could not be made (a toolkit
    // failure): too many were under way.
    static const int kNotMade;

    XmlCertCheck(const Calls& calls, const unsigned char* cert, int certLen, int errInfoSize);
    ~XmlCertCheck();
    XmlCertCheck(const XmlCertCheck&) = delete;
    XmlCertCheck& operator=(const XmlCertCheck&) = delete;

    // Makes the check; later calls change nothing.
    void Run();
    bool Ran() const { return m_bRan; }
    // Whether the verdict answers a check of these certificate bytes.
    bool Covers(const unsigned char* cert, int certLen) const;
    // The check's code (0 passed; one not made: kNotMade).
    int Code() const { return m_bRan ? m_nCode : kNotMade; }
    // The library's text of a failure, when it had one to give (as the
    // adapter reads it after a check of its own); empty otherwise.
    const std::string& Text() const { return m_text; }

private:
    Calls m_calls;
    std::string m_cert;
    int m_nErrInfoSize;
    bool m_bRan;
    int m_nCode;
    std::string m_text;
};
