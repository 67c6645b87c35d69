// XML Signature over a 1 MB document with one RSA-2048 key: signing and
// verifying in-process (parse, sign or verify, serialise) beside libxmlsec1's
// xmlSecDSigCtxSign / xmlSecDSigCtxVerify on the same document, key and
// transforms. Two settings: the agent's (Canonical XML with comments and the
// XPath that leaves out Signatures), and exclusive c14n with the
// enveloped-signature transform (our signing has no enveloped-signature
// transform to offer: it signs exclusive c14n with the XPath). The xmlsec1
// command itself is a reference line ("reference/...", not paired). After
// the table each pair's ratio is printed: the baseline's CPU time over ours.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <iterator>
#include <string>
#include <vector>

#include "QXXML_Exports.h"
#include "QXXML_XMLDSIG_Exports.h"
#include "QXXML_XMLSecurity.h"

namespace {

// Times whole signing and verifying operations along two paths that start from one generated
// document and the same test key. One path drives a library handle from init to Finish; the other
// builds a Signature template in a libxml2 tree and lets libxmlsec1 fill or check it. The
// benchmark functions loop over these helpers, which report failure as an empty string or false.
// The "side/what" row names tie the two halves of a pair together, and the reporter uses them to
// collect CPU times and print ratios once all rows have run.
const std::string kDir = std::string(QX_SOURCE_DIR) + "/xmlsecurity/tests/data/dsig/";
// An array rather than a pointer, so that sizeof counts the terminating zero when oursSign makes
// its writable copy.
const char kXPath[] = "not(ancestor-or-self::ds:Signature)";

// A file that cannot be opened raises no error here: the result is simply an empty vector.
std::vector<unsigned char> readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Built on the first call and shared from then on. The size is tested before each record is added,
// so the text ends slightly above 1,048,576 bytes. Record 2, for example, carries the value 15838
// (2 * 7919).
const std::string& document() {
    static const std::string doc = [] {
        std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<records xmlns=\"urn:bench\" xmlns:k=\"urn:k\">\n";
        for (int i = 0; d.size() < (1u << 20); ++i) {
            d += "  <record id=\"r" + std::to_string(i) + "\" k:kind=\"entry\">\n    <name>이름 " + std::to_string(i) +
                 "</name>\n    <value>" + std::to_string(i * 7919) + "</value>\n    <note>text &amp; more</note>\n"
                 "  </record>\n";
        }
        return d + "</records>\n";
    }();
    return doc;
}

// ---- ours ----

std::string oursSign(int c14n) {
    void* h = nullptr;
    QXTK_XMLAPI_init(&h);
    // Static, so the certificate and key files are read on the first call only and later
    // iterations time no file access.
    static std::vector<unsigned char> cert = readAll(kDir + "signer.der");
    static std::vector<unsigned char> key = readAll(kDir + "signer.key.der");
    // The API takes a non-const pointer, so each call hands over its own copy and the shared
    // document stays untouched.
    std::string d = document();
    int rc = QXTK_XMLDSIG_SetXMLDocument(h, &d[0], static_cast<int>(d.size()));
    char ds[] = "ds";
    // From here on each step runs only if all before it returned 0. The first error code is kept,
    // and control still reaches Finish, so the handle is released on failure too.
    if (rc == 0) rc = QXTK_XMLDSIG_SetPrefix(h, ds);
    // The same c14n code goes to the signature method here and to the reference below: 2 in the
    // agent rows, 3 in the exclusive ones.
    if (rc == 0) rc = QXTK_XMLDSIG_SignatureMethod(h, 5, c14n);
    char empty[] = "";
    char xpath[sizeof(kXPath)];
    std::copy(kXPath, kXPath + sizeof(kXPath), xpath);
    if (rc == 0) rc = QXTK_XMLDSIG_createReference(h, empty, 3, c14n, xpath);
    if (rc == 0)
        rc = QXTK_XMLDSIG_SetSigner(h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                    static_cast<int>(key.size()));
    if (rc == 0) rc = QXTK_XMLDSIG_sign(h);
    std::string out;
    char* text = nullptr;
    int len = 0;
    QXTK_XMLAPI_GetXMLDocument(h, &text, &len);
    // Copied out before the handle is finished, so the returned string does not depend on it.
    // After any failed step the string stays empty, which ours_sign takes as the error.
    if (rc == 0 && text) out.assign(text, static_cast<size_t>(len));
    QXTK_XMLAPI_Finish(&h);
    return out;
}

bool oursVerify(const std::string& signedDoc) {
    void* h = nullptr;
    QXTK_XMLAPI_init(&h);
    std::string d = signedDoc;
    int rc = QXTK_XMLDSIG_SetSignXMLDocument(h, &d[0], static_cast<int>(d.size()));
    if (rc == 0) rc = QXTK_XMLDSIG_Verify(h);
    char* text = nullptr;
    int len = 0;
    // The text is fetched but not used: the verdict is rc alone. peerVerify likewise serialises
    // its document and drops the result.
    QXTK_XMLAPI_GetXMLDocument(h, &text, &len);
    QXTK_XMLAPI_Finish(&h);
    return rc == 0;
}

// ---- libxmlsec1 ----

struct XmlSec {
    xmlSecKeyPtr key = nullptr;
    XmlSec() {
        // Order matters: the XML parser first, then the xmlsec core, then the crypto library, and
        // only then can keys be loaded.
        xmlInitParser();
        xmlSecInit();
        xmlSecCryptoAppInit(nullptr);
        xmlSecCryptoInit();
        key = xmlSecCryptoAppKeyLoad((kDir + "signer.key.pem").c_str(), xmlSecKeyDataFormatPem, nullptr, nullptr,
                                     nullptr);
        // Attaches the certificate to the private key, which is where signing finds the content
        // for the X509Data that peerSign requests.
        xmlSecCryptoAppKeyCertLoad(key, (kDir + "signer.pem").c_str(), xmlSecKeyDataFormatPem);
    }
};

// The first call initialises the libraries and loads the key. There is no matching shutdown, so
// both stay until the process exits.
XmlSec& xmlsec() {
    static XmlSec x;
    return x;
}

// exclusive: exclusive c14n + enveloped-signature; else the agent's settings.
std::string peerSign(bool exclusive) {
    XmlSec& x = xmlsec();
    const std::string& d = document();
    xmlDocPtr doc = xmlReadMemory(d.data(), static_cast<int>(d.size()), "doc.xml", nullptr, 0);
    xmlSecTransformId c14n = exclusive ? xmlSecTransformExclC14NId : xmlSecTransformInclC14NWithCommentsId;
    xmlNodePtr sig = xmlSecTmplSignatureCreateNsPref(doc, c14n, xmlSecTransformRsaSha256Id, nullptr,
                                                     BAD_CAST "ds");
    // The Signature has to be in the tree before signing, because the transforms that leave it out
    // look for it there. The document owns it from here, so xmlFreeDoc releases it.
    xmlAddChild(xmlDocGetRootElement(doc), sig);
    xmlNodePtr ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha256Id, nullptr, BAD_CAST "", nullptr);
    if (exclusive) {
        // Transforms run in the order added. The enveloped-signature one removes nodes, so it must
        // precede the canonicalisation that turns the nodes into bytes.
        xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId);
        xmlSecTmplReferenceAddTransform(ref, xmlSecTransformExclC14NId);
    } else {
        // Here canonicalisation comes first and yields bytes, while XPath works on nodes, so
        // libxmlsec1 parses those bytes again in between. That second parse is part of the cost of
        // this setting.
        xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NWithCommentsId);
        xmlNodePtr t = xmlSecTmplReferenceAddTransform(ref, xmlSecTransformXPathId);
        // Prefix and namespace pairs, ended by a null pointer. Without this binding the ds: in the
        // expression would have no meaning.
        const xmlChar* ns[] = {BAD_CAST "ds", xmlSecDSigNs, nullptr};
        xmlSecTmplTransformAddXPath(t, BAD_CAST kXPath, ns);
    }
    xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
    xmlNodePtr x509 = xmlSecTmplKeyInfoAddX509Data(keyInfo);
    // Adds an empty certificate element, which signing fills from the certificate attached to the
    // key.
    xmlSecTmplX509DataAddCertificate(x509);
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    // The context destroys its signKey along with itself, so it gets a duplicate and the shared
    // key survives for the next call.
    ctx->signKey = xmlSecKeyDuplicate(x.key);
    std::string out;
    // Signing writes the digest, signature value and certificate into the template nodes, so
    // dumping the whole document afterwards gives the signed text.
    if (xmlSecDSigCtxSign(ctx, sig) == 0) {
        xmlChar* mem = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &mem, &size);
        out.assign(reinterpret_cast<char*>(mem), static_cast<size_t>(size));
        xmlFree(mem);
    }
    xmlSecDSigCtxDestroy(ctx);
    xmlFreeDoc(doc);
    return out;
}

