// CUtil's text helpers over arbitrary texts as a certificate or a page may
// carry them: DN parts, the TradeSign policy rule, install addresses, hex,
// replacement and the byte-buffer searches.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string z = text.c_str();  // up to the first zero byte
    CUtil util(1, const_cast<char*>("/x"));

    char out[32];
    for (int room : {1, 8, 32}) {
        std::memset(out, 0, sizeof out);
        util.GetCNString(&z[0], room, out);
        util.GetOString(&z[0], room, out);
        util.GetOUString(&z[0], room, out);
        if (std::strlen(out) >= static_cast<size_t>(room)) abort();
        std::memset(out, 'z', sizeof out);
        int a = 0, b = 0;
        util.USIMInstallURLParsing(&z[0], room, out, &a, &b);
        if (strnlen(out, sizeof out) >= static_cast<size_t>(room)) abort();
    }
    int domain = 0;
    util.GetCertCAType(&z[0], &domain);
    if (domain != 1 && domain != 2 && domain != 4 && domain != 8) abort();

    std::unique_ptr<tagCERTINFO> info(new tagCERTINFO());
    std::strcpy(info->szIssuerCN, "TradeSignCA");
    std::memcpy(info->szPolicyID, text.data(), std::min(text.size(), sizeof info->szPolicyID));
    util.MakeCommonPolicyID(info.get());
    if (info->szPolicyID[sizeof info->szPolicyID - 1] != 0 && text.size() < sizeof info->szPolicyID) abort();

    std::string bin(size / 2 + 1, 0);
    int binLen = -1;
    util.HexStringToBin(&text[0], static_cast<int>(size), &bin[0], &binLen);
    if (binLen < 0 || static_cast<size_t>(binLen) > size / 2) abort();

    CBinary src(&text[0], static_cast<int>(size));
    int position = 0;
    int count = util.BinaryFindCount(src, const_cast<char*>("|"), position);
    if (count < 0 || (count == 0) != (position == -1)) abort();
    CBinary cut;
    util.BinaryMid(src, &cut, static_cast<int>(size / 3), static_cast<int>(size / 2));
    util.BinaryRight(src, &cut, static_cast<int>(size / 2) + 1);
    CBinary replaced;
    util.ReplaceAll(&z[0], ".", " ", &replaced);
    return 0;
}
