// The certificate manager's profile reader: one value of an INI-style file at
// a time, the whole file read for each call. Exported for the dialogs and the
// process library.
#pragma once
#include <cstdio>

extern "C" {
// The value of key in section of file into out (size bytes, cleared first),
// trimmed and cut to size - 1 characters; an empty value gives the default.
// Returns the length stored, 0 when nothing was found (also for a file that
// cannot be opened), -2 when the file could not be read into memory.
int FileGetPrivateProfileString(char* section, char* key, char* def, char* out, int size, char* file);
// The value as a decimal number (the leading digits after an optional sign);
// 0 for a missing, empty or non-numeric value, -2 when the file could not be
// read into memory.
int FileGetPrivateProfileInt(char* section, char* key, int def, char* file);
}

// Internal to the reader; declared for its tests.

// One line of a profile as read (with its line feed when it had one); a
// physical line longer than 4094 characters becomes several.
struct _ConfigProfile {
    char* line;
    _ConfigProfile* next;
};

// Removes leading and trailing blanks (isspace) in place, clearing the
// vacated bytes; always 1.
int StrTrimString(char* text);
// 1 when the first non-blank character is "#", else 0.
int _IsCommentLine(char* line);
// Reads the open file into a new line list whose first node holds no line;
// 0, or -1 when memory runs out (what was read stays in *list).
int _DecodeConfigProfile(_ConfigProfile** list, FILE* file);
// *found := the first line that holds "[section]" and is no comment, or null;
// -1 for a null list, else 0. A section name that does not fit the 1024-byte
// search text is never found.
int _FindConfigProfileSection(_ConfigProfile** found, _ConfigProfile* list, char* section);
// Releases every text, then every node.
void _FreeConfigProfile(_ConfigProfile* list);
