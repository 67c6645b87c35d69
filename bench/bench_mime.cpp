// The MIME library: Base64 encoding and decoding of 8 MB in lines of 76
// characters beside OpenSSL's EVP_EncodeUpdate/EVP_DecodeUpdate on the same
// bytes, and Load plus Store of multipart messages: "ours/mime_load_store_8mb"
// stores one 8 MB message, its "baseline" eight 1 MB messages, so the ratio
// shows how far the time grows beyond linear (1.0: linear; 0.8: 10x the time
// for 8x the size).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CMimeCodeBase64.h"
#include "CMimeMessage.h"

namespace {

// Two groups of benchmarks share the 8,388,608 pseudo-random bytes of rawBytes(). The Base64 group
// encodes them directly and decodes encodedText(), which our encoder produces once, so both
// decoders read the same text. The MIME group cuts attachments from the same bytes in message()
// and sends the finished text through loadStore(). Shared data is built on first use, before the
// timed loop, and a failure caught by a check aborts the process.
const size_t kEightMB = 8u << 20;

const std::string& rawBytes() {
    static const std::string data = [] {
        std::string d(kEightMB, '\0');
        uint32_t x = 0x12345678;
        for (char& c : d) {
            x = x * 1664525u + 1013904223u;
            // Takes the top byte, since the low bits of this generator have short periods.
            c = static_cast<char>(x >> 24);
        }
        return d;
    }();
    return data;
}

const std::string& encodedText() {
    static const std::string text = [] {
        CMimeCodeBase64 c;
        const std::string& d = rawBytes();
        c.SetInput(d.data(), static_cast<int>(d.size()), true);
        std::string out(static_cast<size_t>(c.GetEncodeLength()), '\0');
        // The buffer is sized by GetEncodeLength and then cut to the count Encode returned, so no
        // padding zeros reach the decoders.
        out.resize(static_cast<size_t>(c.Encode(&out[0], static_cast<int>(out.size()))));
        return out;
    }();
    return text;
}

void ours_base64_encode(benchmark::State& state) {
    const std::string& d = rawBytes();
    // Twice the input leaves room: 57 bytes become 76 characters plus a line break, about 1.37
    // times the size.
    std::string out(d.size() * 2, '\0');
    for (auto _ : state) {
        CMimeCodeBase64 c;
        c.SetInput(d.data(), static_cast<int>(d.size()), true);
        int n = c.Encode(&out[0], static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}
BENCHMARK(ours_base64_encode)->Name("ours/mime_base64_encode_8mb")->Unit(benchmark::kMillisecond);

void openssl_base64_encode(benchmark::State& state) {
    const std::string& d = rawBytes();
    std::vector<unsigned char> out(d.size() * 2);
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    for (auto _ : state) {
        int n = 0, total = 0;
        // Resets the context, so one allocation serves all iterations.
        EVP_EncodeInit(ctx);
        if (EVP_EncodeUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(d.data()),
                             static_cast<int>(d.size())) != 1)
            std::abort();
        total += n;
        // EncodeUpdate works in 48-byte lines of 64 characters and a newline. 8,388,608 = 174,762
        // * 48 + 32, so the last 32 bytes are still held back and Final writes them after the
        // first total bytes.
        EVP_EncodeFinal(ctx, out.data() + total, &n);
        benchmark::DoNotOptimize(total + n);
    }
    EVP_ENCODE_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}
BENCHMARK(openssl_base64_encode)->Name("openssl/mime_base64_encode_8mb")->Unit(benchmark::kMillisecond);

void ours_base64_decode(benchmark::State& state) {
    const std::string& t = encodedText();
    // Decoding shrinks the text, so a buffer of the text's own size is enough.
    std::string out(t.size(), '\0');
    for (auto _ : state) {
        CMimeCodeBase64 c;
        c.SetInput(t.data(), static_cast<int>(t.size()), false);
        int n = c.Decode(&out[0], static_cast<int>(out.size()));
        // Checks the length only. A negative result becomes a huge size_t and fails the comparison
        // too.
        if (static_cast<size_t>(n) != kEightMB) std::abort();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kEightMB));
}
BENCHMARK(ours_base64_decode)->Name("ours/mime_base64_decode_8mb")->Unit(benchmark::kMillisecond);

void openssl_base64_decode(benchmark::State& state) {
    const std::string& t = encodedText();
    std::vector<unsigned char> out(t.size());
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    for (auto _ : state) {
        int n = 0, m = 0;
        EVP_DecodeInit(ctx);
        // Only a negative result is an error. The input length leaves 2 over when divided by 3, so
        // the text ends in one '=', and OpenSSL returns 0 once padding has ended the data.
        if (EVP_DecodeUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(t.data()),
                             static_cast<int>(t.size())) < 0)
            std::abort();
        if (EVP_DecodeFinal(ctx, out.data() + n, &m) != 1 || static_cast<size_t>(n + m) != kEightMB) std::abort();
    }
    EVP_ENCODE_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kEightMB));
}
BENCHMARK(openssl_base64_decode)->Name("openssl/mime_base64_decode_8mb")->Unit(benchmark::kMillisecond);