bool peerVerify(const std::string& signedDoc) {
    XmlSec& x = xmlsec();
    xmlDocPtr doc = xmlReadMemory(signedDoc.data(), static_cast<int>(signedDoc.size()), "doc.xml", nullptr, 0);
    xmlNodePtr sig = xmlSecFindNode(xmlDocGetRootElement(doc), xmlSecNodeSignature, xmlSecDSigNs);
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    // With a key already set, libxmlsec1 does not look for one through KeyInfo.
    ctx->signKey = xmlSecKeyDuplicate(x.key);
    ctx->enabledReferenceUris = xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;
    // Both tests are needed: the call returns 0 whenever the processing ran through, even for a
    // signature that does not match, and only the status tells whether it was valid.
    const bool ok = xmlSecDSigCtxVerify(ctx, sig) == 0 && ctx->status == xmlSecDSigStatusSucceeded;
    // The content without the signature, as ours hands it out.
    xmlUnlinkNode(sig);
    // Once unlinked, the node is no longer reached by xmlFreeDoc and has to be freed by itself.
    xmlFreeNode(sig);
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &mem, &size);
    xmlFree(mem);
    xmlSecDSigCtxDestroy(ctx);
    xmlFreeDoc(doc);
    return ok;
}

void ours_sign(benchmark::State& state, int c14n) {
    // This handle stays open around the whole loop, so no init inside oursSign is the first one
    // and the one-time library setup stays out of the timing.
    void* first = nullptr;
    QXTK_XMLAPI_init(&first);
    for (auto _ : state) {
        if (oursSign(c14n).empty()) state.SkipWithError("signing failed");
    }
    QXTK_XMLAPI_Finish(&first);
}

