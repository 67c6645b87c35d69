// A CRL of 100,000 entries made by the openssl command line: decoded by
// reference down to every entry's fields and re-encoded from them, beside
// OpenSSL's d2i_X509_CRL and its re-encoding with i2d_X509_CRL (the kept
// TBSCertList octets dropped, so both write every entry afresh); and the CRL record
// decoded by reference and searched for one serial number, beside
// d2i_X509_CRL / X509_CRL_get0_by_serial.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ASN1Integer.h"
#include "ASN1Object.h"
#include "ASN1Sequence.h"
#include "RCertificateList.h"
#include "RRevokedCertificate.h"

namespace {

const std::vector<unsigned char>& crlBytes() {
    static std::vector<unsigned char> data = [] {
        char tmpl[] = "/tmp/qxbench.XXXXXX";
        std::string dir = mkdtemp(tmpl);
        std::string cmd = "bash " + std::string(QX_SOURCE_DIR) + "/scripts/make_fixtures.sh " + dir + " 100000 >/dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        std::ifstream in(dir + "/crl.der", std::ios::binary);
        std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::system(("rm -rf " + dir).c_str());
        return d;
    }();
    return data;
}

struct Entry {
    ASN1Integer serial;
    ASN1Object date;
    ASN1Object extensions;
    bool hasExtensions = false;
};

// Decodes the CRL's structure and every revoked entry (serial, date,
// extensions). With `keep` every entry stays decoded in `entries`; without, one
// reused entry checks each in turn (the revoked list itself stays indexed).
bool decodeCrl(const std::vector<unsigned char>& d, std::vector<Entry>& entries, ASN1Sequence& tbs, int& revokedIndex,
               bool keep = true) {
    ASN1Sequence outer;
    if (outer.fromASN1Object(d.data(), static_cast<int>(d.size()), false) != 0) return false;
    unsigned char* p;
    int l;
    outer.getComponent(0, &p, &l);
    if (tbs.fromASN1Object(p, l, false) != 0) return false;
    // version, signature, issuer, thisUpdate, [nextUpdate], revokedCertificates
    revokedIndex = -1;
    for (int i = 4; i < tbs.getComponentCount(); ++i)
        if (tbs.getTag(i) == ASN1_TAG_SEQUENCE) {
            revokedIndex = i;
            break;
        }
    if (revokedIndex < 0) return false;
    tbs.getComponent(revokedIndex, &p, &l);
    ASN1Sequence revoked;
    if (revoked.fromASN1Object(p, l, false) != 0) return false;
    entries.resize(keep ? static_cast<size_t>(revoked.getComponentCount()) : 1);
    ASN1Sequence e;
    for (int i = 0; i < revoked.getComponentCount(); ++i) {
        unsigned char* ep;
        int el;
        revoked.getComponent(i, &ep, &el);
        if (e.fromASN1Object(ep, el, false) != 0) return false;
        unsigned char* fp;
        int fl;
        Entry& out = entries[keep ? static_cast<size_t>(i) : 0];
        e.getComponent(0, &fp, &fl);
        if (out.serial.fromASN1Object(fp, fl, false) != 0) return false;
        e.getComponent(1, &fp, &fl);
        if (out.date.fromASN1Object(fp, fl, false) != 0) return false;
        out.hasExtensions = e.getComponentCount() > 2;
        if (out.hasExtensions) {
            e.getComponent(2, &fp, &fl);
            if (out.extensions.fromASN1Object(fp, fl, false) != 0) return false;
        }
    }
    return true;
}

void ours_decode(benchmark::State& st) {
    const auto& d = crlBytes();
    for (auto _ : st) {
        std::vector<Entry> entries;
        ASN1Sequence tbs;
        int idx;
        if (!decodeCrl(d, entries, tbs, idx, false)) st.SkipWithError("decode failed");
        benchmark::DoNotOptimize(entries.data());
    }
}

void ours_decode_keep(benchmark::State& st) {
    const auto& d = crlBytes();
    for (auto _ : st) {
        std::vector<Entry> entries;
        ASN1Sequence tbs;
        int idx;
        if (!decodeCrl(d, entries, tbs, idx, true)) st.SkipWithError("decode failed");
        benchmark::DoNotOptimize(entries.data());
    }
}

void ours_encode(benchmark::State& st) {
    const auto& d = crlBytes();
    std::vector<Entry> entries;
    ASN1Sequence tbs;
    int idx;
    if (!decodeCrl(d, entries, tbs, idx)) {
        st.SkipWithError("decode failed");
        return;
    }
    ASN1Sequence outer;
    outer.fromASN1Object(d.data(), static_cast<int>(d.size()), false);
    B514Q::ByteString check;
    for (auto _ : st) {
        ASN1Sequence list;
        for (auto& e : entries) {
            ASN1Sequence entry;
            entry.addComponent(e.serial);
            entry.addComponent(e.date);
            if (e.hasExtensions) entry.addComponent(e.extensions);
            list.addComponent(entry.toASN1Object(), -1);
        }
        ASN1Sequence newTbs;
        for (int i = 0; i < tbs.getComponentCount(); ++i) {
            if (i == idx)
                newTbs.addComponent(list.toASN1Object(), -1);
            else
                newTbs.addComponent(tbs.getComponent(i), -1);
        }
        ASN1Sequence newOuter;
        newOuter.addComponent(newTbs.toASN1Object(), -1);
        newOuter.addComponent(outer.getComponent(1), -1);
        newOuter.addComponent(outer.getComponent(2), -1);
        B514Q::ByteString& enc = newOuter.toASN1Object();
        benchmark::DoNotOptimize(enc.getBuffer());
        check = enc;
    }
    if (check.getLength() != static_cast<long>(d.size()) ||
        !std::equal(d.begin(), d.end(), check.getBuffer()))
        st.SkipWithError("re-encoding differs from the input");
}

void openssl_decode(benchmark::State& st) {
    const auto& d = crlBytes();
    for (auto _ : st) {
        const unsigned char* p = d.data();
        X509_CRL* c = d2i_X509_CRL(nullptr, &p, static_cast<long>(d.size()));
        if (!c) st.SkipWithError("d2i failed");
        benchmark::DoNotOptimize(c);
        X509_CRL_free(c);
    }
}

// i2d_X509_CRL writes back the TBSCertList octets d2i kept unless the CRL is
// marked modified: i2d_re_X509_CRL_tbs marks it (the mark stays), so each
// i2d_X509_CRL re-encodes the list from its decoded entries, as ours does.
void openssl_encode(benchmark::State& st) {
    const auto& d = crlBytes();
    const unsigned char* p = d.data();
    X509_CRL* c = d2i_X509_CRL(nullptr, &p, static_cast<long>(d.size()));
    if (!c || i2d_re_X509_CRL_tbs(c, nullptr) <= 0) {
        st.SkipWithError("d2i failed");
        return;
    }
    std::vector<unsigned char> check;
    for (auto _ : st) {
        unsigned char* out = nullptr;
        int n = i2d_X509_CRL(c, &out);
        benchmark::DoNotOptimize(n);
        if (n > 0) check.assign(out, out + n);
        OPENSSL_free(out);
    }
    X509_CRL_free(c);
    if (check != d) st.SkipWithError("re-encoding differs from the input");
}

// The CRL record decoded by reference: the revoked entries are kept as one
// block and indexed, not decoded.
void ours_record_decode(benchmark::State& st) {
    const auto& d = crlBytes();
    for (auto _ : st) {
        RCertificateList crl;
        if (crl.fromASN1Object(d.data(), static_cast<int>(d.size()), false) != 0) st.SkipWithError("decode failed");
        benchmark::DoNotOptimize(crl.getTBSCertList()->getRevokedCertificateCount());
    }
}

// The serial number of the entry in the middle of the list (as DER content).
std::vector<unsigned char> middleSerial() {
    const auto& d = crlBytes();
    RCertificateList crl;
    crl.fromASN1Object(d.data(), static_cast<int>(d.size()), false);
    RTBSCertList* tbs = crl.getTBSCertList();
    unsigned char* p;
    int n;
    tbs->getRevokedCertificate(tbs->getRevokedCertificateCount() / 2, &p, &n);
    RRevokedCertificate e;
    e.fromASN1Object(p, n, false);
    B514Q::ByteString& s = e.getUserCertificate();
    return std::vector<unsigned char>(s.getBuffer(), s.getBuffer() + s.getLength());
}

// Decode, then walk the entries by index until the serial number is found;
// each entry's serial is read in place (no entry is copied).
void ours_record_lookup(benchmark::State& st) {
    const auto& d = crlBytes();
    const std::vector<unsigned char> want = middleSerial();
    for (auto _ : st) {
        RCertificateList crl;
        if (crl.fromASN1Object(d.data(), static_cast<int>(d.size()), false) != 0) st.SkipWithError("decode failed");
        RTBSCertList* tbs = crl.getTBSCertList();
        const int count = tbs->getRevokedCertificateCount();
        int found = -1;
        ASN1Sequence entry;
        ASN1Integer serial;
        for (int i = 0; i < count && found < 0; ++i) {
            unsigned char* p;
            int n;
            if (tbs->getRevokedCertificate(i, &p, &n) != 0 || entry.fromASN1Object(p, n, false) != 0) break;
            unsigned char* sp;
            int sn;
            if (entry.getComponent(0, &sp, &sn) != 0 || serial.fromASN1Object(sp, sn, false) != 0) break;
            const unsigned char* c = serial.contentPtr();
            long len = serial.getLength();
            if (len > 1 && c[0] == 0) ++c, --len;
            if (static_cast<size_t>(len) == want.size() && std::equal(want.begin(), want.end(), c)) found = i;
        }
        if (found < 0) st.SkipWithError("serial not found");
        benchmark::DoNotOptimize(found);
    }
}

void openssl_lookup(benchmark::State& st) {
    const auto& d = crlBytes();
    const std::vector<unsigned char> want = middleSerial();
    ASN1_INTEGER* serial = ASN1_INTEGER_new();
    BIGNUM* bn = BN_bin2bn(want.data(), static_cast<int>(want.size()), nullptr);
    BN_to_ASN1_INTEGER(bn, serial);
    for (auto _ : st) {
        const unsigned char* p = d.data();
        X509_CRL* c = d2i_X509_CRL(nullptr, &p, static_cast<long>(d.size()));
        X509_REVOKED* r = nullptr;
        if (!c || X509_CRL_get0_by_serial(c, &r, serial) != 1) st.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(r);
        X509_CRL_free(c);
    }
    BN_free(bn);
    ASN1_INTEGER_free(serial);
}

}  // namespace

BENCHMARK(ours_record_decode)->Name("ours/crl100k/record_decode")->Unit(benchmark::kMillisecond);
BENCHMARK(openssl_decode)->Name("openssl/crl100k/record_decode")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_record_lookup)->Name("ours/crl100k/decode_lookup")->Unit(benchmark::kMillisecond);
BENCHMARK(openssl_lookup)->Name("openssl/crl100k/decode_lookup")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_decode)->Name("ours/crl100k/decode")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_decode_keep)->Name("ours/crl100k/decode_every_entry_kept")->Unit(benchmark::kMillisecond);
BENCHMARK(openssl_decode)->Name("openssl/crl100k/decode")->Unit(benchmark::kMillisecond);
BENCHMARK(ours_encode)->Name("ours/crl100k/encode")->Unit(benchmark::kMillisecond);
BENCHMARK(openssl_encode)->Name("openssl/crl100k/encode")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
