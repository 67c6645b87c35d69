// The process-library rows of the command table on arbitrary page input,
// through the bridge to the recording stand-in library: every row runs
// without a fault, every block the library hands out is released, a text
// reaches the library as exactly its bytes, and UbiKeyInit's version number
// is the digits of its text (blanks, commas and full stops dropped) when
// that is all the text holds.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BridgeRows.h"
#include "CommandTable.h"
#include "KV4NPSession.h"
#include "KestrovanInterface.h"
#include "RecordingProcessLibrary.h"

namespace {

// The version number as the rule reads it, written apart from the bridge.
int ReferenceVersion(const std::string& t) {
    if (t.empty() || t.size() > 39) return 0;
    std::string digits;
    for (char c : t) {
        if (c == ' ' || c == ',' || c == '.') continue;
        if (c < '0' || c > '9') return 0;
        digits += c;
    }
    if (digits.empty()) return 0;
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    digits = digits.substr(first);
    if (digits.size() > 10 || (digits.size() == 10 && digits > "2147483647")) return 0;
    return static_cast<int>(strtol(digits.c_str(), nullptr, 10));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    static CKestrovanInterface* bridge = new CKestrovanInterface;
    static char arg0[] = "fuzz";
    static char* argv[] = {arg0, nullptr};
    REC_Reset();
    bridge->m_nArgc = 1;
    bridge->m_ppArgv = argv;
    bridge->m_binyInstallPath = const_cast<char*>("/nonexistent");
    bridge->InitQT();

    // The first byte picks the row (bridge rows only); the rest, split at
    // 0xFF, gives the parameters in order.
    std::vector<const CommandTable::Row*> rows;
    for (size_t i = 0; i < CommandTable::Count(); ++i)
        if (CommandTable::Rows()[i].adapter == CommandTable::kBridge) rows.push_back(&CommandTable::Rows()[i]);
    const CommandTable::Row& row = *rows[data[0] % rows.size()];
    std::vector<std::string> parts(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF) {
            parts.emplace_back();
        } else {
            parts.back() += static_cast<char>(data[i]);
        }
    }
    CommandArgs args;
    args.caller.origin = "https://fuzz.example";
    args.caller.sessionID = "S1";
    args.caller.record = std::make_shared<_tKV4NPSESSION>();
    for (int i = 0; i < row.paramCount; ++i) {
        std::string v = i < static_cast<int>(parts.size()) ? parts[i] : std::string();
        if (row.params[i].kind == CommandTable::kText) {
            args.text[i].set(&v[0], static_cast<int>(v.size()));
        } else {
            args.number[i] = static_cast<int>(strtol(v.c_str(), nullptr, 10));
        }
    }
    BridgeRows bridgeRows(bridge);
    CommandOutcome out;
    if (!bridgeRows.Run(row, args, &out)) abort();
    std::string result = bridgeRows.Result();
    (void)result;
    if (REC_Outstanding() != 0) abort();

    const std::vector<std::string>& calls = rec::Calls();
    // Texts of the one-shape calls reach the library as their bytes.
    if (BridgeRows::ReplacesResult(row.operation) && row.paramCount >= 2 &&
        row.params[0].kind == CommandTable::kText && row.params[1].kind == CommandTable::kText &&
        strcmp(row.operation, "SetSessionKeyExchange") != 0) {
        std::string a = parts.size() > 0 ? parts[0] : std::string();
        std::string b = parts.size() > 1 ? parts[1] : std::string();
        // An empty text travels as a null pointer with length 0.
        const std::string ta = a.empty() ? "s:<null>[0]" : "s:" + a;
        const std::string tb = b.empty() ? "s:<null>[0]" : "s:" + b;
        bool seen = false;
        for (const std::string& c : calls)
            if (c.find("|" + ta + "|" + tb) != std::string::npos) seen = true;
        if (!seen) abort();
    }
    if (strcmp(row.operation, "UbiKeyInit") == 0) {
        std::string want = "KVP_SetPropertyN|s:UbiKeyVersion|i:" + std::to_string(ReferenceVersion(parts[0]));
        bool seen = false;
        for (const std::string& c : calls) seen = seen || c == want;
        if (!seen) abort();
    }
    return 0;
}
