/*
 * Looks up texts through CUtil and converts them from EUC-KR to QString for display.
 */
#include "LangText.h"

#include <QTextCodec>
#include <cstdio>
#include <vector>

#include "Util.h"

namespace {

// CUtil's calls take non-const pointers.
char* txt(const char* s) { return const_cast<char*>(s); }

}  // namespace

QString LangText::FromEucKr(const char* text) {
    QTextCodec* codec = QTextCodec::codecForName("EUC-KR");
    // Without an EUC-KR codec the bytes are read in the local encoding.
    if (!codec) return QString::fromLocal8Bit(text);
    return codec->toUnicode(text);
}

QString LangText::UI(CUtil& util, const char* file, const char* key, int size) {
    // Zeroed and one byte larger than the size passed on, so a lookup that writes nothing gives an
    // empty text.
    std::vector<char> buf(static_cast<size_t>(size) + 1, 0);
    util.GetLanguageUIText(txt(file), txt(key), size, buf.data());
    return FromEucKr(buf.data());
}

QString LangText::Message(CUtil& util, const char* file, const char* key, int size) {
    std::vector<char> buf(static_cast<size_t>(size) + 1, 0);
    util.GetLanguageMessageText(txt(file), txt(key), size, buf.data());
    return FromEucKr(buf.data());
}

void LangText::FilePath(const char* dir, int language, char* out) {
    std::snprintf(out, 260, "%s%s", dir, language == 1 ? "/KOR.ini" : "/ENG.ini");
}
