/*
 * Expands the shared row list into one constant array and answers lookups on it. Five row macros,
 * one per adapter, turn each entry into a Row and drop its call, so the runners that expand the
 * same list stand in the same order. Lookups hand out pointers into that array, and a row's
 * distance from Rows() is its index in a runner's list. Nothing here changes after start except
 * the name index, built once at the first Find.
 */
#include "CommandTable.h"

#include <cstring>
#include <initializer_list>
#include <string_view>
#include <unordered_map>

#include "CommandRows.h"

namespace {

using T = CommandTable;
// The row list spells these names unqualified, so an enumerator newly used there needs its
// constant here too.
constexpr T::Adapter kXML = T::kXML, kCAPI = T::kCAPI, kPKI = T::kPKI, kBridge = T::kBridge, kNone = T::kNone;
constexpr T::ParamKind kText = T::kText, kInt = T::kInt, kFlag = T::kFlag;
constexpr T::CodeRule kCodeRc = T::kCodeRc, kCodeRcZeroAsOne = T::kCodeRcZeroAsOne, kCodeZero = T::kCodeZero;
constexpr T::MessageRule kMsgOutput = T::kMsgOutput, kMsgOutputIfSet = T::kMsgOutputIfSet,
                         kMsgAdapterResult = T::kMsgAdapterResult, kMsgBridgeResult = T::kMsgBridgeResult,
                         kMsgNone = T::kMsgNone;
constexpr T::Trait kPlain = T::kPlain, kAlways = T::kAlways, kKeepsResult = T::kKeepsResult,
                   kLibraryCall = T::kLibraryCall, kLibraryInit = T::kLibraryInit, kLibraryResult = T::kLibraryResult,
                   kEndsSession = T::kEndsSession, kChecksServerCert = T::kChecksServerCert,
                   kChecksGivenCert = T::kChecksGivenCert, kChecksXmlSigner = T::kChecksXmlSigner,
                   kChecksSoapSigner = T::kChecksSoapSigner;

// A row's parameters as the dispatcher reads them.
#define QX_TEXT(n) T::Param{#n, kText, false}
#define QX_TEXT_SID(n) T::Param{#n, kText, true}
#define QX_INT(n) T::Param{#n, kInt, false}
#define QX_FLAG(n) T::Param{#n, kFlag, false}
// Strips the parentheses that keep a row's parameter list a single macro argument; () leaves an
// empty list and a count of 0.
#define QX_PARAMS(...) __VA_ARGS__

constexpr int ParamCount(std::initializer_list<T::Param> params) { return static_cast<int>(params.size()); }

// Every row but its call.
#define QX_ROW(adapter, id, op, code, message, traits, params)                                       \
    T::Row{id, adapter, op, ParamCount({QX_PARAMS params}), {QX_PARAMS params}, code, message, traits},
#define QX_XML_ROW(id, op, code, message, traits, params, call) QX_ROW(kXML, id, op, code, message, traits, params)
#define QX_CAPI_ROW(id, op, code, message, traits, params, call) QX_ROW(kCAPI, id, op, code, message, traits, params)
#define QX_PKI_ROW(id, op, code, message, traits, params, call) QX_ROW(kPKI, id, op, code, message, traits, params)
#define QX_BRIDGE_ROW(id, op, code, message, traits, params, call) \
    QX_ROW(kBridge, id, op, code, message, traits, params)
#define QX_NONE_ROW(id, op, code, message, traits, params, call) QX_ROW(kNone, id, op, code, message, traits, params)

// More than kMaxParams parameters in a row fail to compile; unused places are zero, with a null
// name.
const T::Row kRows[] = {QX_COMMAND_ROWS(QX_XML_ROW, QX_CAPI_ROW, QX_PKI_ROW, QX_BRIDGE_ROW, QX_NONE_ROW)};

}  // namespace

const CommandTable::Row* CommandTable::Rows() { return kRows; }

size_t CommandTable::Count() { return sizeof kRows / sizeof kRows[0]; }

const CommandTable::Row* CommandTable::Find(const char* id, size_t len) {
    // The names are distinct, so the first equal row in table order is the
    // only one; a hash index finds it without walking the table.
    static const std::unordered_map<std::string_view, const Row*> index = [] {
        std::unordered_map<std::string_view, const Row*> m;
        // The keys view string literals, so they stay valid as long as the index.
        for (size_t i = 0; i < Count(); ++i) m.emplace(kRows[i].messageID, &kRows[i]);
        return m;
    }();
    if (!id) return nullptr;
    // The length bounds the text, which needs no terminator: "InitAdd" with len 4 finds "Init".
    auto it = index.find(std::string_view(id, len));
    return it == index.end() ? nullptr : it->second;
}

// The adapter is part of the key because operations repeat: "Init" stands under CAPI, PKI and the
// bridge. Within kNone both rows are called "none", and the first, SetPropertyJS, is returned.
const CommandTable::Row* CommandTable::FindOperation(Adapter adapter, const char* operation) {
    if (!operation) return nullptr;
    for (const Row& row : kRows)
        if (row.adapter == adapter && strcmp(row.operation, operation) == 0) return &row;
    return nullptr;
}
