// A stand-in for the XML security library, built from the library's export
// table: every export records its name and its arguments (pointers by
// address, numbers by value) and returns kStandInResult. The binding tests
// load it by file name as the adapter loads the real library.
#pragma once
#include <cstdint>

extern "C" {
// What the last export call recorded: its name (empty before any call) and
// its arguments. Clear forgets it.
typedef struct {
    char name[64];
    int argc;
    intptr_t argv[12];
    int calls;
} QXXMLStandInCall;

const QXXMLStandInCall* QXXMLStandIn_Last(void);
void QXXMLStandIn_Clear(void);
}

// What every export of the stand-in returns.
static const int kStandInResult = 4242;
