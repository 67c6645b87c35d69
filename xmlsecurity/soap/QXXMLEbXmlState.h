// The ebXML part of a handle: the MIME message an ebXML input came in
// (made empty on first use), and whether the handle works on ebXML at all.
#pragma once
#include <memory>

#include "CMimeMessage.h"

class QXXMLEbXmlState {
public:
    CMimeMessage* message() {
        if (!mimeMessage) mimeMessage.reset(new CMimeMessage());
        return mimeMessage.get();
    }

    std::unique_ptr<CMimeMessage> mimeMessage;
    bool isEbXml = false;
};
