// The XML adapter's cost: XBSP_MakeXMLDSIG of a 100 KB document through the
// adapter (the library loaded once by name, a fixed selection standing for
// the dialog's) beside the same library calls made directly through the
// library's own entry points. The difference is the adapter's part: its
// checks, the name lookups of its forwarders, the copies of the document and
// the wiping. After the run it prints that overhead in microseconds.
//
// One handle stays open through both, so that neither pays the parser's
// process-wide start per command.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "CXMLInterface.h"
#include "DebugViewWin32.h"
#include "SelectCertRecords.h"

namespace {

// A missing file gives an empty string, which fixedSelection() turns into a failure.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string& signerCert() {
    static const std::string s = fileBytes(std::string(QX_SOURCE_DIR) + "/xmlsecurity/tests/data/dsig/signer.der");
    return s;
}
const std::string& signerKey() {
    static const std::string s = fileBytes(std::string(QX_SOURCE_DIR) + "/xmlsecurity/tests/data/dsig/signer.key.der");
    return s;
}

// The size is tested before each record, so the text passes 102,400 bytes by at most one record
// plus the closing tag. Record 2, for example, has the id r2 and the value 2 * 7919 = 15838. The
// content is the same on every run, which keeps timings comparable.
const std::string& document() {
    static const std::string doc = [] {
        std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<records xmlns=\"urn:bench\">\n";
        for (int i = 0; d.size() < 100 * 1024; ++i)
            d += "  <record id=\"r" + std::to_string(i) + "\"><name>name " + std::to_string(i) + "</name><value>" +
                 std::to_string(i * 7919) + "</value></record>\n";
        return d + "</records>\n";
    }();
    return doc;
}

// Stands in for the dialog and ignores all its inputs. Both sizes are checked against the fixed
// buffers before the first copy, so on -1 nothing has been written to out. The lengths are stored
// beside the data because DER may contain zero bytes.
int fixedSelection(void*, bool, tagINITOPT*, tagLOADSELECTCERTOPTION*, void*, tagEXTRAOPTION*, tagSELCERTINFO* out) {
    const std::string& c = signerCert();
    const std::string& k = signerKey();
    if (c.empty() || k.empty() || c.size() > sizeof out->szSignCert || k.size() > sizeof out->szSignPriKey) return -1;
    memcpy(out->szSignCert, c.data(), c.size());
    out->nSignCertLen = static_cast<int>(c.size());
    memcpy(out->szSignPriKey, k.data(), k.size());
    out->nSignPriKeyLen = static_cast<int>(k.size());
    snprintf(out->szSubjectDN, sizeof out->szSubjectDN, "CN=XML signer");
    return 0;
}

// The adapter, ready to sign: library loaded, context open, pair selected.
struct Adapter {
    // The order matters: the library is loaded first, then the selection callback is set, and only
    // then do XBSP_Init and XBSP_GetUserDN run. The first failure ends the chain and leaves ready
    // false, and the benchmarks then skip with a message.
    Adapter() {
        static char dir[] = QX_XML_LIBRARY_DIR;
        CDebugViewWin32::Instance()->SetCurrentPath(dir);
        xml.init_function();
        loaded = xml.load_dll(dir) == 0;
        // Only the address is handed over; fixedSelection() ignores its first parameter.
        static int owner;
        xml.setKestrovanInterface(&owner, fixedSelection);
        CBinary out;
        ready = loaded && xml.XBSP_Init(out) == 0 && xml.XBSP_GetUserDN(out) == 0;
        if (ready) xml.QXTK_XMLAPI_init(&held);
    }
    // The body runs before xml is destroyed, so the handle can still be finished through it. held
    // is null if the adapter never became ready.
    ~Adapter() {
        if (held) xml.QXTK_XMLAPI_Finish(&held);
    }
    CXMLInterface xml;
    bool loaded = false;
    bool ready = false;
    void* held = nullptr;
};

// Constructed on the first call and shared by the three benchmarks.
Adapter& adapter() {
    static Adapter a;
    return a;
}

