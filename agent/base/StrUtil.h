// CStrUtil: small text helpers of the agent.
#pragma once

class CStrUtil {
public:
    // First position p in [begin, end - strlen(needle)] at which the text
    // starts with needle (a 0 byte in the text is a mismatch), or null. A match
    // never reaches past end; an empty needle matches at begin.
    static char* FindString(char* begin, char* needle, char* end);
};