void ours_verify(benchmark::State& state, bool exclusive) {
    void* first = nullptr;
    QXTK_XMLAPI_init(&first);
    // Signed once, outside the timed loop. The exclusive document comes from libxmlsec1 because it
    // uses the enveloped-signature transform; peer_verify makes the same choice, so both sides
    // check the same kind of signature.
    const std::string signedDoc = exclusive ? peerSign(true) : oursSign(2);
    for (auto _ : state) {
        if (!oursVerify(signedDoc)) state.SkipWithError("verification failed");
    }
    QXTK_XMLAPI_Finish(&first);
}

void peer_sign(benchmark::State& state, bool exclusive) {
    for (auto _ : state) {
        if (peerSign(exclusive).empty()) state.SkipWithError("signing failed");
    }
}

void peer_verify(benchmark::State& state, bool exclusive) {
    void* first = nullptr;
    QXTK_XMLAPI_init(&first);
    const std::string signedDoc = exclusive ? peerSign(true) : oursSign(2);
    // The handle was needed only while preparing the input and is closed before timing starts.
    QXTK_XMLAPI_Finish(&first);
    for (auto _ : state) {
        if (!peerVerify(signedDoc)) state.SkipWithError("verification failed");
    }
}

void cli_sign(benchmark::State& state) {
    const std::string tmpl = "/tmp/qx_bench_xmldsig_tmpl.xml";
    {
        // An already signed document serves as the template: its SignedInfo names the transforms,
        // and the command computes the values anew.
        std::string d = peerSign(false);
        std::ofstream(tmpl, std::ios::binary) << d;
    }
    const std::string cmd = "xmlsec1 --sign --privkey-pem " + kDir + "signer.key.pem," + kDir + "signer.pem " +
                            tmpl + " > /dev/null 2>&1";
    for (auto _ : state) {
        // The work happens in a child process, which the CPU column does not count. The wall-clock
        // time is the one to read, and it includes starting the shell and the program and loading
        // the key.
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("xmlsec1 failed");
    }
    std::remove(tmpl.c_str());
}

}  // namespace

