// The selection window's logo from a caller's Base64 text: the text goes
// through the build's own toolkit (Base64 decoding over the binding) into
// Qt's BMP reader and onto the logo label. Whatever the bytes, the call
// answers and a shown picture is never null. Runs on the offscreen platform.
#include <QApplication>
#include <QLabel>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "SelectCertDialog.h"

namespace {

SelectCertDialog* window() {
    static SelectCertDialog* w = nullptr;
    if (!w) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "certui_logo_fuzz";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        w = new SelectCertDialog;
        std::snprintf(w->m_InitOpt.szInstallPath, sizeof w->m_InitOpt.szInstallPath, "%s", QX_TOOLKIT_DIR);
    }
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SelectCertDialog* w = window();
    // The record holds at most 199,999 characters and a terminator.
    if (size > 199999) size = 199999;
    std::vector<char> text(data, data + size);
    text.push_back(0);
    QLabel* logo = w->findChild<QLabel*>("label_logo");
    logo->clear();
    const bool shown = w->LoadDataforSetPixmap(text.data(), static_cast<int>(size));
    if (shown && logo->pixmap(Qt::ReturnByValue).isNull()) abort();
    return 0;
}
