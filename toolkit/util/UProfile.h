// INI-style option files: "[section]" headers and "key = value" lines, '#'
// comments. Two readers (whole-file: the Ex operations; line by line: the
// others) and writers that rewrite the file through a private temporary file
// beside it, renamed over the profile at the end.
#pragma once

class UProfile {
public:
    UProfile();
    explicit UProfile(const char* path);  // calls setProfilePath, result ignored
    virtual ~UProfile();

    // 0; 1 no such file (or empty path); 2 path longer than 255 characters;
    // 3 the temporary path would be longer than 255 characters.
    int setProfilePath(const char* path);
    const char* getProfilePath() const { return m_szProfilePath; }
    const char* getTempPath() const { return m_szTempPath; }

    // Whole-file reader. 0 with the value in dst; 1 file can't be read or is
    // empty; 2 no such section; 3 no such key; 4 no '=' on the key's line;
    // 6 value too long for dst; 7 empty value.
    int findConfigEx(const char* section, const char* key, char* dst, int size);
    // Copies the value (or defaultValue when it isn't found) cut to size - 1
    // characters; returns the number of value characters copied, 0 for the default.
    int getProfileStringEx(const char* section, const char* key, char* dst, int size, const char* defaultValue);
    int getProfileIntEx(const char* section, const char* key, int defaultValue);

    // Line reader. 0 with the value in dst; 1 can't be opened; 2 a line of only
    // blanks and brackets met while looking for the section; 3 no such section;
    // 4 empty value; 5 value too long for dst; 6 no such key.
    int findConfig(const char* section, const char* key, char* dst, int size);
    int getProfileString(const char* section, const char* key, char* dst, int size, const char* defaultValue);
    int getProfileInt(const char* section, const char* key, int defaultValue);
    int getProfileHex(const char* section, const char* key, int defaultValue);
    double getProfileFloat(const char* section, const char* key, double defaultValue);

    // Sets a key. 0; 2 the profile didn't exist and was created with it;
    // 1 it could be neither read nor created; 3 the rewrite failed (profile unchanged).
    int updateConfig(const char* section, const char* key, const char* value);
    int setProfileString(const char* section, const char* key, const char* value);
    int setProfileInt(const char* section, const char* key, int value);
    int setProfileHex(const char* section, const char* key, int value);
    int setProfileFloat(const char* section, const char* key, double value);

    // Deletes the key, or the whole section when key is null. 0; 1 the profile
    // can't be read; 2 the rewrite failed; 4 no such section (profile unchanged).
    int deleteProfileString(const char* section, const char* key);

private:
    char m_szProfilePath[256];
    char m_szTempPath[256];
};
