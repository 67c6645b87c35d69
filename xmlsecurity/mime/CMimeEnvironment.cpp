/*
 * Holds the name-to-factory lists from which transfer coders, field coders and body parts are
 * created. Constructing the static m_globalMgr fills the first two lists; no media type is
 * registered here, so CreateBodyPart gives plain CMimeBody objects until RegisterMediaType is
 * called. The Create methods return a new object, of the base class when no entry matches, and the
 * caller must delete it.
 */
#include "CMimeEnvironment.h"

#include "CFieldCodeAddress.h"
#include "CFieldCodeParameter.h"
#include "CFieldCodeText.h"
#include "CMimeBody.h"
#include "CMimeCode7bit.h"
#include "CMimeCodeBase64.h"
#include "CMimeCodeQP.h"
#include "MimeText.h"

// Definition order is construction order: the lists exist before the
// instance below fills them.
std::list<std::pair<const char*, CODER_FACTORY>> CMimeEnvironment::m_listCoders;
std::list<std::pair<const char*, FIELD_CODER_FACTORY>> CMimeEnvironment::m_listFieldCoders;
std::list<std::pair<const char*, BODY_PART_FACTORY>> CMimeEnvironment::m_listMediaTypes;
bool CMimeEnvironment::m_bAutoFolding = false;
std::string CMimeEnvironment::m_strCharset;
CMimeEnvironment CMimeEnvironment::m_globalMgr;

namespace {
CMimeCodeBase* makeQP() {
    CMimeCodeQP* c = new CMimeCodeQP;
    // Line breaks of the text stay real breaks instead of becoming =0D=0A.
    c->m_bQuoteLineBreak = false;
    return c;
}
CMimeCodeBase* makeBase64() {
    CMimeCodeBase64* c = new CMimeCodeBase64;
    c->m_bAddLineBreak = true;
    return c;
}

template <typename F>
void registerIn(std::list<std::pair<const char*, F>>& list, const char* name, F factory) {
    if (!name) return;
    for (auto it = list.begin(); it != list.end();) {
        // Old entries go first, so a name keeps one factory at most and a null factory simply
        // unregisters it. The name is stored as a bare pointer, which suits string literals.
        if (stricmp(it->first, name) == 0) it = list.erase(it);
        else ++it;
    }
    if (factory) list.emplace_back(name, factory);
}

template <typename F>
F findIn(const std::list<std::pair<const char*, F>>& list, const char* name) {
    for (const auto& e : list)
        if (stricmp(e.first, name) == 0) return e.second;
    return nullptr;
}
}  // namespace

CMimeEnvironment::CMimeEnvironment() {
    RegisterCoder("quoted-printable", makeQP);
    RegisterCoder("base64", makeBase64);
    for (const char* f : {"Subject", "Comments", "Content-Description"})
        RegisterFieldCoder(f, CFieldCodeText::CreateObject);
    for (const char* f : {"From", "To", "Resent-To", "Cc", "Resent-Cc", "Bcc", "Resent-Bcc", "Reply-To", "Resent-Reply-To"})
        RegisterFieldCoder(f, CFieldCodeAddress::CreateObject);
    for (const char* f : {"Content-Type", "Content-Disposition"})
        RegisterFieldCoder(f, CFieldCodeParameter::CreateObject);
}

CMimeEnvironment::~CMimeEnvironment() {
    // The lists are static, so destroying any other instance would also empty the registry for the
    // whole process. At exit m_globalMgr is destroyed before the lists, having been constructed
    // after them.
    m_listCoders.clear();
    m_listFieldCoders.clear();
    m_listMediaTypes.clear();
}

void CMimeEnvironment::RegisterCoder(const char* name, CODER_FACTORY factory) { registerIn(m_listCoders, name, factory); }

void CMimeEnvironment::RegisterFieldCoder(const char* name, FIELD_CODER_FACTORY factory) {
    registerIn(m_listFieldCoders, name, factory);
}

void CMimeEnvironment::RegisterMediaType(const char* name, BODY_PART_FACTORY factory) {
    registerIn(m_listMediaTypes, name, factory);
}

CMimeCodeBase* CMimeEnvironment::CreateCoder(const char* name) {
    if (!name || !*name) name = "7bit";
    // The constructor registers neither 7bit nor 8bit, so until SetAutoFolding(true) or a
    // registration of their own they get the copy coder.
    CODER_FACTORY f = findIn(m_listCoders, name);
    return f ? f() : new CMimeCodeBase;
}

CFieldCodeBase* CMimeEnvironment::CreateFieldCoder(const char* name) {
    FIELD_CODER_FACTORY f = name ? findIn(m_listFieldCoders, name) : nullptr;
    return f ? f() : new CFieldCodeBase;
}

CMimeBody* CMimeEnvironment::CreateBodyPart(const char* name) {
    if (!name || !*name) name = "text";
    BODY_PART_FACTORY f = findIn(m_listMediaTypes, name);
    return f ? f() : new CMimeBody;
}

void CMimeEnvironment::SetAutoFolding(bool bAutoFolding) {
    m_bAutoFolding = bAutoFolding;
    // Passing null removes the entry, which takes the name back to plain copying. Coders created
    // earlier are not affected.
    RegisterCoder("7bit", bAutoFolding ? CMimeCode7bit::CreateObject : nullptr);
    RegisterCoder("8bit", bAutoFolding ? CMimeCode7bit::CreateObject : nullptr);
}
