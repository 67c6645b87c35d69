// One logging line through the agent's process-wide logger, with the caller's
// source position. The level is "GINFO", "DEBUG" or "ERROR".
#pragma once
#include "DebugViewWin32.h"

#define KV_LOG(level, ...) \
    CDebugViewWin32::Instance()->LOG_LEVEL(level, __FILE__, __LINE__, __func__, __VA_ARGS__)
