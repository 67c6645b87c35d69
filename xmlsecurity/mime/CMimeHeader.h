// The header of a MIME entity: an ordered list of fields and the line break
// of the entity (0 not yet known, 1 CRLF, 2 LF; 0 writes CRLF).
#pragma once
#include <list>
#include <string>

#include "CMimeField.h"

class CMimeHeader {
public:
    enum MediaType { MEDIA_TEXT, MEDIA_IMAGE, MEDIA_AUDIO, MEDIA_VIDEO, MEDIA_APPLICATION, MEDIA_MULTIPART, MEDIA_MESSAGE, MEDIA_UNKNOWN };

    CMimeHeader() = default;
    virtual ~CMimeHeader();
    CMimeHeader(const CMimeHeader&) = delete;
    CMimeHeader& operator=(const CMimeHeader&) = delete;

    std::list<CMimeField>::iterator FindField(const char* name);
    std::list<CMimeField>::const_iterator FindField(const char* name) const;
    bool HasField(const char* name) const { return FindField(name) != m_listFields.end(); }
    void SetFieldValue(const char* name, const char* value, const char* charset = nullptr);
    // The value of the first field of that name; null when there is none.
    const char* GetFieldValue(const char* name) const;
    bool SetParameter(const char* fieldName, const char* paramName, const char* value);
    bool GetParameter(const char* fieldName, const char* paramName, std::string& out) const;

    int GetMediaType() const;
    std::string GetMainType() const;
    std::string GetSubType() const;
    void SetCharset(const char* charset);
    void SetName(const char* name);
    std::string GetName() const;
    // A null boundary generates one.
    void SetBoundary(const char* boundary = nullptr);
    std::string GetBoundary() const;
    void SetTransferEncoding(const char* encoding) { SetFieldValue("Content-Transfer-Encoding", encoding); }
    std::string GetTransferEncoding() const;

    int GetLineBreak() const { return m_nLineBreak; }
    void SetLineBreak(int nLineBreak) { m_nLineBreak = nLineBreak; }

    virtual void Clear();
    virtual int GetLength() const;
    virtual int Store(char* pbData, int nMaxSize) const;
    virtual int Load(const char* pbData, int nDataSize);

    std::list<CMimeField> m_listFields;
    int m_nLineBreak = 0;

    static const char* const m_TypeTable[];
    struct MediaTypeCvt {
        const char* pszExt;
        const char* pszMainType;
        const char* pszSubType;
    };
    static const MediaTypeCvt m_TypeCvtTable[16];

protected:
    const char* LineBreak() const { return m_nLineBreak < 2 ? "\r\n" : "\n"; }
    int LineBreakLen() const { return m_nLineBreak < 2 ? 2 : 1; }

    static int s_nPartNumber;
};
