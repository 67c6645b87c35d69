// The XML security library: a handle's life after the first (the libraries
// stay initialised), and parse plus serialise of a 1 MB document beside
// libxml2's xmlReadMemory plus xmlDocDumpMemory on the same bytes; then each
// half alone, to show where the time goes.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <string>

#include "QXXML_Exports.h"
#include "QXXML_XMLSecurity.h"

namespace {

const std::string& document() {
    static const std::string doc = [] {
        std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<records xmlns=\"urn:bench\" xmlns:k=\"urn:k\">\n";
        for (int i = 0; d.size() < (1u << 20); ++i) {
            d += "  <record id=\"r" + std::to_string(i) + "\" k:kind=\"entry\">\n    <name>한글 이름 " +
                 std::to_string(i) + "</name>\n    <value>" + std::to_string(i * 7919) +
                 "</value>\n    <note>text &amp; more text <!-- c --></note>\n  </record>\n";
        }
        return d + "</records>\n";
    }();
    return doc;
}

void ours_init_finish(benchmark::State& state) {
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

void ours_parse_serialise(benchmark::State& state) {
    const std::string& d = document();
    void* h = nullptr;
    QXTK_XMLAPI_init(&h);
    auto* x = static_cast<QXXML_XMLSecurity*>(h);
    for (auto _ : state) {
        const int rc = x->runOperation("XMLDSIG_sign", [&] {
            x->loadDocument(d.data(), static_cast<int>(d.size()), 10105);
            x->storeResult(x->getDocument());
        });
        if (rc != 0) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(x->getXMLDocument());
    }
    QXTK_XMLAPI_Finish(&h);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
BENCHMARK(ours_parse_serialise)->Name("ours/parse_serialise_1MB")->Unit(benchmark::kMillisecond);

void libxml2_parse_serialise(benchmark::State& state) {
    const std::string& d = document();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(d.data(), static_cast<int>(d.size()), "bench.xml", nullptr, XML_PARSE_NONET);
        if (!doc) state.SkipWithError("parse failed");
        xmlChar* out = nullptr;
        int len = 0;
        xmlDocDumpMemory(doc, &out, &len);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
BENCHMARK(libxml2_parse_serialise)->Name("baseline/parse_serialise_1MB")->Unit(benchmark::kMillisecond);

void ours_parse(benchmark::State& state) {
    const std::string& d = document();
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
BENCHMARK(ours_parse)->Name("ours/parse_1MB")->Unit(benchmark::kMillisecond);

void libxml2_parse(benchmark::State& state) {
    const std::string& d = document();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(d.data(), static_cast<int>(d.size()), "bench.xml", nullptr, XML_PARSE_NONET);
        if (!doc) state.SkipWithError("parse failed");
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
BENCHMARK(libxml2_parse)->Name("baseline/parse_1MB")->Unit(benchmark::kMillisecond);

void ours_serialise(benchmark::State& state) {
    const std::string& d = document();
    void* h = nullptr;
    QXTK_XMLAPI_init(&h);
    auto* x = static_cast<QXXML_XMLSecurity*>(h);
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
BENCHMARK(ours_serialise)->Name("ours/serialise_1MB")->Unit(benchmark::kMillisecond);

void libxml2_serialise(benchmark::State& state) {
    const std::string& d = document();
    xmlDocPtr doc = xmlReadMemory(d.data(), static_cast<int>(d.size()), "bench.xml", nullptr, XML_PARSE_NONET);
    if (!doc) state.SkipWithError("parse failed");
    for (auto _ : state) {
        xmlChar* out = nullptr;
        int len = 0;
        xmlDocDumpMemory(doc, &out, &len);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
    }
    xmlFreeDoc(doc);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
BENCHMARK(libxml2_serialise)->Name("baseline/serialise_1MB")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
