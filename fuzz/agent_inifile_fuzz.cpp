// The agent's INI reader on arbitrary text; the first two lines of the input
// also serve as section and key for the look-ups.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "iniFile.h"

namespace {

std::string line(const uint8_t* data, size_t size, size_t* pos) {
    std::string s;
    while (*pos < size && data[*pos] != '\n') s += static_cast<char>(data[(*pos)++]);
    if (*pos < size) ++*pos;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t pos = 0;
    std::string section = line(data, size, &pos), key = line(data, size, &pos);

    CIniFile ini;
    bool ok = ini.ReadString(&text[0]);
    if (ok && ini.m_vNames.empty()) abort();
    if (ini.m_vNames.size() != ini.m_vKeys.size()) abort();
    for (unsigned s = 0; s < ini.m_vKeys.size(); ++s) {
        if (ini.m_vKeys[s].m_vValueNames.size() != ini.m_vKeys[s].m_vValues.size()) abort();
        if (ini.FindKey(ini.KeyName(s)) < 0) abort();
        for (unsigned k = 0; k < ini.NumValues(s); ++k)
            if (ini.FindValue(s, ini.ValueName(s, k)) < 0) abort();
    }
    for (const std::string& sec : {section, std::string("ZO4VA"), std::string()}) {
        (void)ini.GetValue(sec, key, "d");
        (void)ini.GetValueI(sec, "LOG_LEVEL", 0);
        (void)ini.GetValueF(sec, key, 0.0);
        int a = 0;
        char word[32];
        (void)ini.GetValueV(sec, key, const_cast<char*>("%d %31s"), &a, word);
        (void)ini.NumKeyComments(sec);
        (void)ini.KeyComment(sec, 1u);
    }
    ini.SetValue(section, key, "v");
    if (ini.GetValue(section, key, "missing") != "v") abort();
    if (!ini.DeleteValue(section, key)) abort();
    std::fflush(stdout);
    return 0;
}
