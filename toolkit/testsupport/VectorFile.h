// Reader of the published known-answer vector files (name = value records
// separated by blank lines, '#' comments).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qxtest {

struct VectorRecord {
    std::map<std::string, std::string> fields;
    int line = 0;  // first line of the record in its file

    bool has(const std::string& name) const { return fields.count(name) != 0; }
    const std::string& str(const std::string& name) const;  // empty when missing
    std::vector<uint8_t> bytes(const std::string& name) const;  // hex field
    long long num(const std::string& name) const;            // decimal field
};

// Loads every record of a file in testdata/vectors (by base name, e.g. "aes.txt").
// A missing or unreadable file fails the calling test through an empty list plus a
// GoogleTest failure reported by the caller; use vectorsOrFail() in tests.
std::vector<VectorRecord> loadVectors(const std::string& fileName);

// Records of a file whose every given field equals the given value.
std::vector<VectorRecord> selectVectors(const std::vector<VectorRecord>& all,
                                        const std::map<std::string, std::string>& where);

std::vector<uint8_t> fromHex(const std::string& hex);
std::string toHex(const uint8_t* p, size_t n);
inline std::string toHex(const std::vector<uint8_t>& v) { return toHex(v.data(), v.size()); }

std::string vectorsDir();

}  // namespace qxtest
