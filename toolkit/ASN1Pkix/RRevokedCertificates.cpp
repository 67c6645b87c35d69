#include "RRevokedCertificates.h"

#include "DerCursor.h"

RRevokedCertificates::RRevokedCertificates() : m_pBlock(nullptr), m_lBlockLength(0), m_lEnd(0) {
    m_pszClassName = "RRevokedCertificates";
}

RRevokedCertificates::~RRevokedCertificates() {}

// Hand-written: the list is only indexed where it stands (no entry decoded
// or copied), which a table decode, reading every component, is not.
int RRevokedCertificates::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    if (!data || length < 2) return fail("data", 1, "ASN1 Format(Length) Error");
    const unsigned char* block = data;
    if (copy) {
        if (m_bsCopy.setBuffer(data, length) != 0) return fail("m_bsCopy", 1, "The memory allocation is failed.");
        block = m_bsCopy.getBuffer();
    }
    return indexEntries(block, length);
}

// One pass over the entries' identifier and length octets: nothing copied,
// no entry decoded. Every entry must lie whole inside the list.
int RRevokedCertificates::indexEntries(const unsigned char* block, long length) {
    ASN1Object scanner;
    if (scanner.fromASN1Object(block, static_cast<int>(length), false) != 0) {
        return fail("data", 1, scanner.getErrorInfo());
    }
    const long start = static_cast<long>(scanner.contentPtr() - block);
    const long end = start + scanner.getLength();
    if (start < 0 || end > length) return fail("data", 1, "ASN1 Format(Length) Error");
    m_entries.reserve(static_cast<size_t>(scanner.getLength() / 16 + 1));
    const char* reason = nullptr;
    qx::DerCursor entries(block + start, end - start);
    while (!entries.atEnd() && !reason) {
        const long pos = start + entries.consumed();
        unsigned char utag = 0, cls = 0;
        int kind = 0, tagNo = 0;
        if (scanner.checkASN1Member(block[pos], &utag, &kind, &tagNo, &cls) != 0) {
            reason = scanner.getErrorInfo();
            break;
        }
        if (kind == ASN1_HIGHTAG) {
            unsigned long number = 0;
            if (scanner.GetHighTag(block + pos, end - pos, &number, true) == 0) {
                reason = scanner.getErrorInfo();
                break;
            }
        }
        if (!entries.next(nullptr)) {
            reason = "ASN1 Format(Length) Error";
            break;
        }
        m_entries.push_back(static_cast<unsigned int>(pos));
    }
    if (reason) {
        B514Q::ByteString why(reason);  // reason may be the scanner's own chain
        std::vector<unsigned int>().swap(m_entries);
        return fail("m_entries", 1, why);
    }
    m_pBlock = block;
    m_lBlockLength = length;
    m_lEnd = end;
    return 0;
}

B514Q::ByteString& RRevokedCertificates::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_nErrorCode = 0;
    if (m_pBlock) {
        // the list exactly as it was decoded
        if (m_bsOutput.setBuffer(m_pBlock, m_lBlockLength) != 0) return failOutput("m_bsOutput", 1, "");
        return m_bsOutput;
    }
    m_owned.setPrimiviteType();
    m_bsOutput = m_owned.toASN1Object();
    if (m_owned.getErrorCode() != 0) return failOutput("m_owned", 1, m_owned.getErrorInfo());
    return m_bsOutput;
}

int RRevokedCertificates::count() const {
    return m_pBlock ? static_cast<int>(m_entries.size()) : m_owned.getComponentCount();
}

int RRevokedCertificates::get(int index, unsigned char** data, int* length) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "get");
    unsigned char* p = nullptr;
    int len = 0;
    if (m_pBlock) {
        const int n = static_cast<int>(m_entries.size());
        if (index < 0 || index >= n) {
            B514Q::ByteString msg;
            msg.format2K("Component No(%d) <= index(%d) Error", n, index);
            return fail("m_entries", 1, msg);
        }
        const size_t i = static_cast<size_t>(index);
        const long start = m_entries[i];
        const long end = i + 1 < m_entries.size() ? static_cast<long>(m_entries[i + 1]) : m_lEnd;
        p = const_cast<unsigned char*>(m_pBlock) + start;
        len = static_cast<int>(end - start);
    } else if (m_owned.getComponent(index, &p, &len) != 0) {
        return fail("m_owned", 1, m_owned.getErrorInfo());
    }
    if (data) *data = p;
    if (length) *length = len;
    return 0;
}

int RRevokedCertificates::add(B514Q::ByteString& entry) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "add");
    if (m_pBlock) {
        // The list takes its own copy of every entry.
        if (m_owned.fromASN1Object(m_pBlock, static_cast<int>(m_lBlockLength), true) != 0) {
            return fail("m_owned", 1, m_owned.getErrorInfo());
        }
        std::vector<unsigned int>().swap(m_entries);
        m_pBlock = nullptr;
        m_lBlockLength = m_lEnd = 0;
        m_bsCopy.empty();
    }
    if (m_owned.addComponent(entry, -1) != 0) return fail("m_owned", 1, m_owned.getErrorInfo());
    return 0;
}
