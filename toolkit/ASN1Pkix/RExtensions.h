// Extensions: SEQUENCE OF Extension, each element kept as its DER in order.
// The elements are checked only when a caller decodes them with RExtension.
#pragma once
#include "RExtension.h"
#include "SequenceOf.h"

class RExtensions : public SequenceOf {
public:
    RExtensions();
    explicit RExtensions(B514Q::ByteString& encoding);
    ~RExtensions() override;

    // 1 when the extension fails to encode (label "data") or cannot be
    // appended (label "m_sequence").
    int add(RExtension* extension) { return addRecord(extension, 1); }
    // Appends one Extension DER unchecked.
    int add(B514Q::ByteString& encoding) { return addEncoded(encoding); }
};
