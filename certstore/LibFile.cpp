/*
 * Looks up one value by reading the whole profile into a linked list of lines, finding the section
 * line, and walking on from there until the key matches or the next section begins. The list lives
 * for one call only and is freed on each way out. The integer reader is a thin layer over the
 * string reader.
 */
#include "LibFile.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const int kReadChunk = 4095;  // one read returns at most 4094 characters

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Copies at most size - 1 characters of src into out (size bytes, cleared).
void storeText(char* out, int size, const char* src, size_t len) {
    std::memset(out, 0, static_cast<size_t>(size));
    // One byte is kept for the terminator: with size 5, a text of 7 characters is cut to 4.
    if (len > static_cast<size_t>(size - 1)) len = static_cast<size_t>(size - 1);
    if (len) std::memcpy(out, src, len);
}

}  // namespace

int StrTrimString(char* text) {
    if (!text) return 1;
    size_t len = std::strlen(text);
    size_t begin = 0;
    while (begin < len && isBlank(text[begin])) ++begin;
    size_t end = len;
    while (end > begin && isBlank(text[end - 1])) --end;
    // The ranges may overlap, hence memmove. For "  ab " begin is 2 and end is 4, so two
    // characters move to the front and three old ones are cleared.
    if (begin) std::memmove(text, text + begin, end - begin);
    // the vacated tail is cleared as well, so no old character stays behind
    std::memset(text + (end - begin), 0, len - (end - begin) + 1);
    return 1;
}

int _IsCommentLine(char* line) {
    if (!line) return 0;
    while (*line && isBlank(*line)) ++line;
    return *line == '#' ? 1 : 0;
}

void _FreeConfigProfile(_ConfigProfile* list) {
    for (_ConfigProfile* p = list; p; p = p->next) std::free(p->line);
    while (list) {
        _ConfigProfile* next = list->next;
        delete list;
        list = next;
    }
}

int _DecodeConfigProfile(_ConfigProfile** list, FILE* file) {
    if (!list || !file) return -1;
    _ConfigProfile* head = new (std::nothrow) _ConfigProfile{nullptr, nullptr};
    if (!head) return -1;
    *list = head;
    // The empty first node is already in the caller's hands, so after a failure the lines read so
    // far can still be freed. It also lets each line be appended without a special case for the
    // first.
    _ConfigProfile* tail = head;
    char buf[kReadChunk];
    while (std::fgets(buf, kReadChunk, file)) {
        size_t len = std::strlen(buf);
        _ConfigProfile* node = new (std::nothrow) _ConfigProfile{nullptr, nullptr};
        if (!node) return -1;
        node->line = static_cast<char*>(std::malloc(len + 1));
        if (!node->line) {
            delete node;
            return -1;
        }
        std::memcpy(node->line, buf, len + 1);
        tail->next = node;
        tail = node;
    }
    return 0;
}

int _FindConfigProfileSection(_ConfigProfile** found, _ConfigProfile* list, char* section) {
    if (found) *found = nullptr;
    if (!list) return -1;
    if (!found || !section) return 0;
    char wanted[1024];
    // snprintf returns the length it needed, so a result of 1024 or more means the text was cut
    // and must not be searched for.
    int n = std::snprintf(wanted, sizeof wanted, "[%s]", section);
    if (n < 0 || static_cast<size_t>(n) >= sizeof wanted) return 0;
    for (_ConfigProfile* p = list; p; p = p->next) {
        if (p->line && std::strstr(p->line, wanted) && !_IsCommentLine(p->line)) {
            *found = p;
            break;
        }
    }
    return 0;
}

int FileGetPrivateProfileString(char* section, char* key, char* def, char* out, int size, char* file) {
    if (!out || size < 1) return 0;
    std::memset(out, 0, static_cast<size_t>(size));
    if (!section || !key || !file) return 0;
    FILE* f = std::fopen(file, "r");
    if (!f) return 0;

    _ConfigProfile* list = nullptr;
    if (_DecodeConfigProfile(&list, f) != 0) {
        std::fclose(f);
        _FreeConfigProfile(list);
        return -2;
    }
    std::fclose(f);

    _ConfigProfile* sectionLine = nullptr;
    _FindConfigProfileSection(&sectionLine, list, section);

    const char* value = nullptr;
    size_t keyLen = std::strlen(key);
    for (_ConfigProfile* p = sectionLine ? sectionLine->next : nullptr; p; p = p->next) {
        char* line = p->line;
        if (!line) continue;
        bool comment = _IsCommentLine(line) != 0;
        // A "[" in a line that is no comment ends the section, so a key of a later section is not
        // taken for this one.
        if (std::strchr(line, '[')) {
            if (comment) continue;
            break;
        }
        char* eq = std::strchr(line, '=');
        // The strstr test only weeds out lines early; the exact comparison follows below.
        if (!eq || !std::strstr(line, key) || comment) continue;
        // the name before the first "=", without the blanks around it
        const char* b = line;
        const char* e = eq;
        while (b < e && isBlank(*b)) ++b;
        while (e > b && isBlank(e[-1])) --e;
        // The whole name has to match: key "Len" is contained in "MaxLen=5" but differs in length,
        // so that line is passed over.
        if (static_cast<size_t>(e - b) == keyLen && std::memcmp(b, key, keyLen) == 0) {
            value = eq + 1;
            break;
        }
    }

    int result = 0;
    if (value) {
        const char* lf = std::strchr(value, '\n');
        storeText(out, size, value, lf ? static_cast<size_t>(lf - value) : std::strlen(value));
        StrTrimString(out);
        // The default stands in only for a key that is present with a blank value. A missing key
        // or section leaves out empty and the result 0.
        if (out[0] == 0) {
            const char* d = def ? def : "";
            storeText(out, size, d, std::strlen(d));
        }
        result = static_cast<int>(std::strlen(out));
    }
    _FreeConfigProfile(list);
    return result;
}

int FileGetPrivateProfileInt(char* section, char* key, int, char* file) {
    char buf[1024];
    std::memset(buf, 0, sizeof buf);
    char empty[1] = {0};
    // The empty default makes a blank value read as 0.
    int n = FileGetPrivateProfileString(section, key, empty, buf, 1023, file);
    if (n < 0) return n;
    // atoi's reading, without its undefined overflow
    return static_cast<int>(std::strtol(buf, nullptr, 10));
}
