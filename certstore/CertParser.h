// CCertParser: one candidate of a list loader turned into a filled
// tagCERTINFO through the binding handle, or rejected. The disk loader reads
// the candidate's files first; the memory medium hands the bytes in and
// filters by the subject's PKI domain instead. Filters act in the order
// key-management requirement (disk), domain (memory), subject DN, serial
// number, policy, expiry.
#pragma once
#include "Binary.h"
#include "CertListRecords.h"
#include "Util.h"

class CCertParser {
public:
    // Everything of its loader the parser reads.
    struct Context {
        void* binding;
        CUtil* util;
        const char* logPath;  // empty: no log
        const char* function; // function text of the log lines
        CBinary* errInfo;     // the loader's last error text
        const tagLOADCERTOPT* options;
        int mediaType;
        const tagSETOID* policyIDs;
        int policyIDCount;
        const char (*issuerNames)[2][1024];
        int issuerCount;
        const tagPOLICYID* policyNames;
        int policyNameCount;
        bool memoryMedium;
    };

    // 0 (complete and passed every filter), 1502 (a filter rejected it),
    // 1122 (a file was unreadable or too large for its field, or a field
    // call failed) or, on the memory medium, the binding's code of a failing
    // policy or validity call.
    static int Parse(const Context& ctx, tagCERTINFO* rec);
};
