// SelectionHost: the GUI side of the selection entry points. It owns the
// application object and the one long-lived selection window, runs the GUI
// loop, and carries each selection from the calling thread to the GUI
// thread: callers queue in arrival order, the GUI thread runs one selection
// at a time, and each caller is released once its result record is written.
// A caller that comes before the GUI exists waits for it; a caller on the
// GUI thread runs in place.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>

#include "SelectCertRecords.h"

class QApplication;
class SelectCertDialog;

class SelectionHost {
public:
    static SelectionHost& Instance();

    // ShowUserCertInit: 1007 when no GUI can start, else the loop's result
    // once the window allows the loop to end or the loop was ended with a
    // code other than 0 (the program's end).
    int Init(int argc, char** argv);
    // ShowUserCert (ownWindow false) and ShowUserCert_T (true).
    int Select(tagINITOPT* init, tagLOADSELECTCERTOPTION* load, void* reserved, tagEXTRAOPTION* extra,
               tagSELCERTINFO* out, bool ownWindow);

    // Whether a GUI can start with these arguments: the platform's plugin is
    // installed and, for X11, the display answers.
    static bool CanStartGui(int argc, char** argv);
    // Test seam: lets the loop of Init end (as a window that was never used
    // for a selection would) and ends it.
    void RequestQuit();
    // Test seam: callers queued and not yet taken by the GUI thread.
    size_t Waiting();

    SelectionHost(const SelectionHost&) = delete;
    SelectionHost& operator=(const SelectionHost&) = delete;

private:
    SelectionHost() = default;

    struct Request {
        tagINITOPT* init;
        tagLOADSELECTCERTOPTION* load;
        void* reserved;
        tagEXTRAOPTION* extra;
        tagSELCERTINFO* out;
        bool ownWindow;
        int result;
        bool done;
    };

    void PostDrainLocked();
    void Drain();
    int Run(Request& request);

    std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<Request*> m_queue;
    QApplication* m_app = nullptr;
    SelectCertDialog* m_dialog = nullptr;
    bool m_bNoGui = false;
    // GUI thread only: a selection is on the stack.
    bool m_bBusy = false;
    bool m_bOwnApp = false;
    int m_nArgc = 0;
};
