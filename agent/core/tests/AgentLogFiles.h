// The agent's log files in a folder, read back by tests: every file the
// logger names "kestrovan4np…", concatenated.
#pragma once
#include <dirent.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestUtil.h"

inline std::string readAgentLogs(const std::string& dir) {
    std::string all;
    DIR* d = opendir(dir.c_str());
    if (!d) return all;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, 12, "kestrovan4np") != 0) continue;
        std::vector<uint8_t> bytes = qxtest::readFile(dir + "/" + name);
        all.append(bytes.begin(), bytes.end());
    }
    closedir(d);
    return all;
}
