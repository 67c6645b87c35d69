/*
 * Passes bytes through the toolkit's Base64 codec within a session local to each call, copying the
 * result out before that session ends. Empty input returns at once without opening one.
 */
#include "XMLDSIGBase64.h"

#include <cctype>

#include "QXXMLToolkitSession.h"

std::string XMLDSIGBase64::encode(const std::vector<unsigned char>& data) {
    if (data.empty()) return std::string();
    QXXMLToolkitSession tk;
    BINSTR* in = tk.bytes(data.data(), static_cast<int>(data.size()));
    BINSTR* out = tk.bytes(nullptr, 0);
    tk.check(QXTK_BASE64_Encode(tk.context(), in, out));
    std::string text;
    // Drops the line breaks and zero bytes found in the codec's output.
    for (int i = 0; i < out->length; ++i) {
        const char c = static_cast<char>(out->data[i]);
        if (c != '\r' && c != '\n' && c != 0) text += c;
    }
    return text;
}

std::vector<unsigned char> XMLDSIGBase64::decode(const std::string& text) {
    std::string clean;
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
    }
    // Tested after stripping, so text of white space alone also decodes to nothing.
    if (clean.empty()) return {};
    QXXMLToolkitSession tk;
    BINSTR* in = tk.bytes(reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    BINSTR* out = tk.bytes(nullptr, 0);
    tk.check(QXTK_BASE64_Decode(tk.context(), in, out));
    return std::vector<unsigned char>(out->data, out->data + out->length);
}
