// CUtil: the certificate manager's utilities: language texts, removable
// drives, parts of distinguished names, policy look-ups, the PKI domain of a
// CA, validity with its renewal window, the error-log writers and small text
// and byte-buffer helpers. The dialogs and the process library construct
// their own objects, so the layout stays as it is.
#pragma once
#include <ctime>

#include "Binary.h"
#include "CertListRecords.h"

class CUtil {
public:
    // Language file "<home>/VorelSecure/Orvane/KOR.ini" of the real user.
    CUtil();
    // Language file "<directory>/KOR.ini" (1) or "<directory>/ENG.ini" (2);
    // any other language leaves it empty.
    CUtil(int language, char* directory);
    ~CUtil();

    // Language texts: key of section "UserInterface" / "Message" of file into
    // out (size bytes, cleared), at most size - 1 characters.
    void GetLanguageUIText(char* file, char* key, int size, char* out);
    void GetLanguageMessageText(char* file, char* key, int size, char* out);
    // Captions of the key usages named in usage, each after separator, the
    // first character of the whole dropped.
    void GetKeyUsageName(char* file, char* usage, char* separator, int size, char* out);
    int GetLanguageCode();
    int LogFilePath(char* path);

    // Removable drives: mounts of type vfat or fuseblk in the mount table.
    int GetRemDriveCount(bool flag, int* count);
    int GetRemDriveInfo(bool flag, tagDRIVEINFO* drives);
    // The same, writing at most room entries.
    int GetRemDriveInfo(bool flag, tagDRIVEINFO* drives, int room);
    // The hard disk as one drive "/".
    int GetDriveInfo(bool countOnly, bool unused, int* count, tagDRIVEINFO* drive);
    int GetFreeDisk(int kind, char* out, long long* bytes);

    // The value of the first "cn=", "o=" or "ou=" up to the next comma; 0
    // found, 1 not found (out untouched).
    int GetCNString(char* dn, int size, char* out);
    int GetOString(char* dn, int size, char* out);
    int GetOUString(char* dn, int size, char* out);
    int CheckPolicyID(char* oid, tagSETOID* list, int count);
    int GetPolicyName(char* oid, tagPOLICYID* list, int count, char* out);
    int MakeCommonPolicyID(tagCERTINFO* info);
    void GetCertCAType(char* organisation, int* domain);

    // Validity state (0/3 valid, 1/4 renewal due, 2/5 expired for mode
    // true/false), dates "%Y-%m-%d" and the days left in the renewal window.
    int GetValidity(bool mode, int domain, char* policy, char* notBefore, char* notAfter, int sizeFrom,
                    char* fromDate, int sizeTo, char* toDate, int* daysLeft, int* state);
    // "Y-M-D h:m:s" as local time; 1001 for a null, empty or over-long text,
    // k when the k-th number is missing, 6 when no time can be formed.
    time_t str2time(char* text);
    int CalcDay(int year, int month, int day);
    int day(int month);
    int yun(tm* today, Calc target);
    int GetCurrentTimeDay(char* out);

    // Appends "<time> >> function - label >> call : code (Msg : message)\r\n".
    void SetLogInfo(char* path, char* function, char* label, char* call, int code, char* message);
    // Appends "[<time>] text" to the daily file of the folder named in the
    // ERROR_LOG file; 0, or -1 when it cannot be written in full.
    int WriteLogData(char* text, int length);
    int WriteLogData(char* name, char* data, int length);
    int GetSystemError();

    // Byte buffers: an offset or length outside the source gives an empty
    // result.
    void BinaryLeft(CBinary src, CBinary* out, int n);
    void BinaryMid(CBinary src, CBinary* out, int offset, int n);
    void BinaryRight(CBinary src, CBinary* out, int n);
    int BinaryFind2(CBinary src, char* needle, int start);
    int BinaryFindCount(CBinary src, char* needle, int& position);
    void ParingFindCnt(CBinary src, char* needle, int* count);
    int ReplaceAll(char* text, char const* from, char const* to, CBinary* out);

    // Texts.
    int TrimData(char* text, char* out);
    void ReplaceData(char* text, char const* from, char const* to, char* out);
    int ToLower(unsigned char* text);
    int ToUpper(unsigned char* text);
    void HexStringToBin(char* hex, int length, char* out, int* outLength);
    char* toHexString(char* data, int length);
    char* WtoA(wchar_t* text);
    wchar_t* AtoW(char* text);
    // Conversions into the caller's buffer, without terminator; *outLength:
    // capacity on entry, length on return; -1 on failure, else 0.
    int UTF8ToMultibyte(char* text, char* out, int* outLength);      // code page 949 -> UTF-8
    int MultibyteToWideData(char* text, char* out, int* outLength);  // code page 949 -> UTF-8
    int WideDataToMultibyte(char* text, char* out, int* outLength);  // UTF-8 -> code page 949

    // Subdirectories and the regular files with one extension of directory:
    // counted (countOnly) or listed; in list mode *dirCount and *fileCount
    // give on entry the room of the two arrays.
    void GetFolderFilePath(bool countOnly, char* directory, char* extension, int* dirCount, int* fileCount,
                           tagEXPFILELIST* files, tagEXPFILELIST* dirs);
    // "address|first|second".
    void USIMInstallURLParsing(char* text, int size, char* address, int* first, int* second);

    char m_szLanguageFile[260];
};
