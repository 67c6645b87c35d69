// CCertNameList: the name lists both list loaders read at set-up (policy OID
// to policy name, issuer CN to display name) and the policy filter list they
// build from the load options. The lists themselves stay members of the
// loaders; these operations fill them.
#pragma once
#include "Binary.h"
#include "CertListRecords.h"
#include "Util.h"

class CCertNameList {
public:
    // Where and how a loader logs: its utility object, its log file (empty:
    // no log) and its function texts.
    struct LogTarget {
        CUtil* util;
        const char* path;
        const char* policyFunction;
        const char* issuerFunction;
        // The memory medium logs no line for a policy file that cannot be
        // opened and words its empty-file lines differently.
        bool memoryMedium;
    };

    // The policy, issuer and language file paths in dir: language 2 the
    // English ones, any other the Korean ones; all empty without dir.
    static void ComposePaths(int language, const char* dir, char (&policy)[260], char (&issuer)[260],
                             char (&languageFile)[260]);
    // Reads the policy name file into a new list (the previous one is
    // released once the new one exists): 0, 1000, 1100 or 1102.
    static int ReadPolicyNames(const char* file, const LogTarget& log, tagPOLICYID*& list, int& count);
    // Splits content line by line ("OID=name"; text after the last newline
    // is not used) into at most count entries; dots of an OID become blanks.
    static void ParsePolicyNames(CUtil& util, CBinary content, tagPOLICYID* list, int count);
    // Reads the issuer name file: 0, 1000 or 1100 (a section without "cn"
    // or "name"; err gets its text and the entries read so far stay).
    static int ReadIssuerNames(const char* file, const LogTarget& log, CBinary* err, char (*&list)[2][1024],
                               int& count);
    // The items of a policy filter text: the texts between bars, and the text
    // after the last bar when there is any. With list, at most room items are
    // written, each cut at 39 characters. Returns the number of items.
    static int ParsePolicyIDs(const char* text, tagSETOID* list, int room);
    // Replaces list and count by the items of text: 0, or 1000 (no list).
    static int BuildPolicyFilter(const char* text, tagSETOID*& list, int& count);
};
