// LangText: one text of a language file (EUC-KR) for display. Captions are
// read from section "UserInterface", messages from "Message"; a missing file,
// section or key gives an empty text.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstring>

class CUtil;

class LangText {
public:
    // At most size - 1 bytes of the key's value, converted from EUC-KR.
    static QString UI(CUtil& util, const char* file, const char* key, int size = 260);
    static QString Message(CUtil& util, const char* file, const char* key, int size = 1024);
    // The language file of a directory: "<dir>/KOR.ini" for language 1, else
    // "<dir>/ENG.ini", cut to out (260 bytes).
    static void FilePath(const char* dir, int language, char* out);
    // EUC-KR bytes as display text.
    static QString FromEucKr(const char* text);
    // A text field of a record (EUC-KR), read only within its size, as
    // display text.
    template <size_t N>
    static QString Field(const char (&text)[N]) {
        return FromEucKr(QByteArray(text, static_cast<int>(strnlen(text, N - 1))).constData());
    }
};
