// The failure an operation of the XML security library raises with one of the
// library's own codes (10100 to 12011). The text is local 8-bit text: the
// message given, or else the library's message for the code.
#pragma once
#include <string>

class QXXMLException {
public:
    explicit QXXMLException(int code);
    QXXMLException(int code, std::string message);

    int getCode() const { return m_code; }
    const std::string& getMsg() const { return m_message; }

    // The library's message for one of its codes; a generic text for others.
    static const char* messageFor(int code);

private:
    int m_code;
    std::string m_message;
};
