// The control face of the recording stand-in process library: a shared
// library that exports the process library's KVP_ functions, records every
// call with its arguments (texts as the bytes of their pointer and length
// pair) and answers from a script.
#pragma once
#include <string>
#include <vector>

extern "C" {
// Forget the calls and the script; a null context until KVP_InitQT.
void REC_Reset();
// The next library command answers rc and leaves text as its return data.
void REC_Answer(int rc, const char* text, int len);
// Blocks handed out and not yet released.
int REC_Outstanding();
// The handle KVP_InitQT makes.
void* REC_Handle();
}

namespace rec {
// One line per call: the function's name and its arguments after the handle,
// separated by '|'; a text is "s:" and its bytes, a number "i:", a flag "b:".
const std::vector<std::string>& Calls();
}
