// The XML adapter's binding of the XML security library: the library is
// opened by file name at start-up and each export is resolved by name into
// m_mapFunction; the forwarders call through that map.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "AgentLog.h"
#include "CXMLInterface.h"

void CXMLInterface::init_function() {
    m_mapFunction.clear();
#define QXXML_ENTER_NAME(ret, name, params, args) m_mapFunction[#name] = nullptr;
    QXXML_EXPORT_TABLE(QXXML_ENTER_NAME)
#undef QXXML_ENTER_NAME
}

int CXMLInterface::load_dll(const char* directory) {
    if (!directory) return kNoDirectory;
    if (m_dll_handle) {
        KV_LOG("ERROR", "m_dll_handle ERR_ALREADY_INITIALIZED");
        return kAlreadyInitialised;
    }
    char path[1024];
    int n = snprintf(path, sizeof path, "%s/%s", directory, "libqxtkxml.so");
    // A path cut to the buffer could name another file: nothing is opened.
    if (n < 0 || n >= static_cast<int>(sizeof path)) {
        KV_LOG("ERROR", "library path longer than %d characters", static_cast<int>(sizeof path) - 1);
        return 1;
    }
    return _load_dll(&m_dll_handle, path, m_mapFunction);
}

int CXMLInterface::_load_dll(void** handle, const char* path, std::map<std::string, void*>& map) {
    *handle = dlopen(path, RTLD_LAZY);
    if (!*handle) return 1;
    bool missing = false;
    for (auto& entry : map) {
        // From the first name that does not resolve on, every entry stays null.
        entry.second = missing ? nullptr : dlsym(*handle, entry.first.c_str());
        if (!entry.second) missing = true;
    }
    return missing ? 2 : 0;
}

int CXMLInterface::close_dll() {
    if (!m_dll_handle) {
        KV_LOG("ERROR", "m_dll_handle ERR_API_NOT_INITIALIZED");
        m_dll_handle = nullptr;
        return kNotInitialised;
    }
    int rc = dlclose(m_dll_handle) == 0 ? 0 : 1;
    m_dll_handle = nullptr;
    return rc;
}

void* CXMLInterface::get_function(const char* name) {
    if (!name) return nullptr;
    auto it = m_mapFunction.find(name);
    return it == m_mapFunction.end() ? nullptr : it->second;
}

namespace {

// The export's int result, or 0 for an export that returns nothing.
template <typename Call>
int resultOf(Call call) {
    if constexpr (std::is_void<decltype(call())>::value) {
        call();
        return 0;
    } else {
        return call();
    }
}

}  // namespace

#define QXXML_DEFINE_FORWARDER(ret, name, params, args)                           \
    int CXMLInterface::name params {                                              \
        ret(*entry) params = reinterpret_cast<ret(*) params>(get_function(#name)); \
        if (!entry) return kNotInitialised;                                       \
        return resultOf([&] { return entry args; });                              \
    }
QXXML_EXPORT_TABLE(QXXML_DEFINE_FORWARDER)
#undef QXXML_DEFINE_FORWARDER

size_t CXMLInterface::util_strlcpy(char* dst, const char* src, size_t size) {
    size_t len = strlen(src);
    if (size > 0) {
        size_t n = len < size - 1 ? len : size - 1;
        memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

void CXMLInterface::util_change_slashes_to_backslashes(char* text) {
    if (!text) return;
    char* out = text;
    for (const char* in = text; *in; ++in) {
        char c = *in == '/' ? '\\' : *in;
        if (c == '\\' && out > text && out[-1] == '\\') continue;
        *out++ = c;
    }
    *out = '\0';
}
