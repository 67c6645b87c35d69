// CBinary: the agent's owned byte buffer (content, length, text and hex caches).
// The process library and the certificate-manager library share this class
// and its field layout, so the fields stay public and in this order.
#pragma once

// The toolkit's byte string (QXToolkit.h).
struct BINSTR;

class CBinary {
public:
    CBinary();
    CBinary(char* src, int len);
    CBinary(CBinary const& other);
    virtual ~CBinary();

    void empty();
    bool isEmpty();
    void set(char* src, int len);
    void zeroEmpty();
    CBinary getSub(int pos, int len);

    char* toString();
    char* toString(int unused);
    char* toHexString();
    int fromHexString(char* text);

    long find(unsigned char* needle, long len);
    long find(char* text);
    int compare(unsigned char* text, int len);
    int compare(char* text);

    CBinary& operator=(CBinary& other);
    CBinary& operator=(char* text);

    // The toolkit's byte string: a toolkit-allocated copy of the content
    // (released with releaseBINSTR or QXTK_BINSTR_Delete, never by this
    // buffer), its release, and a copy taken from one. copyToBISNTR returns
    // the toolkit's code of the copy (0 also for an empty buffer).
    int copyToBISNTR(BINSTR& out);
    int releaseBINSTR(BINSTR& bin);
    CBinary& operator=(BINSTR& bin);

    char* m_pData;         // length + 1 bytes, the last one 0; null when there is nothing
    int m_nLength;         // content bytes (the content may hold 0 bytes)
    char* m_pString;       // text cache built by toString
    char* m_pHexString;    // hex cache built by toHexString

private:
    void storeContent(const char* a, long long alen, const char* b, long long blen);
    void releaseData();
    void releaseCaches();

    friend CBinary& operator+=(CBinary& a, CBinary& b);
    friend CBinary& operator+=(CBinary& a, char* text);
    friend CBinary& operator+=(CBinary& a, BINSTR& b);
    friend CBinary operator+(CBinary& a, CBinary& b);
};

CBinary& operator+=(CBinary& a, CBinary& b);
CBinary& operator+=(CBinary& a, char* text);
CBinary& operator+=(CBinary& a, BINSTR& b);
CBinary operator+(CBinary& a, CBinary& b);
bool operator==(CBinary& a, CBinary& b);
bool operator!=(CBinary& a, CBinary& b);
