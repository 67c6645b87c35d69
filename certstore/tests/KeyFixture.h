// Helpers of the password and PKCS#12 tests: a disk loader on the build's
// own toolkit whose list entries are filled straight from fixture files,
// and what the openssl command line makes of the same keys.
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LoadDISK.h"
#include "StoreFixture.h"

namespace keyfx {

inline std::string Keys(const std::string& name) { return storefx::Data("keys/" + name); }
inline std::string VidCert(const std::string& name) {
    return std::string(QX_SOURCE_DIR) + "/toolkit/QXProcess/tests/data/certs/" + name;
}
inline std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
inline std::string FileText(const std::string& path) { return Text(qxtest::readFile(path)); }
inline char* txt(const char* s) { return const_cast<char*>(s); }

// The value of key in vid.txt (idn, r, virtualid).
inline std::string Holder(const std::string& key) {
    std::string all = FileText(VidCert("vid.txt"));
    size_t at = all.find(key + "=");
    if (at == std::string::npos) return std::string();
    size_t end = all.find('\n', at);
    return all.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
}

inline std::string Unhex(const std::string& h) {
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

// The PrivateKeyInfo that openssl decrypts from an encrypted PKCS#8 DER key
// file (legacy provider loaded for SEED), written out as PKCS#8 DER.
inline std::string OpensslPlainKey(const std::string& keyFile, const std::string& password) {
    qxtest::TempDir d;
    std::string out;
    int rc = qxtest::openssl("pkcs8 -inform DER -in " + qxtest::shq(keyFile) + " -passin pass:" + password +
                                 " -provider legacy -provider default -out " + qxtest::shq(d.file("k.pem")),
                             &out);
    if (rc == 0)
        rc = qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(d.file("k.pem")) + " -outform DER -out " +
                                 qxtest::shq(d.file("k.der")),
                             &out);
    if (rc != 0) return std::string();
    return FileText(d.file("k.der"));
}

// One list entry as the scan leaves it: certificates and stored keys.
struct EntryFiles {
    std::string signCert, signKey, kmCert, kmKey;
};

inline void Fill(tagCERTINFO& e, const EntryFiles& f) {
    auto put = [](unsigned char* field, int* len, const std::string& path) {
        if (path.empty()) return;
        std::vector<uint8_t> v = qxtest::readFile(path);
        std::memcpy(field, v.data(), v.size());
        *len = static_cast<int>(v.size());
    };
    put(e.bySignCert, &e.nSignCertLen, f.signCert);
    put(e.byEncSignPriKey, &e.nEncSignPriKeyLen, f.signKey);
    put(e.byKmCert, &e.nKmCertLen, f.kmCert);
    put(e.byEncKmPriKey, &e.nEncKmPriKeyLen, f.kmKey);
    e.nPKIType = CERTLIST_PKI_NPKI;
    e.nMediaType = CERTLIST_MEDIA_HOME;
}

// A disk loader bound to the toolkit, with a list of the given entries.
struct Disk {
    storefx::Binding binding;
    std::unique_ptr<CLoadDISK> disk;
    explicit Disk(const std::vector<EntryFiles>& entries) {
        disk.reset(new CLoadDISK(1, txt(storefx::Data("names/ok").c_str())));
        disk->m_hBinding = binding.h;
        if (!entries.empty() && disk->AllocCertList(static_cast<int>(entries.size()))) {
            for (size_t i = 0; i < entries.size(); ++i) Fill(disk->m_pCertList[i], entries[i]);
            disk->m_nCertCount = static_cast<int>(entries.size());
        }
    }
    tagCERTINFO& at(int i) { return disk->m_pCertList[i]; }
};

inline EntryFiles YsPair() {
    using storefx::Store;
    return {Store("ys_sign.cer"), Store("ys_sign.key"), Store("ys_km.cer"), Store("ys_km.key")};
}
inline EntryFiles YsSignOnly() { return {storefx::Store("ys_sign.cer"), storefx::Store("ys_sign.key"), "", ""}; }
inline EntryFiles GpkiSignOnly() { return {storefx::Store("gpki_sig.cer"), storefx::Store("gpki_sig.key"), "", ""}; }
inline EntryFiles VidHolder() { return {VidCert("vid.der"), Keys("vid_sign.key"), "", ""}; }

// Equal byte strings; a difference is told by lengths and first offset,
// never by the bytes themselves.
inline ::testing::AssertionResult Same(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                         << " bytes, first difference at " << at;
}

inline std::string Bytes(const unsigned char* p, int n) { return std::string(reinterpret_cast<const char*>(p), n > 0 ? n : 0); }
inline std::string Bytes(const char* p, int n) { return p && n > 0 ? std::string(p, n) : std::string(); }

}  // namespace keyfx
