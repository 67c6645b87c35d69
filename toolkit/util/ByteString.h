// The toolkit's one owned, growable byte string. Serves both binary data and
// NUL-terminated text; the buffer is always one byte larger than its capacity
// so a terminating zero can follow the content. Every buffer is zeroed before
// it is released, but for one sized with setPublicBuffSize for content anyone
// may read (a downloaded certificate or CRL) while it holds only that.
#pragma once

namespace B514Q {

extern char* g_pszEmptyData;  // shared read-only empty text ("")

class ByteString {
public:
    ByteString();
    ByteString(const ByteString& other);
    ByteString(unsigned char* p, long n);
    ByteString(const unsigned char* p, long n);
    ByteString(char* text);
    ByteString(const char* text);
    virtual ~ByteString();

    // accessors
    long getLength() const { return m_lLength; }
    long getBuffSize() const { return m_lBuffSize; }
    // Exchanges contents (buffers, lengths, capacities and error codes) without copying.
    void swap(ByteString& other);
    int getErrorCode() const { return m_nErrorCode; }
    bool isEmpty() const { return m_lLength == 0; }
    unsigned char* getBuffer() const {
        return m_lBuffSize != 0 ? m_pBuffer : reinterpret_cast<unsigned char*>(g_pszEmptyData);
    }
    operator char*() const {
        return (m_pBuffer && m_lLength != 0) ? reinterpret_cast<char*>(m_pBuffer) : g_pszEmptyData;
    }
    operator unsigned char*() const {
        return (m_pBuffer && m_lLength != 0) ? m_pBuffer : reinterpret_cast<unsigned char*>(g_pszEmptyData);
    }
    int getAt(long i, unsigned char* out) const;
    int setAt(long i, unsigned char c);

    // direct buffer use
    int setBuffSize(long n);
    // As setBuffSize, for public content written straight into the buffer
    // (getBuffer, then setLength): a fresh buffer that is not zeroed first
    // and not wiped when released. Any other change of the content (assigned,
    // appended, a byte set, emptied) makes the string an ordinary one again.
    __attribute__((visibility("hidden"))) int setPublicBuffSize(long n);
    // As setBuffSize, for content the caller writes at once straight into
    // the buffer before it reads any of it: a fresh buffer not zeroed first
    // (wiped on release as any other).
    __attribute__((visibility("hidden"))) int setRawBuffSize(long n);
    int setLength(long n);
    int setSubBuff(int pos, const unsigned char* p, long n);

    // content replacement
    int setBuffer(const unsigned char* p, long n);
    int setBuffer(const char* p, long n) { return setBuffer(reinterpret_cast<const unsigned char*>(p), n); }
    int setBuffer(char* p, long n) { return setBuffer(reinterpret_cast<const unsigned char*>(p), n); }
    ByteString& operator=(const ByteString& other);
    ByteString& operator=(char* text) { return assignText(text); }
    ByteString& operator=(const char* text) { return assignText(text); }
    ByteString& operator=(char c);
    void empty();
    void erase();
    int format2K(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // appending
    ByteString& operator+=(const ByteString& other);
    ByteString& operator+=(char* text) { return appendText(text); }
    ByteString& operator+=(const char* text) { return appendText(text); }
    ByteString& operator+=(char c);

    // comparison and search
    // Equality with another string or a text: see the free operators below
    // (free functions so that every operand form resolves without ambiguity).
    bool equalsText(const char* text) const;
    long find(const unsigned char* p, long n) const;
    long find(const char* text) const;

    // sub-strings and hex
    ByteString getSub(long pos, long len);
    ByteString bin2str();
    ByteString bin2str(int group, int line);
    ByteString str2bin();
    int self_str2bin();

private:
    ByteString& assignText(const char* text);
    ByteString& appendText(const char* text);
    ByteString& appendBytes(const unsigned char* p, long n);
    void releaseBuffer();

    long m_lLength;
    long m_lBuffSize;
    unsigned char* m_pBuffer;
    int m_nErrorCode;
    bool m_bPublic;  // the buffer holds public content only: released unwiped
};

ByteString operator+(ByteString& a, ByteString& b);
ByteString operator+(ByteString& a, char* text);
ByteString operator+(ByteString& a, const char* text);
bool operator==(const ByteString& a, const ByteString& b);
inline bool operator!=(const ByteString& a, const ByteString& b) { return !(a == b); }
// A null text equals only a string that never had a buffer.
inline bool operator==(const ByteString& a, const char* text) { return a.equalsText(text); }
inline bool operator!=(const ByteString& a, const char* text) { return !a.equalsText(text); }

// Zeroes n bytes in a way the compiler may not drop.
void secureZero(void* p, unsigned long n);

}  // namespace B514Q
