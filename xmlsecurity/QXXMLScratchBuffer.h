// A growing byte buffer for plaintext and its encodings in blocks of the
// library's memory manager: every block it lets go of is wiped, and large
// blocks (sized in powers of two, so the next operation asks for the same
// sizes) are kept for reuse instead of being faulted in afresh each time.
#pragma once
#include <cstddef>

class QXXMLScratchBuffer {
public:
    QXXMLScratchBuffer() = default;
    ~QXXMLScratchBuffer();
    QXXMLScratchBuffer(const QXXMLScratchBuffer&) = delete;
    QXXMLScratchBuffer& operator=(const QXXMLScratchBuffer&) = delete;

    // Room for at least capacity bytes, the content kept. Throws
    // std::bad_alloc when memory runs out.
    void reserve(size_t capacity);
    // Appends length bytes, growing as needed.
    void append(const void* data, size_t length);
    // Sets the length of the content after writing through data(); at most
    // the capacity.
    void setSize(size_t size);

    unsigned char* data() { return m_data; }
    const unsigned char* data() const { return m_data; }
    const char* chars() const { return reinterpret_cast<const char*>(m_data); }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_cap; }

private:
    unsigned char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_cap = 0;
};
