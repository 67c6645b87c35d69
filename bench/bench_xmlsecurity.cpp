// The XML security library: a handle's life after the first (the libraries
// stay initialised), and parse plus serialise of a 1 MiB and a 10 MiB
// document beside libxml2's xmlReadMemory plus xmlDocDumpMemory on the same
// bytes; then each half alone, to show where the time goes. (No 100 MiB
// step: a parsed document holds many times its text in memory.) Each sized
// row warms up untimed first, so neither side is timed faulting in fresh pages.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <string>

#include "QXXML_Exports.h"
#include "QXXML_XMLSecurity.h"

namespace {

// Measures parsing and serialising on generated documents, first together and then each alone, for
// the library and for libxml2. The library's rows reach the object behind the handle and run
// loadDocument and storeResult inside runOperation, whose return code signals failure; the libxml2
// rows make the matching calls directly. A table in registerSized pairs the functions and
// registers them for both sizes during static initialisation, before the generated main runs them.
std::string makeDocument(size_t mib) {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<records xmlns=\"urn:bench\" xmlns:k=\"urn:k\">\n";
    // At 10 MiB the counter stays well below 271,182, the first value at which i * 7919 would
    // overflow an int. A size somewhat above 40 MiB would reach it.
    for (int i = 0; d.size() < (mib << 20); ++i) {
            d += "  <record id=\"r" + std::to_string(i) + "\" k:kind=\"entry\">\n    <name>한글 이름 " +
                 std::to_string(i) + "</name>\n    <value>" + std::to_string(i * 7919) +
                 "</value>\n    <note>text &amp; more text <!-- c --></note>\n  </record>\n";
    }
    return d + "</records>\n";
}

// The first call builds both sizes, whichever is asked for. Any value other than 10 gets the 1 MiB
// text, so a new size needs its own static here as well as an entry in registerSized.
const std::string& document(size_t mib) {
    static const std::string one = makeDocument(1);
    static const std::string ten = makeDocument(10);
    return mib == 10 ? ten : one;
}

void ours_init_finish(benchmark::State& state) {
    // Held open across the loop so that the inner pairs time a further handle, not the setup and
    // teardown of the libraries.
    void* first = nullptr;
    QXTK_XMLAPI_init(&first);
    for (auto _ : state) {
        void* h = nullptr;
        QXTK_XMLAPI_init(&h);
        QXTK_XMLAPI_Finish(&h);
    }
    QXTK_XMLAPI_Finish(&first);
}
BENCHMARK(ours_init_finish)->Name("ours/handle_init_finish")->Unit(benchmark::kMicrosecond);

void ours_parse_serialise(benchmark::State& state, size_t mib) {
    const std::string& d = document(mib);
    void* h = nullptr;
    QXTK_XMLAPI_init(&h);
    // A cast from void* is unchecked: it relies on the handle pointing to exactly this type.
    auto* x = static_cast<QXXML_XMLSecurity*>(h);
    for (auto _ : state) {
        // One handle serves all iterations, so each round loads its document over the one from the
        // round before.
        const int rc = x->runOperation("XMLDSIG_sign", [&] {
            x->loadDocument(d.data(), static_cast<int>(d.size()), 10105);
            x->storeResult(x->getDocument());
        });
        if (rc != 0) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(x->getXMLDocument());
    }
    QXTK_XMLAPI_Finish(&h);
    // Throughput is counted in bytes of input text, the same figure on both sides, which keeps the
    // rates comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}

void libxml2_parse_serialise(benchmark::State& state, size_t mib) {
    const std::string& d = document(mib);
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(d.data(), static_cast<int>(d.size()), "bench.xml", nullptr, XML_PARSE_NONET);
        if (!doc) state.SkipWithError("parse failed");
        xmlChar* out = nullptr;
        int len = 0;
        xmlDocDumpMemory(doc, &out, &len);
        benchmark::DoNotOptimize(out);
        // The caller owns the dumped text, and the tree as well. Both are released inside the
        // loop, so their cleanup is part of the time.
        xmlFree(out);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}

void ours_parse(benchmark::State& state, size_t mib) {
    const std::string& d = document(mib);
    void* h = nullptr;
    QXTK_XMLAPI_init(&h);
    auto* x = static_cast<QXXML_XMLSecurity*>(h);
    for (auto _ : state) {
        const int rc = x->runOperation("XMLDSIG_setXMLDocument",
                                       [&] { x->loadDocument(d.data(), static_cast<int>(d.size()), 10105); });
        if (rc != 0) state.SkipWithError("parse failed");
    }
    QXTK_XMLAPI_Finish(&h);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}

void libxml2_parse(benchmark::State& state, size_t mib) {
    const std::string& d = document(mib);
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(d.data(), static_cast<int>(d.size()), "bench.xml", nullptr, XML_PARSE_NONET);
        if (!doc) state.SkipWithError("parse failed");
        // Freeing the tree is timed together with the parse; without it every iteration would
        // leave a whole document in memory.
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}

void ours_serialise(benchmark::State& state, size_t mib) {
    const std::string& d = document(mib);
    void* h = nullptr;
    QXTK_XMLAPI_init(&h);
    auto* x = static_cast<QXXML_XMLSecurity*>(h);
    // Loaded once before the clock starts; the loop then serialises this same tree again and
    // again.
    if (x->runOperation("XMLDSIG_setXMLDocument",
                        [&] { x->loadDocument(d.data(), static_cast<int>(d.size()), 10105); }) != 0)
        state.SkipWithError("parse failed");
    for (auto _ : state) {
        if (x->runOperation("XMLDSIG_sign", [&] { x->storeResult(x->getDocument()); }) != 0)
            state.SkipWithError("serialise failed");
        benchmark::DoNotOptimize(x->getXMLDocument());
    }
    QXTK_XMLAPI_Finish(&h);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}

void libxml2_serialise(benchmark::State& state, size_t mib) {
    const std::string& d = document(mib);
    xmlDocPtr doc = xmlReadMemory(d.data(), static_cast<int>(d.size()), "bench.xml", nullptr, XML_PARSE_NONET);
    if (!doc) state.SkipWithError("parse failed");
    for (auto _ : state) {
        xmlChar* out = nullptr;
        int len = 0;
        xmlDocDumpMemory(doc, &out, &len);
        benchmark::DoNotOptimize(out);
        // Only the output text is freed per round. The tree is shared by all iterations and goes
        // after the loop.
        xmlFree(out);
    }
    xmlFreeDoc(doc);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}

void registerSized() {
    // Both functions of a row share one signature, so a single loop can register them. A new
    // operation needs only a new row here.
    const struct {
        const char* op;
        void (*ours)(benchmark::State&, size_t);
        void (*peer)(benchmark::State&, size_t);
    } rows[] = {{"parse_serialise_", ours_parse_serialise, libxml2_parse_serialise},
                {"parse_", ours_parse, libxml2_parse},
                {"serialise_", ours_serialise, libxml2_serialise}};
    for (size_t mib : {size_t(1), size_t(10)}) {
        for (const auto& r : rows) {
            // The common suffix marks the pair: "serialise_" with 10 gives ours/serialise_10MiB
            // and baseline/serialise_10MiB.
            const std::string op = r.op + std::to_string(mib) + "MiB";
            benchmark::RegisterBenchmark(("ours/" + op).c_str(), r.ours, mib)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MinWarmUpTime(0.5);
            benchmark::RegisterBenchmark(("baseline/" + op).c_str(), r.peer, mib)->Unit(benchmark::kMillisecond)->MinTime(1.0)->MinWarmUpTime(0.5);
        }
    }
}

// The comma expression exists for its side effect: it runs the registration while globals are
// initialised, so the rows are known before main starts. No document is built yet; that waits for
// the first row that asks for one.
const int kRegistered = (registerSized(), 0);

}  // namespace

BENCHMARK_MAIN();
