// The XML adapter's binding of the XML security library: loading by file
// name from a directory, the name table in name order, the forwarders, and
// closing. Stand-in libraries built from the export table record each call;
// one of them lacks QXTK_EBXML_GetKeyName. The real library's dynamic
// symbols are read with nm.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "AgentLogFiles.h"
#include "CXMLInterface.h"
#include "DebugViewWin32.h"
#include "StandInXMLLibrary.h"
#include "TestUtil.h"

namespace {

const char kLibraryFile[] = "libqxtkxml.so";
const char kMissingName[] = "QXTK_EBXML_GetKeyName";
// What a forwarder answers without its export.
const int kNotLoaded = CXMLInterface::kNotInitialised;

// The table's names in its own order.
std::vector<std::string> tableNames() {
    std::vector<std::string> v;
// Each row of the export table expands to one push_back of its name as text, so a row added to the
// table joins these tests without an edit here.
#define QXXML_NAME(ret, name, params, args) v.push_back(#name);
    QXXML_EXPORT_TABLE(QXXML_NAME)
#undef QXXML_NAME
    return v;
}

// A copy of a stand-in library as "<fresh directory>/libqxtkxml.so", so that
// each case loads an object of its own.
class LibraryCopy {
public:
    // The copy has a path and inode of its own, so the loader treats it as a new object whose
    // record starts at zero. Loading one shared file in several tests could hand back an object
    // already in the process, with its old call count.
    explicit LibraryCopy(const std::string& from) {
        qxtest::writeFile(dir.file(kLibraryFile), qxtest::readFile(from + "/" + kLibraryFile));
    }
    std::string directory() const { return dir.path(); }
    std::string file() const { return dir.file(kLibraryFile); }
    qxtest::TempDir dir;
};

// The recorder of a loaded stand-in, reached through the adapter's handle.
struct Recorder {
    explicit Recorder(void* handle) {
        last = reinterpret_cast<const QXXMLStandInCall* (*)()>(dlsym(handle, "QXXMLStandIn_Last"));
        clear = reinterpret_cast<void (*)()>(dlsym(handle, "QXXMLStandIn_Clear"));
    }
    bool ok() const { return last && clear; }
    const QXXMLStandInCall* (*last)();
    void (*clear)();
};

// Distinct argument values for a forwarder's parameters: pointers that are
// never followed, numbers that differ per place.
template <typename T>
T argumentValue(size_t place) {
    // Place 0 gives the pointer 0x5a008 or the number 1000, place 1 gives 0x5a108 or 1007. Two
    // swapped arguments therefore show up as a difference.
    if constexpr (std::is_pointer<T>::value)
        return reinterpret_cast<T>(static_cast<uintptr_t>(0x5a000 + 0x100 * place + 8));
    else
        return static_cast<T>(1000 + 7 * place);
}

template <typename T>
intptr_t recorded(T v) {
    if constexpr (std::is_pointer<T>::value)
        return reinterpret_cast<intptr_t>(v);
    else
        return static_cast<intptr_t>(v);
}

// Calls one forwarder with made-up arguments; returns its result and the
// argument values as the stand-in would record them.
template <typename... P, size_t... I>
int callWith(CXMLInterface& xml, int (CXMLInterface::*f)(P...), std::vector<intptr_t>* sent,
             std::index_sequence<I...>) {
    std::tuple<P...> values(argumentValue<P>(I)...);
    *sent = {recorded(std::get<I>(values))...};
    return (xml.*f)(std::get<I>(values)...);
}

// Deduces the parameter types from the member pointer and numbers them: three parameters give the
// places 0, 1 and 2.
template <typename... P>
int callForwarder(CXMLInterface& xml, int (CXMLInterface::*f)(P...), std::vector<intptr_t>* sent) {
    return callWith(xml, f, sent, std::index_sequence_for<P...>{});
}

struct ForwarderCall {
    std::string name;
    int result;
    std::vector<intptr_t> sent;
};

// Each forwarder of the table, called once; run(call) sees each call right
// after it was made.
template <typename F>
void forEachForwarder(CXMLInterface& xml, F each) {
#define QXXML_CALL(ret, fn, params, args)                                    \
    {                                                                        \
        ForwarderCall c;                                                     \
        c.name = #fn;                                                        \
        c.result = callForwarder(xml, &CXMLInterface::fn, &c.sent);          \
        each(c);                                                             \
    }
    QXXML_EXPORT_TABLE(QXXML_CALL)
#undef QXXML_CALL
}

class XMLBinding : public ::testing::Test {
protected:
    // init_function enters the names with null addresses, and load_dll fills in the addresses
    // later. Each test gets a new fixture, so it starts with a filled name table and no library.
    void SetUp() override { xml.init_function(); }
    CXMLInterface xml;
};

// A name listed twice in the table would make the set smaller than the vector, and would also
// leave the map short of entries.
TEST_F(XMLBinding, TableHasEveryNameOnce) {
    std::vector<std::string> names = tableNames();
    EXPECT_EQ(names.size(), static_cast<size_t>(QXXML_EXPORT_COUNT));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    ASSERT_EQ(xml.m_mapFunction.size(), names.size());
    for (const auto& entry : xml.m_mapFunction) EXPECT_EQ(entry.second, nullptr) << entry.first;
}

// Compares what went into each forwarder with what came out at the export, using the generated
// arguments.
TEST_F(XMLBinding, FullLibraryForwardsArgumentsUnchanged) {
    LibraryCopy lib(QX_XML_STANDIN_FULL_DIR);
    ASSERT_EQ(xml.load_dll(lib.directory().c_str()), 0);
    ASSERT_NE(xml.m_dll_handle, nullptr);
    for (const auto& entry : xml.m_mapFunction) EXPECT_NE(entry.second, nullptr) << entry.first;
    Recorder rec(xml.m_dll_handle);
    ASSERT_TRUE(rec.ok());
    int calls = 0;
    forEachForwarder(xml, [&](const ForwarderCall& c) {
        const QXXMLStandInCall* last = rec.last();
        ++calls;
        // The record is not cleared in this test, so its count must climb 1, 2, 3 in step with the
        // loop. A forwarder that called the library twice, or not at all, would break the match.
        EXPECT_EQ(last->calls, calls) << c.name;
        EXPECT_STREQ(last->name, c.name.c_str());
        std::vector<intptr_t> got(last->argv, last->argv + last->argc);
        EXPECT_EQ(got, c.sent) << c.name;
        // The export's result, or 0 for the one that returns nothing.
        EXPECT_EQ(c.result, c.name == "QXTK_XMLAPI_Free" ? 0 : kStandInResult) << c.name;
    });
    // Shows that the loop reached every row, since a loop that ran over nothing would pass the
    // checks inside it.
    EXPECT_EQ(calls, QXXML_EXPORT_COUNT);
    EXPECT_EQ(xml.close_dll(), 0);
    EXPECT_EQ(xml.m_dll_handle, nullptr);
}

// Here the expected arguments are written out by hand, for chosen signatures and edge values: a
// null pointer, a length of 0 and a length of -1 must all arrive as given.
TEST_F(XMLBinding, PointerAndLengthReachTheExportAsGiven) {
    LibraryCopy lib(QX_XML_STANDIN_FULL_DIR);
    ASSERT_EQ(xml.load_dll(lib.directory().c_str()), 0);
    Recorder rec(xml.m_dll_handle);
    ASSERT_TRUE(rec.ok());
    // A document with an embedded zero byte: the length, not the text, counts.
    char doc[] = "<a>\0<b/></a>";
    void* handle = &doc;
    // Both arrays hold a zero byte. Measured as text, cert would have length 1 instead of 3, and
    // key 1 instead of 2.
    unsigned char cert[3] = {0x30, 0x00, 0x01};
    unsigned char key[2] = {0x02, 0x00};
    struct Case {
        const char* name;
        std::function<int()> call;
        std::vector<intptr_t> want;
    } cases[] = {
        {"QXTK_XMLDSIG_SetXMLDocument", [&] { return xml.QXTK_XMLDSIG_SetXMLDocument(handle, doc, 12); },
         {reinterpret_cast<intptr_t>(handle), reinterpret_cast<intptr_t>(doc), 12}},
        {"QXTK_XMLDSIG_SetSigner", [&] { return xml.QXTK_XMLDSIG_SetSigner(handle, cert, 3, key, 2); },
         {reinterpret_cast<intptr_t>(handle), reinterpret_cast<intptr_t>(cert), 3, reinterpret_cast<intptr_t>(key), 2}},
        {"QXTK_XMLENC_EncryptKeyWrapKey", [&] { return xml.QXTK_XMLENC_EncryptKeyWrapKey(handle, cert, 0, -1); },
         {reinterpret_cast<intptr_t>(handle), reinterpret_cast<intptr_t>(cert), 0, -1}},
        {"QXTK_XMLDSIG_SignatureMethod", [&] { return xml.QXTK_XMLDSIG_SignatureMethod(handle, 3, 4); },
         {reinterpret_cast<intptr_t>(handle), 3, 4}},
        {"QXTK_XMLDSIG_createReference",
         [&] { return xml.QXTK_XMLDSIG_createReference(handle, nullptr, 1, 0, doc); },
         {reinterpret_cast<intptr_t>(handle), 0, 1, 0, reinterpret_cast<intptr_t>(doc)}},
        {"QXTK_XMLAPI_GetErrInfo", [&] { return xml.QXTK_XMLAPI_GetErrInfo(handle, 2096, doc); },
         {reinterpret_cast<intptr_t>(handle), 2096, reinterpret_cast<intptr_t>(doc)}},
        {"QXTK_XMLAPI_init", [&] { return xml.QXTK_XMLAPI_init(&handle); },
         {reinterpret_cast<intptr_t>(&handle)}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the record so that the name and arguments compared below can come only from this
        // case.
        rec.clear();
        EXPECT_EQ(c.call(), kStandInResult);
        const QXXMLStandInCall* last = rec.last();
        EXPECT_STREQ(last->name, c.name);
        EXPECT_EQ(std::vector<intptr_t>(last->argv, last->argv + last->argc), c.want);
    }
    EXPECT_EQ(xml.close_dll(), 0);
}

TEST_F(XMLBinding, MissingExportDisablesItAndLaterNames) {
    LibraryCopy lib(QX_XML_STANDIN_PARTIAL_DIR);
    // The result 2 reports an export that was not found. The handle is kept all the same, so the
    // caller still has to close the library.
    ASSERT_EQ(xml.load_dll(lib.directory().c_str()), 2);
    ASSERT_NE(xml.m_dll_handle, nullptr) << "the library stays loaded";
    Recorder rec(xml.m_dll_handle);
    ASSERT_TRUE(rec.ok());
    int resolved = 0;
    forEachForwarder(xml, [&](const ForwarderCall& c) {
        // Names are resolved in name order up to the first that fails.
        bool before = c.name < std::string(kMissingName);
        // The comparison is strict, so the missing name itself counts as unresolved.
        // QXTK_XMLDSIG_sign sorts after it, X following E, and is unresolved too.
        EXPECT_EQ(xml.get_function(c.name.c_str()) != nullptr, before) << c.name;
        const QXXMLStandInCall* last = rec.last();
        if (before) {
            ++resolved;
            EXPECT_STREQ(last->name, c.name.c_str());
            EXPECT_EQ(c.result, c.name == "QXTK_XMLAPI_Free" ? 0 : kStandInResult) << c.name;
        } else {
            EXPECT_EQ(c.result, kNotLoaded) << c.name;
        }
        // Clears the record so that the name checked for the next forwarder cannot be left over
        // from this one.
        rec.clear();
    });
    EXPECT_GT(resolved, 0);
    EXPECT_EQ(rec.last()->calls, 0) << "no forwarder from the missing name on called the library";
    // The library exports the later names: only the binding's order keeps
    // them unresolved.
    EXPECT_NE(dlsym(xml.m_dll_handle, "QXTK_XMLDSIG_sign"), nullptr);
    EXPECT_EQ(dlsym(xml.m_dll_handle, kMissingName), nullptr);
    EXPECT_EQ(xml.close_dll(), 0);
}

// The made-up pointers do no harm here, because a forwarder whose name has no address returns
// before it uses them.
TEST_F(XMLBinding, ForwardersWithoutLibraryCallNothing) {
    int calls = 0;
    forEachForwarder(xml, [&](const ForwarderCall& c) {
        ++calls;
        EXPECT_EQ(c.result, kNotLoaded) << c.name;
    });
    EXPECT_EQ(calls, QXXML_EXPORT_COUNT);
    // Nor before the table is filled, nor for a name the table lacks.
    CXMLInterface bare;
    EXPECT_EQ(bare.QXTK_XMLDSIG_sign(nullptr), kNotLoaded);
    EXPECT_EQ(xml.get_function("QXTK_XMLDSIG_Unknown"), nullptr);
    EXPECT_EQ(xml.get_function(nullptr), nullptr);
}

// The name is erased after a successful load, so the library is open and exports it. The result
// shows that a forwarder looks its name up in the map at the time of the call.
TEST_F(XMLBinding, NameLeftOutOfTheMapIsNotCalled) {
    LibraryCopy lib(QX_XML_STANDIN_FULL_DIR);
    ASSERT_EQ(xml.load_dll(lib.directory().c_str()), 0);
    Recorder rec(xml.m_dll_handle);
    ASSERT_TRUE(rec.ok());
    rec.clear();
    xml.m_mapFunction.erase("QXTK_XMLDSIG_sign");
    EXPECT_EQ(xml.QXTK_XMLDSIG_sign(nullptr), kNotLoaded);
    EXPECT_EQ(rec.last()->calls, 0);
    EXPECT_EQ(xml.close_dll(), 0);
}

// Tells apart the two results of a failed load: 1004 for a null directory and 1 for a library that
// could not be opened. Either way the handle and all table entries stay null.
TEST_F(XMLBinding, LoadFailures) {
    qxtest::TempDir empty;
    LibraryCopy lib(QX_XML_STANDIN_FULL_DIR);
    // A directory that makes the path longer than 1023 characters, whose first
    // 1023 characters name the stand-in: a cut path would load it.
    std::string cut = lib.directory();
    while ((cut.size() + 1 + strlen(kLibraryFile)) % 2 != 1023 % 2) cut += "/";
    while (cut.size() + 1 + strlen(kLibraryFile) < 1023) cut += "/.";
    // The file name has 13 characters, so with its slash the folder part must reach 1009. A
    // directory of 16 characters gets one slash to make the length odd, then 496 times "/.", which
    // leaves the folder it names unchanged.
    cut += "/";
    cut += kLibraryFile;
    ASSERT_EQ(cut.size(), 1023u);
    // Without this check the too_long case would also pass if the padded path named nothing at
    // all.
    ASSERT_NE(qxtest::readFile(cut).size(), 0u) << "the cut path names the stand-in";
    const std::string tooLong = cut + "/sub";
    const std::string missing = empty.path() + "/no-such-folder";
    struct {
        const char* name;
        const char* directory;
        int want;
    } cases[] = {
        {"null", nullptr, 1004},
        {"empty_folder", empty.path().c_str(), 1},
        {"no_folder", missing.c_str(), 1},
        {"too_long", tooLong.c_str(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CXMLInterface x;
        x.init_function();
        EXPECT_EQ(x.load_dll(c.directory), c.want);
        EXPECT_EQ(x.m_dll_handle, nullptr);
        for (const auto& entry : x.m_mapFunction) EXPECT_EQ(entry.second, nullptr) << entry.first;
    }
    // Not opened: the stand-in's copy was never loaded.
    EXPECT_EQ(dlopen(lib.file().c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST_F(XMLBinding, SecondLoadAndCloseWithoutLibraryAreLogged) {
    qxtest::TempDir logDir;
    // The file must be in place before SetCurrentPath, which takes the log level from it; the
    // check for 7 below confirms that.
    qxtest::writeFile(logDir.file("_ZO4VA_LOG_"), std::string("[ZO4VA]\nLOG_LEVEL=7\nLOG_PATH=") + logDir.path() + "/\n");
    CDebugViewWin32* log = CDebugViewWin32::Instance();
    std::vector<char> path(logDir.path().begin(), logDir.path().end());
    path.push_back(0);
    log->SetCurrentPath(path.data());
    ASSERT_EQ(log->m_nLogLevel, 7);

    LibraryCopy lib(QX_XML_STANDIN_FULL_DIR);
    ASSERT_EQ(xml.load_dll(lib.directory().c_str()), 0);
    void* first = xml.m_dll_handle;
    EXPECT_EQ(xml.load_dll(lib.directory().c_str()), 1000);
    EXPECT_EQ(xml.m_dll_handle, first);
    // A library is loaded at this point, yet the answer is 1004 and not 1000, so the directory is
    // checked before the handle.
    EXPECT_EQ(xml.load_dll(nullptr), 1004) << "no directory comes first";
    EXPECT_EQ(xml.close_dll(), 0);
    // The first close reset the handle, so a second one finds nothing to close and answers 1001.
    EXPECT_EQ(xml.close_dll(), 1001);
    EXPECT_EQ(xml.m_dll_handle, nullptr);

    std::string logs = readAgentLogs(logDir.path());
    EXPECT_NE(logs.find("[ERROR]"), std::string::npos);
    EXPECT_NE(logs.find("m_dll_handle ERR_ALREADY_INITIALIZED"), std::string::npos) << logs;
    EXPECT_NE(logs.find("m_dll_handle ERR_API_NOT_INITIALIZED"), std::string::npos) << logs;
    // Switch the process-wide logger off again for the later cases.
    remove(logDir.file("_ZO4VA_LOG_").c_str());
    // Works only after the removal above: with the file still there, the same path would bring
    // back level 7.
    log->SetCurrentPath(path.data());
}

// Whoever loads the library must call close_dll, because destroying the adapter does not unload
// it.
TEST_F(XMLBinding, DestructorLeavesTheLibraryLoaded) {
    LibraryCopy lib(QX_XML_STANDIN_FULL_DIR);
    {
        CXMLInterface x;
        x.init_function();
        ASSERT_EQ(x.load_dll(lib.directory().c_str()), 0);
    }
    void* still = dlopen(lib.file().c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    // Gives back only the reference taken by the dlopen above. The one from load_dll remains, so
    // this copy stays in the process.
    if (still) dlclose(still);
}

TEST_F(XMLBinding, RealLibraryExportsEveryName) {
    std::string out;
    ASSERT_EQ(qxtest::runCommand("nm -D --defined-only " + qxtest::shq(QX_QXTKXML_SO), &out), 0);
    std::set<std::string> defined;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string addr, type, name;
        // A line of nm reads as address, type and name, and T or t marks code. A version suffix is
        // cut off, so "name@@V1" counts as "name"; a line with fewer fields is skipped.
        if (f >> addr >> type >> name && (type == "T" || type == "t")) defined.insert(name.substr(0, name.find('@')));
    }
    for (const std::string& name : tableNames()) EXPECT_EQ(defined.count(name), 1u) << name;
    // And the adapter binds all of them.
    std::string file = QX_QXTKXML_SO;
    // load_dll takes a directory and adds the file name itself, so the last part of the path is
    // removed first.
    ASSERT_EQ(xml.load_dll(file.substr(0, file.rfind('/')).c_str()), 0);
    for (const auto& entry : xml.m_mapFunction) EXPECT_NE(entry.second, nullptr) << entry.first;
    EXPECT_EQ(xml.close_dll(), 0);
}

// The return value is the full length of the source, even when the copy is cut: "abcdef" with size
// 4 stores "abc" and returns 6. A result of size or more therefore tells the caller that text was
// lost.
TEST(XMLBindingText, StrlcpyTable) {
    struct {
        const char* name;
        const char* src;
        size_t size;
        const char* want;
        size_t wantReturn;
    } cases[] = {
        {"fits", "abc", 7, "abc", 3},
        {"exact", "abc", 4, "abc", 3},
        {"cut", "abcdef", 4, "abc", 6},
        {"one", "abc", 1, "", 3},
        {"empty", "", 4, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The largest size in the table is 7, so dst[c.size] stays inside these 8 bytes.
        char dst[8];
        memset(dst, 'x', sizeof dst);
        EXPECT_EQ(CXMLInterface::util_strlcpy(dst, c.src, c.size), c.wantReturn);
        EXPECT_STREQ(dst, c.want);
        EXPECT_EQ(dst[c.size], 'x') << "nothing written past size";
    }
    char untouched[2] = {'q', 0};
    // With size 0 there is no room even for the terminator, so the buffer must stay as it was.
    EXPECT_EQ(CXMLInterface::util_strlcpy(untouched, "abc", 0), 3u);
    EXPECT_EQ(untouched[0], 'q');
}

// A run of slashes becomes one backslash, and a slash right after a backslash is dropped. The text
// never grows, so it can be changed in place.
TEST(XMLBindingText, SlashesTable) {
    struct {
        const char* name;
        const char* in;
        const char* want;
    } cases[] = {
        {"plain", "abc", "abc"},
        {"one", "a/b", "a\\b"},
        {"repeated", "a//b///c", "a\\b\\c"},
        {"mixed", "a\\/b", "a\\b"},
        {"leading", "//a", "\\a"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The function writes into its argument, so it gets a writable copy; the + 1 takes the
        // terminator along.
        std::vector<char> text(c.in, c.in + strlen(c.in) + 1);
        CXMLInterface::util_change_slashes_to_backslashes(text.data());
        EXPECT_STREQ(text.data(), c.want);
    }
    // Passes if it returns at all: null must be accepted.
    CXMLInterface::util_change_slashes_to_backslashes(nullptr);
}

}  // namespace
