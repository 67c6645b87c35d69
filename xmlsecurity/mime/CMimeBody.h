// A MIME entity: header, decoded content and owned child parts. Load parses
// a message from memory, Store writes it back through the transfer coders,
// GetLength gives an upper bound of what Store writes.
#pragma once
#include <list>
#include <string>

#include "CMimeHeader.h"

class CMimeMessage;

class CMimeBody : public CMimeHeader {
public:
    // Results of Load and Store besides those of the coders.
    enum {
        MIME_ERR_MEMORY = -1,     // content buffer could not be allocated
        MIME_ERR_NO_BOUNDARY = -1,  // Store: parts without a boundary
        MIME_ERR_NO_ROOM = -2,    // Store: the output does not hold everything
        MIME_ERR_TOO_DEEP = -3,   // Load: multiparts nested too deeply
    };
    // Deepest nesting of parts that Load accepts.
    static const int kMaxNesting = 32;

    CMimeBody() = default;
    ~CMimeBody() override;

    int SetText(const char* pbText, int nLength = 0);
    int GetText(std::string& out) const;
    int GetText(char* pbText, int nMaxSize) const;
    int GetText(unsigned char* pbText, int nMaxSize) const;
    int GetTextLen() const { return m_nTextSize; }
    const char* GetContent() const { return m_pbText; }

    CMimeBody* CreatePart(const char* mainType = nullptr, CMimeBody* before = nullptr);
    void ErasePart(CMimeBody* part);
    void DeleteAll();
    const std::list<CMimeBody*>& GetChildren() const { return m_listBodies; }
    int GetBodyPartList(std::list<CMimeBody*>& out);
    int GetAttachmentList(std::list<CMimeBody*>& out);

    bool SetMessage(const CMimeMessage* message);
    int GetMessage(CMimeMessage* message) const;

    bool ReadFromFile(const char* path);
    bool WriteToFile(const char* path) const;

    void Clear() override;
    int GetLength() const override;
    int Store(char* pbData, int nMaxSize) const override;
    int Load(const char* pbData, int nDataSize) override;

    char* m_pbText = nullptr;
    int m_nTextSize = 0;
    std::list<CMimeBody*> m_listBodies;

protected:
    void FreeText();
    int LoadBody(const char* pbData, int nDataSize);
    int StoreBody(char* pbData, int nMaxSize) const;
    long long LengthBody() const;

    int m_nNestLevel = 0;
};
