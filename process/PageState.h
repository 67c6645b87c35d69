// PageState: what the process library keeps for one page (origin and
// session) between that page's commands: its dialog options, the web
// server's certificate it named, its symmetric and hash algorithms, its
// session identifiers and URL, the serial number of its last NS signing,
// and the frame version its server last sent. The context holds the state
// of the page in scope in its own fields; when another page's scope begins
// it keeps the state here, and takes the new page's back (or the defaults
// of a page that has none yet).
#pragma once
#include <vector>

#include "Binary.h"

class PageState {
public:
    PageState();
    ~PageState();
    PageState(const PageState& other);
    PageState& operator=(const PageState& other);

    // Wipes the texts and clears the numbers.
    void Wipe();

    std::vector<CBinary> texts;
    std::vector<int> numbers;
    std::vector<bool> flags;
    long long wideNumber;
    int frameVerMajor;
    int frameVerMinor;
};
