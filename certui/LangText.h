// LangText: one text of a language file (EUC-KR) for display. Captions are
// read from section "UserInterface", messages from "Message"; a missing file,
// section or key gives an empty text.
#pragma once
#include <QString>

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
};