// A multipart/related message of about `size` bytes: a SOAP part, Base64
// attachments of 64 KB and a quoted-printable text part.
std::string message(size_t size) {
    CMimeMessage msg;
    msg.SetBoundary("bench-boundary");
    CMimeBody* soap = msg.CreatePart();
    soap->SetFieldValue("Content-Type", "text/xml");
    soap->SetText("<env:Envelope xmlns:env=\"urn:e\"><env:Body>bench</env:Body></env:Envelope>");
    const std::string& d = rawBytes();
    size_t used = 0;
    // Each attachment adds 49,152 * 4 / 3 = 65,536 to used, so 1 MiB takes 16 attachments and 8
    // MiB takes 128. Every eighth one is quoted-printable, which expands random bytes more than
    // Base64 does, yet is counted the same; the message therefore comes out larger than size.
    for (int i = 0; used < size; ++i) {
        CMimeBody* att = msg.CreatePart();
        att->SetName(("part" + std::to_string(i) + ".bin").c_str());
        att->SetTransferEncoding(i % 8 == 7 ? "quoted-printable" : "base64");
        att->SetFieldValue("Content-ID", ("<att" + std::to_string(i) + ">").c_str());
        // The modulus keeps the 48 KiB slice inside the raw data. For 8 MiB, attachment 126 starts
        // at 8,257,536 and ends at 8,306,688; attachment 127 wraps to offset 0.
        att->SetText(d.data() + (used % (kEightMB - 65536)), 48 * 1024);
        used += 48 * 1024 * 4 / 3;
    }
    // Taken after the last part is set, because it sizes the buffer for the whole message.
    int len = msg.GetLength();
    std::string out(static_cast<size_t>(len) + 1, '\0');
    out.resize(static_cast<size_t>(msg.Store(&out[0], len + 1)));
    return out;
}

// Parses into a new message, then measures and writes it, so allocating the message and the output
// buffer is timed too. Only the return values are checked, not the stored text.
void loadStore(const std::string& text) {
    CMimeMessage msg;
    if (msg.Load(text.data(), static_cast<int>(text.size())) <= 0) std::abort();
    int len = msg.GetLength();
    std::string out(static_cast<size_t>(len) + 1, '\0');
    if (msg.Store(&out[0], len + 1) <= 0) std::abort();
}

void ours_load_store_1mb(benchmark::State& state) {
    // Static because the library may call this function several times; the message is built once,
    // outside the loop.
    static const std::string text = message(1u << 20);
    for (auto _ : state) loadStore(text);
    // Uses the real text length, as size is only a target for message().
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(ours_load_store_1mb)->Name("ours/mime_load_store_1mb")->Unit(benchmark::kMillisecond);

void ours_load_store_8mb(benchmark::State& state) {
    static const std::string text = message(8u << 20);
    for (auto _ : state) loadStore(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(ours_load_store_8mb)->Name("ours/mime_load_store_8mb")->Unit(benchmark::kMillisecond);

// Linear growth: eight loads and stores of the 1 MB message.
void linear_load_store_8mb(benchmark::State& state) {
    static const std::string text = message(1u << 20);
    for (auto _ : state)
        for (int i = 0; i < 8; ++i) loadStore(text);
    // The factor 8 counts the inner loop, which keeps bytes per second comparable with the single
    // large message.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8 * static_cast<int64_t>(text.size()));
}
BENCHMARK(linear_load_store_8mb)->Name("baseline/mime_load_store_8mb")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
