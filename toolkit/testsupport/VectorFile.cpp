/*
 * Parses text files of test vectors into records and converts their values. loadVectors gathers
 * name = value lines until a blank line or the end of the file closes the record, and
 * selectVectors filters records by exact text. Values stay text until bytes or num is called, so
 * bad hex throws only then.
 */
#include "VectorFile.h"

#include <fstream>
#include <stdexcept>

namespace qxtest {

// str returns a reference, so a missing field needs an object that outlives the call.
static const std::string kEmpty;

const std::string& VectorRecord::str(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? kEmpty : it->second;
}

std::vector<uint8_t> VectorRecord::bytes(const std::string& name) const { return fromHex(str(name)); }

// A missing field reaches stoll as empty text and throws, whereas bytes gives an empty vector for
// it.
long long VectorRecord::num(const std::string& name) const { return std::stoll(str(name)); }

std::string vectorsDir() { return QX_VECTORS_DIR; }

static std::string trim(const std::string& s) {
    // The carriage return is trimmed too, so files with CRLF line ends parse alike.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<VectorRecord> loadVectors(const std::string& fileName) {
    std::vector<VectorRecord> out;
    std::ifstream in(vectorsDir() + "/" + fileName);
    if (!in) throw std::runtime_error("cannot open vector file " + fileName);
    std::string line;
    VectorRecord cur;
    int lineNo = 0;
    auto flush = [&]() {
        // Several blank lines in a row add no empty records.
        if (!cur.fields.empty()) out.push_back(cur);
        cur = VectorRecord();
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = trim(line);
        if (t.empty()) {
            flush();
            continue;
        }
        if (t[0] == '#') continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        if (cur.fields.empty()) cur.line = lineNo;
        // The split is at the first '=', so a value may contain more of them. A name repeated
        // within a record replaces the earlier value.
        cur.fields[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
    }
    flush();
    return out;
}

std::vector<VectorRecord> selectVectors(const std::vector<VectorRecord>& all,
                                        const std::map<std::string, std::string>& where) {
    std::vector<VectorRecord> out;
    for (const auto& r : all) {
        bool ok = true;
        for (const auto& kv : where) {
            // A missing field compares as empty text, so asking for an empty value also selects
            // records without the field.
            if (r.str(kv.first) != kv.second) {
                ok = false;
                break;
            }
        }
        if (ok) out.push_back(r);
    }
    return out;
}

static int hexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    if (hex.size() % 2) throw std::runtime_error("odd hex length");
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int h = hexVal(hex[i]), l = hexVal(hex[i + 1]);
        if (h < 0 || l < 0) throw std::runtime_error("bad hex digit");
        // The digits "3f" give 3 << 4 | 15, which is 63.
        out.push_back(static_cast<uint8_t>(h << 4 | l));
    }
    return out;
}

std::string toHex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(d[p[i] >> 4]);
        s.push_back(d[p[i] & 15]);
    }
    return s;
}

}  // namespace qxtest
