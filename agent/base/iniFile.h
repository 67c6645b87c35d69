// CIniFile: an in-memory model of an INI text file (sections of key=value
// lines with comments), its reader, look-ups by name and its writer. Section
// and key names are compared in lower case; names and values are kept as
// written, values untrimmed.
#pragma once
#include <string>
#include <vector>

// The lists are public, so outside code can change them directly and must then keep m_vNames and
// m_vKeys equally long and in the same order. The index methods return an empty text, 0, false or
// the given default for an index out of range.
class CIniFile {
public:
    // The contents of one section; its name is kept outside, in m_vNames. m_vValueNames[i] belongs
    // to m_vValues[i], while the comments are a separate list not tied to single keys.
    struct key {
        std::vector<std::string> m_vValueNames;
        std::vector<std::string> m_vValues;
        std::vector<std::string> m_vKeyComments;
    };

    // The path may stay empty when the text comes through ReadString. explicit keeps a plain
    // string from turning into a CIniFile unnoticed.
    explicit CIniFile(std::string path = "");
    virtual ~CIniFile();

    // False if the file cannot be opened, a line starts with an unprintable character, or the
    // model ends up without a section.
    bool ReadFile();
    bool ReadString(char* text);
    bool WriteFile();
    void Erase();

    long FindKey(std::string section) const;
    long FindValue(unsigned sectionIndex, std::string keyName) const;
    std::string CheckCase(std::string text) const;

    std::string KeyName(unsigned sectionIndex) const;
    std::string ValueName(unsigned sectionIndex, unsigned keyIndex) const;
    std::string ValueName(std::string section, unsigned keyIndex) const;
    unsigned NumValues(unsigned sectionIndex) const;
    unsigned NumValues(std::string section) const;

    std::string GetValue(unsigned sectionIndex, unsigned keyIndex, std::string def = "") const;
    std::string GetValue(std::string section, std::string keyName, std::string def = "") const;
    int GetValueI(std::string section, std::string keyName, int def = 0) const;
    double GetValueF(std::string section, std::string keyName, double def = 0.0) const;
    // The pointers must match the conversions in format by type and number; being void*, they get
    // no check from the compiler.
    int GetValueV(std::string section, std::string keyName, char* format,
                  void* v1 = nullptr, void* v2 = nullptr, void* v3 = nullptr, void* v4 = nullptr,
                  void* v5 = nullptr, void* v6 = nullptr, void* v7 = nullptr, void* v8 = nullptr,
                  void* v9 = nullptr, void* v10 = nullptr, void* v11 = nullptr, void* v12 = nullptr,
                  void* v13 = nullptr, void* v14 = nullptr, void* v15 = nullptr, void* v16 = nullptr) const;

    bool SetValue(std::string section, std::string keyName, std::string value, bool create = true);
    bool SetValueI(std::string section, std::string keyName, int value, bool create = true);
    bool SetValueF(std::string section, std::string keyName, double value, bool create = true);
    // The attribute counts the hidden this as argument 1, which makes format the 4th and the
    // variable arguments start at the 5th.
    bool SetValueV(std::string section, std::string keyName, char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void SetValue(unsigned sectionIndex, unsigned keyIndex, std::string value);

    unsigned AddKeyName(std::string section);
    bool DeleteKey(std::string section);
    bool DeleteValue(std::string section, std::string keyName);

    void HeaderComment(std::string comment);
    std::string HeaderComment(unsigned index) const;
    bool DeleteHeaderComment(unsigned index);

    bool KeyComment(unsigned sectionIndex, std::string comment);
    bool KeyComment(std::string section, std::string comment);
    std::string KeyComment(unsigned sectionIndex, unsigned index) const;
    std::string KeyComment(std::string section, unsigned index) const;
    unsigned NumKeyComments(unsigned sectionIndex) const;
    unsigned NumKeyComments(std::string section) const;
    bool DeleteKeyComment(unsigned sectionIndex, unsigned index);
    bool DeleteKeyComment(std::string section, unsigned index);
    bool DeleteKeyComments(unsigned sectionIndex);
    bool DeleteKeyComments(std::string section);

    // Can be switched at any time, because names are stored as written and folded only when
    // compared.
    bool m_bCaseInsensitive;
    std::string m_strPath;
    std::vector<key> m_vKeys;
    // Parallel to m_vKeys; a section's index is its position in both.
    std::vector<std::string> m_vNames;
    std::vector<std::string> m_vComments;

private:
    bool readLines(const std::string& text);
};