void ours_makexmldsig(benchmark::State& state) {
    Adapter& a = adapter();
    if (!a.ready) {
        state.SkipWithError("adapter not ready (library or signer missing)");
        return;
    }
    const std::string& doc = document();
    for (auto _ : state) {
        // Declared inside the loop so that constructing and destroying the buffers counts as
        // adapter time.
        CBinary in, out;
        // The const is cast away from the shared document, whose bytes must stay unchanged: later
        // iterations and the direct path sign the same text.
        in.set(const_cast<char*>(doc.data()), static_cast<int>(doc.size()));
        if (a.xml.XBSP_MakeXMLDSIG(in, out) != 0) {
            state.SkipWithError(out.toString());
            return;
        }
        benchmark::DoNotOptimize(out.m_nLength);
    }
    // Counts input bytes, not the larger signed output.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(ours_makexmldsig)->Name("ours/makexmldsig_100KB")->Unit(benchmark::kMicrosecond);

// The same steps on the library's entry points, resolved once.
struct Direct {
    explicit Direct(void* lib) {
// Takes the pointer type from the member itself and the symbol name from the macro argument, so
// each signature is written only in QXXML_EXPORT_TABLE.
#define QXXML_RESOLVE(name) name##_ = reinterpret_cast<decltype(name##_)>(dlsym(lib, #name));
        QXXML_RESOLVE(QXTK_XMLAPI_init)
        QXXML_RESOLVE(QXTK_XMLAPI_Finish)
        QXXML_RESOLVE(QXTK_XMLAPI_GetXMLDocument)
        QXXML_RESOLVE(QXTK_XMLDSIG_SetXMLDocument)
        QXXML_RESOLVE(QXTK_XMLDSIG_SetPrefix)
        QXXML_RESOLVE(QXTK_XMLDSIG_SignatureMethod)
        QXXML_RESOLVE(QXTK_XMLDSIG_createReference)
        QXXML_RESOLVE(QXTK_XMLDSIG_SetSigner)
        QXXML_RESOLVE(QXTK_XMLDSIG_sign)
#undef QXXML_RESOLVE
    }
    // Signs a copy of doc into out; the library's code.
    int sign(const std::string& doc, std::string* out) {
        // The copy is writable and made on each call, so it is part of the direct path's time.
        std::string in = doc;
        void* h = nullptr;
        char* signedDoc = nullptr;
        int len = 0;
        int rc = QXTK_XMLAPI_init_(&h);
        // From here each step runs only if those before it succeeded, so rc keeps the first
        // failure. The Finish call is outside this chain and runs either way.
        if (rc == 0) rc = QXTK_XMLDSIG_SetXMLDocument_(h, &in[0], static_cast<int>(in.size()));
        if (rc == 0) rc = QXTK_XMLDSIG_SetPrefix_(h, prefix);
        if (rc == 0) rc = QXTK_XMLDSIG_SignatureMethod_(h, 5, 2);
        if (rc == 0) rc = QXTK_XMLDSIG_createReference_(h, uri, 3, 2, xpath);
        if (rc == 0)
            rc = QXTK_XMLDSIG_SetSigner_(h, reinterpret_cast<unsigned char*>(&cert[0]), static_cast<int>(cert.size()),
                                         reinterpret_cast<unsigned char*>(&key[0]), static_cast<int>(key.size()));
        if (rc == 0) rc = QXTK_XMLDSIG_sign_(h);
        if (rc == 0) rc = QXTK_XMLAPI_GetXMLDocument_(h, &signedDoc, &len);
        // Copied out while the handle is still open.
        if (rc == 0 && signedDoc) out->assign(signedDoc, static_cast<size_t>(len));
        QXTK_XMLAPI_Finish_(&h);
        return rc;
    }
#define QXXML_POINTER(ret, name, params, args) ret(*name##_) params = nullptr;
    // Declares one null pointer per table entry, named after the function with a trailing
    // underscore. The constructor fills in the nine that sign() calls; a further call there needs
    // its own QXXML_RESOLVE line.
    QXXML_EXPORT_TABLE(QXXML_POINTER)
#undef QXXML_POINTER
    std::string cert = signerCert(), key = signerKey();
    char prefix[3] = "ds";
    char uri[1] = "";
    // The 35 characters and their terminator fit in 40. The expression leaves out everything
    // inside a ds:Signature element, so the signature does not cover itself. It spells the same ds
    // as prefix above, so change the two together.
    char xpath[40] = "not(ancestor-or-self::ds:Signature)";
};

void baseline_makexmldsig(benchmark::State& state) {
    Adapter& a = adapter();
    if (!a.ready) {
        state.SkipWithError("adapter not ready (library or signer missing)");
        return;
    }
    // Uses the handle the adapter loaded, so both paths run the same library code. The lookups
    // happen here, outside the timed loop.
    Direct direct(a.xml.m_dll_handle);
    const std::string& doc = document();
    for (auto _ : state) {
        std::string out;
        if (direct.sign(doc, &out) != 0) {
            state.SkipWithError("direct signing failed");
            return;
        }
        benchmark::DoNotOptimize(out.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(baseline_makexmldsig)->Name("baseline/makexmldsig_100KB")->Unit(benchmark::kMicrosecond);

// Both paths in each iteration, in alternating order, so that the machine's
// drift falls on both alike; "overhead_us" is the mean of adapter minus direct.
void paired_overhead(benchmark::State& state) {
    Adapter& a = adapter();
    if (!a.ready) {
        state.SkipWithError("adapter not ready (library or signer missing)");
        return;
    }
    Direct direct(a.xml.m_dll_handle);
    const std::string& doc = document();
    double total = 0;
    // Index 0 is the adapter and 1 the direct path, here and in took. The huge start value lets
    // the first measurement replace it.
    double fastest[2] = {1e300, 1e300};
    int64_t n = 0;
    for (auto _ : state) {
        double took[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            // With n = 0 the adapter goes first (0 + 0 is even) and the direct path second; with n
            // = 1 the order is reversed.
            const bool viaAdapter = ((n + k) % 2) == 0;
            auto t0 = std::chrono::steady_clock::now();
            int rc;
            if (viaAdapter) {
                CBinary in, out;
                in.set(const_cast<char*>(doc.data()), static_cast<int>(doc.size()));
                rc = a.xml.XBSP_MakeXMLDSIG(in, out);
            } else {
                std::string out;
                rc = direct.sign(doc, &out);
            }
            // Read after the branch's block has closed, so destroying its buffers, and any wiping
            // that involves, is included in the time.
            took[viaAdapter ? 0 : 1] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            if (rc != 0) {
                state.SkipWithError("signing failed");
                return;
            }
        }
        // With 900 µs through the adapter and 750 µs direct this adds 150; a disturbed direct run
        // can make it negative.
        total += took[0] - took[1];
        for (int k = 0; k < 2; ++k)
            if (took[k] < fastest[k]) fastest[k] = took[k];
        ++n;
    }
    // n is 0 if no iteration ran, which would otherwise divide by zero. The benchmark's own time
    // covers both signings together, so the overhead can be read only from these counters.
    state.counters["overhead_us"] = n ? total / static_cast<double>(n) : 0;
    // The fastest run of each path: the least disturbed by other load.
    state.counters["overhead_fastest_us"] = n ? fastest[0] - fastest[1] : 0;
}
BENCHMARK(paired_overhead)->Name("paired/makexmldsig_100KB_overhead")->Unit(benchmark::kMicrosecond);

// Remembers each benchmark's time per iteration (µs) for the overhead line:
// the median when the run is repeated, else the one run.
class OverheadReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // A skipped benchmark thus leaves no entry, and main prints no line for it.
            if (r.error_occurred) continue;
            // The bare registered name, without suffixes such as the repetition count, because
            // main looks the results up by exact name.
            const std::string name = r.run_name.function_name;
            auto c = r.counters.find("overhead_us");
            auto f = r.counters.find("overhead_fastest_us");
            // Only the paired benchmark sets these counters. Of the aggregates just the median is
            // taken; a mean or standard deviation would overwrite it.
            if (c != r.counters.end() && f != r.counters.end() &&
                (r.run_type != Run::RT_Aggregate || r.aggregate_name == "median")) {
                paired = c->second.value;
                pairedFastest = f->second.value;
            }
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") {
                    perIteration[name] = r.GetAdjustedRealTime();
                    // Once set, later single runs no longer replace the median. The lookup below
                    // creates a false entry for a name not seen before.
                    fromMedian[name] = true;
                }
            } else if (r.iterations > 0 && !fromMedian[name]) {
                perIteration[name] = r.GetAdjustedRealTime();
            }
        }
        // Passes the runs on, so the usual console table still appears.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perIteration;
    std::map<std::string, bool> fromMedian;
    double paired = 0;
    double pairedFastest = 0;
    // Asks the map because a value of 0 in paired could also be a real result.
    bool hasPaired() const { return perIteration.count("paired/makexmldsig_100KB_overhead") > 0; }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so anything left is a mistake and ends the
    // program before any work.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    OverheadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ours = reporter.perIteration.find("ours/makexmldsig_100KB");
    auto base = reporter.perIteration.find("baseline/makexmldsig_100KB");
    // Both entries are needed; a filter or a skipped benchmark may leave one out. These two were
    // timed one after the other, so drift of the machine enters their difference, unlike in the
    // paired figure below.
    if (ours != reporter.perIteration.end() && base != reporter.perIteration.end())
        fprintf(stderr, "XBSP_MakeXMLDSIG 100 KB: adapter %.1f us, library %.1f us, adapter overhead %.1f us\n",
                ours->second, base->second, ours->second - base->second);
    if (reporter.hasPaired())
        fprintf(stderr,
                "XBSP_MakeXMLDSIG 100 KB: adapter overhead, paired runs: mean %.1f us, fastest runs %.1f us "
                "(goal < 200 us)\n",
                reporter.paired, reporter.pairedFastest);
    benchmark::Shutdown();
    return 0;
}
