// Byte-string helpers of the MIME library: a bounded substring search and
// ASCII case-insensitive comparisons.
#pragma once

// The first position in [begin, end) at which the NUL-terminated text occurs
// completely inside the range; null when there is none (or for an empty text).
const char* FindString(const char* begin, const char* text, const char* end);
char* FindString(char* begin, const char* text, char* end);

// Compares n bytes after lower-casing each (ASCII); 0 when equal, otherwise
// the difference of the first differing lower-cased bytes; 0 for n below 1.
int memicmp(const char* a, const char* b, int n);

// The difference of the two lengths when they differ, otherwise memicmp over
// that length.
int stricmp(const char* a, const char* b);