BENCHMARK_CAPTURE(ours_sign, agent, 2)->Name("ours/xmldsig_sign_1MB_agent")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(peer_sign, agent, false)->Name("baseline/xmldsig_sign_1MB_agent")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(ours_verify, agent, false)->Name("ours/xmldsig_verify_1MB_agent")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(peer_verify, agent, false)
    ->Name("baseline/xmldsig_verify_1MB_agent")
    ->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(ours_sign, exclusive, 3)->Name("ours/xmldsig_sign_1MB_exclusive")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(peer_sign, exclusive, true)
    ->Name("baseline/xmldsig_sign_1MB_exclusive")
    ->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(ours_verify, exclusive, true)
    ->Name("ours/xmldsig_verify_1MB_exclusive")
    ->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(peer_verify, exclusive, true)
    ->Name("baseline/xmldsig_verify_1MB_exclusive")
    ->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(cli_sign)->Name("reference/xmlsec1_command_sign_1MB_agent")->Unit(benchmark::kMillisecond)->Iterations(1);
// Prints, after the table, each pair's ratio: the baseline's CPU time over
// ours (above 1: ours is faster).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const std::string name = r.benchmark_name();
            const size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            const std::string side = name.substr(0, slash);
            // Cuts out the part between the first two slashes, since the library appends settings
            // to the name. For "ours/xmldsig_sign_1MB_agent/min_time:1.000" the slashes are at 4
            // and 27, so 22 characters remain: "xmldsig_sign_1MB_agent". With no second slash,
            // substr stops at the end of the name.
            const std::string what = name.substr(slash + 1, name.find('/', slash + 1) - slash - 1);
            // The time is per iteration and in the row's own unit, so both rows of a pair must
            // keep the same Unit for the ratio to hold.
            if (side == "ours") m_ours[what] = r.GetAdjustedCPUTime();
            if (side == "baseline") m_baseline[what] = r.GetAdjustedCPUTime();
        }
    }
    void Finalize() override {
        for (const auto& o : m_ours) {
            const auto b = m_baseline.find(o.first);
            // A pair with one side filtered out or failed gets no line, and a zero time is never
            // divided by. With 10 ms for ours and 25 ms for the baseline the line reads 2.50x.
            if (b == m_baseline.end() || o.second <= 0) continue;
            std::printf("ratio %s: %.2fx (baseline CPU / ours CPU)\n", o.first.c_str(), b->second / o.second);
        }
        benchmark::ConsoleReporter::Finalize();
    }

private:
    std::map<std::string, double> m_ours;
    std::map<std::string, double> m_baseline;
};

int main(int argc, char** argv) {
    // Both sides allocate megabytes per operation; without these every
    // iteration maps and faults in fresh pages, and the figures follow the
    // order of the runs more than the code.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // Removes the benchmark flags it knows from argv; whatever is left is reported as unrecognised
    // and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
