// Process-wide registry of the MIME library: transfer coders by encoding
// name, field coders by field name and body-part factories by main media
// type, plus automatic folding and the default header charset. Filled when
// the library is loaded; changes must happen before concurrent use.
#pragma once
#include <list>
#include <string>
#include <utility>

class CMimeCodeBase;
class CFieldCodeBase;
class CMimeBody;

typedef CMimeCodeBase* (*CODER_FACTORY)();
typedef CFieldCodeBase* (*FIELD_CODER_FACTORY)();
typedef CMimeBody* (*BODY_PART_FACTORY)();

class CMimeEnvironment {
public:
    CMimeEnvironment();
    ~CMimeEnvironment();

    // Each removes the entries of that name (case-insensitive) and, with a
    // factory, appends the new one. The name must stay valid.
    static void RegisterCoder(const char* name, CODER_FACTORY factory);
    static void RegisterFieldCoder(const char* name, FIELD_CODER_FACTORY factory);
    static void RegisterMediaType(const char* name, BODY_PART_FACTORY factory);

    // Null or empty: "7bit". Unknown: the copy coder.
    static CMimeCodeBase* CreateCoder(const char* name);
    // Unknown: a plain field coder.
    static CFieldCodeBase* CreateFieldCoder(const char* name);
    // Null or empty: "text". Unknown: a plain body.
    static CMimeBody* CreateBodyPart(const char* name);

    static void SetAutoFolding(bool bAutoFolding);
    static bool AutoFolding() { return m_bAutoFolding; }
    static void SetDefaultCharset(const char* charset) { m_strCharset = charset ? charset : ""; }
    static const char* GetDefaultCharset() { return m_strCharset.c_str(); }

    static std::list<std::pair<const char*, CODER_FACTORY>> m_listCoders;
    static std::list<std::pair<const char*, FIELD_CODER_FACTORY>> m_listFieldCoders;
    static std::list<std::pair<const char*, BODY_PART_FACTORY>> m_listMediaTypes;
    static bool m_bAutoFolding;
    static std::string m_strCharset;
    static CMimeEnvironment m_globalMgr;
};
