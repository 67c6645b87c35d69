// A growing byte buffer for plaintext and its encodings. Its blocks (sized
// in powers of two) come from a small per-thread pool that keeps a few
// blocks, wiped, for the next operation: a document operation asks for the
// same few large blocks each time, and fresh ones would be faulted in page by
// page every time. Every block that held secret content (the default) is
// wiped before it is kept or released; a buffer made for public content
// (ciphertext and its encodings) skips the wipe.
#pragma once
#include <cstddef>

class QXXMLScratchBuffer {
public:
    enum class Content { kSecret, kPublic };
    explicit QXXMLScratchBuffer(Content content = Content::kSecret) : m_public(content == Content::kPublic) {}
    ~QXXMLScratchBuffer();
    QXXMLScratchBuffer(const QXXMLScratchBuffer&) = delete;
    QXXMLScratchBuffer& operator=(const QXXMLScratchBuffer&) = delete;

    // Room for at least capacity bytes, the content kept. Throws
    // std::bad_alloc when memory runs out.
    void reserve(size_t capacity);
    // Takes the largest block the calling thread keeps when it is larger
    // than the buffer's room: a buffer that will grow to a size not known
    // in advance then starts where the last large one ended, without the
    // copies of growing there step by step.
    void reserveLargestKept();
    // Appends length bytes, growing as needed.
    void append(const void* data, size_t length);
    // Sets the length of the content after writing through data(); at most
    // the capacity. Only the content is wiped: whatever is written through
    // data() must be covered by a size set here.
    void setSize(size_t size);

    unsigned char* data() { return m_data; }
    const unsigned char* data() const { return m_data; }
    const char* chars() const { return reinterpret_cast<const char*>(m_data); }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_cap; }

    // Blocks kept per thread, and their total size at most.
    static constexpr size_t kPoolBlocks = 4;
    static constexpr size_t kPoolBytes = 16 * 1024 * 1024;
    // Bytes the calling thread's pool holds now.
    static size_t pooledBytes();

private:
    unsigned char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_cap = 0;
    size_t m_written = 0;  // the most bytes the content has held
    bool m_public = false;
};
