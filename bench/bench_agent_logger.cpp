// One logging call of the agent's logger while logging is off: the settings
// file is looked at (one stat) and, unchanged, not read again. Measured with
// no settings file and with a settings file that keeps logging off.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DebugViewWin32.h"

namespace {

std::string makeDir() {
    char tmpl[] = "/tmp/qxbench_logger.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    return tmpl;
}

// The two install directories, made once: the settings file must be a few
// seconds old, since the logger re-reads files changed in the last moments.
struct Dirs {
    std::string none, level0;
    Dirs() : none(makeDir()), level0(makeDir()) {
        std::string settings = level0 + "/_ZO4VA_LOG_";
        FILE* f = std::fopen(settings.c_str(), "w");
        if (!f) std::abort();
        std::fputs("[ZO4VA]\nLOG_LEVEL=0\nLOG_TIME=1\nLOG_PATH=/tmp/\n", f);
        std::fclose(f);
        sleep(3);
    }
    ~Dirs() {
        unlink((level0 + "/_ZO4VA_LOG_").c_str());
        rmdir(level0.c_str());
        rmdir(none.c_str());
    }
};

const Dirs& dirs() {
    static Dirs d;
    return d;
}

void logOff(benchmark::State& state, std::string dir) {
    CDebugViewWin32 log;
    log.SetCurrentPath(&dir[0]);
    for (auto _ : state) log.LOG_LEVEL("DEBUG", __FILE__, __LINE__, __func__, "MessageID = %s", "PKI_Sign");
    if (log.m_nLogLevel != 0) state.SkipWithError("logging switched on");
}

void BM_LogOffNoSettings(benchmark::State& state) { logOff(state, dirs().none); }
void BM_LogOffSettingsLevel0(benchmark::State& state) { logOff(state, dirs().level0); }

}  // namespace

// For comparison: reading the settings file on every call, as a logger without
// the stat check does.
void BM_SettingsRead(benchmark::State& state) {
    std::string dir = dirs().level0;
    CDebugViewWin32 log;
    for (auto _ : state) log.SetCurrentPath(&dir[0]);
}

BENCHMARK(BM_LogOffNoSettings)->Name("ours/agent_log_off_no_settings_file");
BENCHMARK(BM_LogOffSettingsLevel0)->Name("ours/agent_log_off_level0_settings_file");
BENCHMARK(BM_SettingsRead)->Name("ours/agent_log_settings_read_every_call");

BENCHMARK_MAIN();
