// CertLoadOption: the table of certificate-load options that pages send as
// name and value pairs, written into a selection window's load-option record.
// Names are compared without regard to case and the first match wins; texts
// are cut to their field, numbers read in base 10 (no digits give 0).
#pragma once
#include "Binary.h"
#include "SelectCertRecords.h"

class CertLoadOption {
public:
    // Logs and applies one pair to *opt. An empty name or value is logged and
    // stores nothing. Both arguments are wiped on every path. Always 0.
    static int Set(CBinary& name, CBinary& value, tagLOADSELECTCERTOPTION* opt);
    // The table alone: true when the name matched a row that stores a value.
    static bool Apply(const char* name, const char* value, tagLOADSELECTCERTOPTION* opt);
    // What every adapter's selection window is opened with, whatever the page
    // set: the install folder followed by "/", Korean, all four CA types
    // (mask 15) and load type 1.
    static void PrepareDialog(tagINITOPT* init, tagLOADSELECTCERTOPTION* load);
};
