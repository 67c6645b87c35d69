// The disk loader over fixture stores laid out under a temporary home and a
// removable drive listed in a mount table: for a table of load options the
// list holds the expected certificates in domain order (a set within one
// directory), and each record's texts match what python3-cryptography reads
// from the same certificate.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "CaseName.h"
#include "LoadDISK.h"
#include "StoreFixture.h"

using namespace storefx;

namespace {

char* txt(const char* s) { return const_cast<char*>(s); }

// The fixture stores: home and removable drive.
class Stores {
public:
    Stores() {
        h = dir.path() + "/home";
        usb = dir.path() + "/media/USB";
        const std::string g1 = h + "/GPKI/Certificate/class1/";
        Place("gpki_sig.cer", g1 + "kimcs_sig.cer");
        Place("gpki_sig.key", g1 + "kimcs_sig.key");
        Place("gpki_env.cer", g1 + "kimcs_env.cer");
        Place("gpki_env.key", g1 + "kimcs_env.key");
        Place("ys2_sign.cer", g1 + "decoy.cer");  // no "_sig.cer" in its name
        MakeDir(h + "/GPKI/Certificate/class2");
        Pair("ys_sign", h + "/NPKI/yessign/USER/ys1");
        Place("ys_km.cer", h + "/NPKI/yessign/USER/ys1/kmCert.der");
        Place("ys_km.key", h + "/NPKI/yessign/USER/ys1/kmPri.key");
        Pair("ys2_sign", h + "/NPKI/yessign/USER/ys2");
        qxtest::writeFile(h + "/NPKI/yessign/USER/regular", std::string("not a directory"));
        symlink((h + "/NPKI/yessign/USER/ys1").c_str(), (h + "/NPKI/yessign/USER/link").c_str());
        Pair("sk_sign", h + "/NPKI/SignKorea/USER/sk1");
        Place("sk_km.cer", h + "/NPKI/SignKorea/USER/sk1/kmCert.der");  // key-management certificate only
        Pair("cc_expired", h + "/NPKI/CrossCert/USER/exp1");
        Pair("kica_nocrldp", h + "/NPKI/KICA/USER/nocrl");
        Place("near2048.cer", h + "/NPKI/NCASign/USER/nokey/signCert.der");  // key file missing
        Pair("mpki_u1", h + "/MPKI/USER/u1");
        Pair("priv_a", h + "/VorelSecurity/VULTCERT/VULT/p1");
        Pair("priv_b", h + "/NPKI/VULT/User/p2");

        Pair("rem_sign", usb + "/NPKI/yessign/USER/r1");
        Place("rem_gpki.cer", usb + "/GPKI/Certificate/class2/remgov_sig.cer");
        Place("rem_gpki.key", usb + "/GPKI/Certificate/class2/remgov_sig.key");
        Pair("priv_a", usb + "/VorelSecurity/VULTCERT/VULT/p9");  // never scanned on a drive

        mtab = dir.file("mtab");
        qxtest::writeFile(mtab, "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 " + usb + " vfat rw,nosuid 0 0\n");
    }
    void Pair(const std::string& name, const std::string& d) {
        Place(name + ".cer", d + "/signCert.der");
        Place(name + ".key", d + "/signPri.key");
    }
    qxtest::TempDir dir;
    std::string h, usb, mtab;
};

class LoadDisk : public ::testing::Test {
protected:
    // One set of stores and one python3 reading for the whole program.
    static void SetUpTestSuite() {
        if (stores) return;
        setenv("TZ", "UTC", 1);
        tzset();
        stores = new Stores();
        expected = new std::map<std::string, Expected>(ReadExpected());
        for (const auto& kv : *expected) bySerial[kv.second.serial] = kv.first;
        std::atexit([] {
            delete stores;
            delete expected;
        });
    }
    void SetUp() override {
        ASSERT_FALSE(expected->empty()) << "python3 with cryptography is needed";
        FixClock(FixtureNow());
        CCertStoreEnv::SetHomeDirectory(stores->h.c_str());
        CCertStoreEnv::SetMountTable(stores->mtab.c_str());
        ASSERT_NE(binding.h, nullptr);
        disk.reset(new CLoadDISK(1, txt(Data("names/ok").c_str())));
        disk->m_hBinding = binding.h;
        ASSERT_EQ(disk->SetInitalize(), 0);
    }
    void TearDown() override {
        CCertStoreEnv::SetHomeDirectory(nullptr);
        CCertStoreEnv::SetMountTable(nullptr);
        CCertStoreEnv::SetClock(nullptr);
    }
    // The fixture names of the list, in list order.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (int i = 0; i < disk->m_nCertCount; ++i) {
            auto it = bySerial.find(disk->m_pCertList[i].szSerialNumber);
            out.push_back(it == bySerial.end() ? std::string("?") + disk->m_pCertList[i].szSerialNumber : it->second);
        }
        return out;
    }
    int Load(int mask, int media = 1) {
        disk->m_LoadOpt.nPKITypeMask = mask;
        disk->m_nMediaType = media;
        disk->ClearCertList();
        return disk->LoadCertList();
    }

    static Stores* stores;
    static std::map<std::string, Expected>* expected;
    static std::map<std::string, std::string> bySerial;
    Binding binding;
    std::unique_ptr<CLoadDISK> disk;
};
Stores* LoadDisk::stores = nullptr;
std::map<std::string, Expected>* LoadDisk::expected = nullptr;
std::map<std::string, std::string> LoadDisk::bySerial;

// One row of the option table: the expected list as groups that follow one
// another, each compared as a set (one directory yields its entries in any
// order).
struct OptionCase {
    const char* name;
    int mask;
    int media;
    int loadType;
    const char* serial;
    const char* subject;
    const char* policies;
    bool hideExpired;
    std::vector<std::vector<std::string>> groups;
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

const std::vector<OptionCase>& OptionCases() {
    static const std::vector<OptionCase> cases = {
        {"gpki", 1, 1, 0, "", "", "", false, {{"gpki_sig"}}},
        {"npki", 2, 1, 0, "", "", "", false, {{"ys_sign", "ys2_sign"}, {"sk_sign"}, {"cc_expired"}}},
        {"mpki", 4, 1, 0, "", "", "", false, {{"mpki_u1"}}},
        {"private", 8, 1, 0, "", "", "", false, {{"priv_a"}, {"priv_b"}}},
        {"all", 15, 1, 0, "", "", "", false,
         {{"gpki_sig"}, {"ys_sign", "ys2_sign"}, {"sk_sign"}, {"cc_expired"}, {"mpki_u1"}, {"priv_a"}, {"priv_b"}}},
        {"kmPairOnly", 15, 1, 2, "", "", "", false, {{"gpki_sig"}, {"ys_sign"}}},
        {"serialOtherCase", 15, 1, 0, "1F2E3D01", "", "", false, {{"ys_sign"}}},
        {"subjectHangulUtf8", 15, 1, 0, "",
         "CN=\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99()0011042020061612345678,OU=kfb,ou=personal4IB,o=YESSIGN,c=kr", "",
         false, {{"ys_sign"}}},
        {"policyWithBar", 15, 1, 0, "", "", "1 2 410 200004 5 2 1 2|", false, {{"ys_sign"}, {"cc_expired"}}},
        {"policyWithoutBar", 15, 1, 0, "", "", "1 2 410 200004 5 2 1 2", false, {{"ys_sign"}, {"cc_expired"}}},
        {"twoPolicies", 15, 1, 0, "", "", "1 2 410 200005 1 1 1|1 2 410 100001 2 1 1", false,
         {{"ys2_sign"}, {"mpki_u1"}}},
        {"hideExpired", 2, 1, 0, "", "", "", true, {{"ys_sign", "ys2_sign"}, {"sk_sign"}}},
        {"removableAll", 15, 2, 0, "", "", "", false, {{"rem_gpki"}, {"rem_sign"}}},
    };
    return cases;
}

class LoadDiskOptions : public LoadDisk, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(LoadDiskOptions, ListsExpectedCertificates) {
    const OptionCase& c = GetParam();
    disk->m_LoadOpt.nLoadType = c.loadType;
    std::snprintf(disk->m_LoadOpt.szSerialFilter, sizeof disk->m_LoadOpt.szSerialFilter, "%s", c.serial);
    std::snprintf(disk->m_LoadOpt.szSubjectDNFilter, sizeof disk->m_LoadOpt.szSubjectDNFilter, "%s", c.subject);
    std::snprintf(disk->m_LoadOpt.szPolicyOIDs, sizeof disk->m_LoadOpt.szPolicyOIDs, "%s", c.policies);
    disk->m_LoadOpt.bHideExpired = c.hideExpired ? 1 : 0;
    ASSERT_EQ(disk->SetPolicyIDS(), 0);
    if (c.media == 2) {
        // The drive comes from the mount table, as the list interface finds it.
        CUtil util;
        int count = 0;
        ASSERT_EQ(util.GetRemDriveCount(false, &count), 0);
        ASSERT_EQ(count, 1);
        tagDRIVEINFO drive;
        std::memset(&drive, 0, sizeof drive);
        util.GetRemDriveInfo(false, &drive);
        std::snprintf(disk->m_szRemovablePath, sizeof disk->m_szRemovablePath, "%s", drive.szMountPath);
    }
    ASSERT_EQ(Load(c.mask, c.media), 0);
    std::vector<std::string> names = Names();
    size_t at = 0;
    for (const auto& group : c.groups) {
        ASSERT_LE(at + group.size(), names.size()) << ::testing::PrintToString(names);
        std::multiset<std::string> want(group.begin(), group.end());
        std::multiset<std::string> got(names.begin() + static_cast<long>(at),
                                       names.begin() + static_cast<long>(at + group.size()));
        EXPECT_EQ(got, want) << "at " << at << ": " << ::testing::PrintToString(names);
        at += group.size();
    }
    EXPECT_EQ(at, names.size()) << ::testing::PrintToString(names);
    for (int i = 0; i < disk->m_nCertCount; ++i) EXPECT_EQ(disk->m_pCertList[i].nMediaType, c.media);
}

INSTANTIATE_TEST_SUITE_P(Table, LoadDiskOptions, ::testing::ValuesIn(OptionCases()),
                         [](const ::testing::TestParamInfo<OptionCase>& i) { return std::string(i.param.name); });

// Every record of the full home list against python3's reading of the same
// certificate and against the composed paths.
TEST_F(LoadDisk, RecordsMatchOutsideReading) {
    ASSERT_EQ(Load(15), 0);
    ASSERT_EQ(disk->m_nCertCount, 8);
    const time_t now = FixtureNow();
    std::set<std::string> seen;
    for (int i = 0; i < disk->m_nCertCount; ++i) {
        const tagCERTINFO& r = disk->m_pCertList[i];
        std::string name = bySerial[r.szSerialNumber];
        ASSERT_FALSE(name.empty()) << r.szSerialNumber;
        SCOPED_TRACE(name);
        seen.insert(name);
        const Expected& e = expected->at(name);
        EXPECT_STREQ(r.szSerialNumber, e.serial.c_str());
        EXPECT_EQ(std::string(r.szSubjectDN), e.subject);
        EXPECT_EQ(std::string(r.szIssuerDN), e.issuer);
        EXPECT_STREQ(r.szIssuerCN, "yessignCA Class 2");
        EXPECT_STREQ(r.szIssuerName, "Yessign Display");  // the later of two matching entries
        EXPECT_STREQ(r.szValidFromDate, e.fromDate.c_str());
        EXPECT_STREQ(r.szValidToDate, e.toDate.c_str());
        EXPECT_STREQ(r.szVersion, "V3");
        EXPECT_STREQ(r.szPublicKeyLength, "2048 Bits");
        int window = r.nPKIType == CERTLIST_PKI_GPKI ? 90 : 30;
        int state = e.notAfter < now ? 5 : (e.notAfter <= now + window * 86400LL ? 4 : 3);
        EXPECT_EQ(r.nValidityState, state);
        EXPECT_EQ(r.nExpired, state == 5 ? 1 : 0);
        std::vector<uint8_t> cert = Bytes(Store(name + ".cer"));
        ASSERT_EQ(r.nSignCertLen, static_cast<int>(cert.size()));
        EXPECT_EQ(std::memcmp(r.bySignCert, cert.data(), cert.size()), 0);
        std::vector<uint8_t> key = Bytes(Store(name + ".key"));
        ASSERT_EQ(r.nEncSignPriKeyLen, static_cast<int>(key.size()));
        EXPECT_EQ(std::memcmp(r.byEncSignPriKey, key.data(), key.size()), 0);
        EXPECT_EQ(r.nSignPriKeyLen, 0);  // never decrypted by a load
        EXPECT_EQ(std::string(r.szSubjectAltName), "");
    }
    EXPECT_EQ(seen.size(), 8u);
}

TEST_F(LoadDisk, PathsAsComposed) {
    ASSERT_EQ(Load(15), 0);
    const std::string& h = stores->h;
    std::map<std::string, const tagCERTINFO*> rec;
    for (int i = 0; i < disk->m_nCertCount; ++i) rec[bySerial[disk->m_pCertList[i].szSerialNumber]] = &disk->m_pCertList[i];
    struct Row {
        const char* name;
        int domain;
        std::string sign, key, km, kmKey;
    };
    const std::vector<Row> rows = {
        {"gpki_sig", 1, h + "/GPKI/Certificate/class1/kimcs_sig.cer", h + "/GPKI/Certificate/class1/kimcs_sig.key",
         h + "/GPKI/Certificate/class1/kimcs_env.cer", h + "/GPKI/Certificate/class1/kimcs_env.key"},
        {"ys_sign", 2, h + "/NPKI/yessign/USER/ys1/signCert.der", h + "/NPKI/yessign/USER/ys1/signPri.key",
         h + "/NPKI/yessign/USER/ys1/kmCert.der", h + "/NPKI/yessign/USER/ys1/kmPri.key"},
        {"ys2_sign", 2, h + "/NPKI/yessign/USER/ys2/signCert.der", h + "/NPKI/yessign/USER/ys2/signPri.key", "", ""},
        {"sk_sign", 2, h + "/NPKI/SignKorea/USER/sk1/signCert.der", h + "/NPKI/SignKorea/USER/sk1/signPri.key",
         h + "/NPKI/SignKorea/USER/sk1/kmCert.der", ""},
        {"mpki_u1", 4, h + "/MPKI/USER//u1/signCert.der", h + "/MPKI/USER//u1/signPri.key", "", ""},
        {"priv_a", 8, h + "/VorelSecurity/VULTCERT/VULT//p1/signCert.der",
         h + "/VorelSecurity/VULTCERT/VULT//p1/signPri.key", h + "/VorelSecurity/VULTCERT/VULT//p1/kmCert.der",
         h + "/VorelSecurity/VULTCERT/VULT//p1/kmPri.key"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(rec.count(row.name));
        const tagCERTINFO& r = *rec[row.name];
        EXPECT_EQ(r.nPKIType, row.domain);
        EXPECT_EQ(std::string(r.szSignCertPath), row.sign);
        EXPECT_EQ(std::string(r.szSignPriKeyPath), row.key);
        EXPECT_EQ(std::string(r.szKmCertPath), row.km);
        EXPECT_EQ(std::string(r.szKmPriKeyPath), row.kmKey);
    }
    // A key-management pair read from disk goes into the record.
    std::vector<uint8_t> km = Bytes(Store("ys_km.cer"));
    EXPECT_EQ(rec["ys_sign"]->nKmCertLen, static_cast<int>(km.size()));
    EXPECT_GT(rec["ys_sign"]->nEncKmPriKeyLen, 0);
    EXPECT_EQ(rec["sk_sign"]->nKmCertLen, 0);  // no key file: the pair is not read
}

// The record's texts are those of the toolkit's getters on the same
// certificate.
TEST_F(LoadDisk, TextsEqualGetters) {
    ASSERT_EQ(Load(2), 0);
    for (int i = 0; i < disk->m_nCertCount; ++i) {
        const tagCERTINFO& r = disk->m_pCertList[i];
        BINSTR b{nullptr, 0};
        ASSERT_EQ(QX_BINSTR_SetData(binding.h, const_cast<unsigned char*>(r.bySignCert), r.nSignCertLen, &b), 0);
        ASSERT_EQ(CertLoad(binding.h, &b), 0);
        struct Getter {
            int (*fn)(void*, int, char*);
            const char* field;
        };
        const Getter getters[] = {{CertGetSerialNum, r.szSerialNumber}, {CertGetSubjectName, r.szSubjectDN},
                                  {CertGetUID, r.szUID},                {CertGetKeyUsage, r.szKeyUsage},
                                  {CertGetCRLDP, r.szCRLDP},            {CertGetCertPolicy, r.szCertPolicy},
                                  {CertGetPolicyID, r.szPolicyID},      {CertGetAuthKeyID, r.szAuthKeyID},
                                  {CertGetSubKeyID, r.szSubjectKeyID},  {CertGetSignatureAlgorithm, r.szSignatureAlgorithm}};
        for (const Getter& g : getters) {
            char text[2048] = "";
            ASSERT_EQ(g.fn(binding.h, sizeof text, text), 0);
            EXPECT_STREQ(g.field, text);
        }
        CertUnLoad(binding.h);
        QX_BINSTR_Delete(binding.h, &b);
    }
}

TEST_F(LoadDisk, PolicyNamesFromList) {
    ASSERT_EQ(Load(2), 0);
    for (int i = 0; i < disk->m_nCertCount; ++i) {
        const tagCERTINFO& r = disk->m_pCertList[i];
        std::string name = bySerial[r.szSerialNumber];
        SCOPED_TRACE(name);
        if (name == "ys_sign" || name == "cc_expired")
            EXPECT_STREQ(r.szPolicyName, "yessign personal\r");  // the CR of the line stays
        else  // no entry (the last line of the file has no newline): the OID text
            EXPECT_STREQ(r.szPolicyName, r.szPolicyID);
    }
}

TEST_F(LoadDisk, NothingListedAnswers1115) {
    CCertStoreEnv::SetHomeDirectory((stores->dir.path() + "/nothing").c_str());
    EXPECT_EQ(Load(15), 1115);
    EXPECT_EQ(disk->m_nCertCount, 0);
    EXPECT_EQ(disk->m_pCertList, nullptr);
}

TEST_F(LoadDisk, EmptyRemovableRootRefused) {
    disk->m_szRemovablePath[0] = 0;
    EXPECT_EQ(Load(2, 2), 1111);
}

TEST_F(LoadDisk, DirectorySlots) {
    const std::string& h = stores->h;
    disk->m_nMediaType = 1;
    EXPECT_EQ(disk->GetDirectoryCount(1), 2);
    EXPECT_EQ(disk->GetDirectoryCount(2), 7);
    EXPECT_EQ(disk->GetDirectoryCount(4), 1);
    EXPECT_EQ(disk->GetDirectoryCount(8), 4);
    EXPECT_EQ(disk->GetDirectoryCount(3), 0);
    ASSERT_EQ(Load(2), 0);
    const char* issuers[] = {"yessign", "SignKorea", "TradeSign", "CrossCert", "SignGate", "KICA", "NCASign"};
    ASSERT_EQ(disk->m_nNPKIDirCount, 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(std::string(disk->m_pNPKIDirs[i]), h + "/NPKI/" + issuers[i] + "/USER/");
    ASSERT_EQ(Load(8), 0);
    ASSERT_EQ(disk->m_nPrivateDirCount, 4);
    EXPECT_EQ(std::string(disk->m_pPrivateDirs[0]), h + "/VorelSecurity/VULTCERT/VULT/");
    EXPECT_EQ(std::string(disk->m_pPrivateDirs[1]), h + "/NPKI/VULT/User/");
    EXPECT_STREQ(disk->m_pPrivateDirs[2], "");
    EXPECT_EQ(disk->GetCertDirectory(16, 0), 0);
}

// The fill pass never writes beyond the list and reports where it stopped.
TEST_F(LoadDisk, FillPassStaysInsideList) {
    ASSERT_EQ(Load(2), 0);
    ASSERT_EQ(disk->m_nCertCount, 4);
    ASSERT_TRUE(disk->AllocCertList(2));
    int out = -1;
    EXPECT_EQ(disk->GetNPKICertList(false, 0, &out), 0);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(disk->m_nCertCount, 2);
    EXPECT_NE(disk->m_pCertList[1].nSignCertLen, 0);
    out = -1;
    EXPECT_EQ(disk->GetNPKICertList(true, 0, &out), 0);
    EXPECT_EQ(out, 4);
}

// A clock that moves a year on after a set number of readings: a
// candidate counted before the move is expired (and hidden) when filled.
int g_clockReads = 0;
int g_clockSwitch = 0;
time_t MovingClock() { return ++g_clockReads > g_clockSwitch ? g_now + 400 * 86400LL : g_now; }

// Every candidate is read and parsed once; one that fails leaves no empty
// entry: the count is the number filled.
TEST_F(LoadDisk, FailedCandidateLeavesNoGap) {
    disk->m_LoadOpt.bHideExpired = 1;
    g_clockReads = 0;
    g_clockSwitch = 1 << 30;
    CCertStoreEnv::SetClock(&MovingClock);
    ASSERT_EQ(Load(2), 0);
    ASSERT_EQ(disk->m_nCertCount, 3);  // ys1, ys2, sk1; the expired one hidden
    const int perLoad = g_clockReads;
    // Four candidates (the expired one too) parsed once, each reading the
    // clock alike.
    ASSERT_EQ(perLoad % 4, 0);
    // Move the clock after the first candidate.
    g_clockReads = 0;
    g_clockSwitch = perLoad / 4;
    ASSERT_EQ(Load(2), 0);
    ASSERT_EQ(disk->m_nCertCount, 1);
    EXPECT_GT(disk->m_pCertList[0].nSignCertLen, 0);
    // Nothing passes at all: no list.
    g_clockReads = 0;
    g_clockSwitch = 0;
    EXPECT_EQ(Load(2), 1115);
    EXPECT_EQ(disk->m_nCertCount, 0);
    EXPECT_EQ(disk->m_pCertList, nullptr);
}

// Files over the 4096 bytes of their field keep the entry off the list.
TEST_F(LoadDisk, OversizedFilesNotListed) {
    qxtest::TempDir d;
    std::vector<uint8_t> cert = Bytes(Store("ys2_sign.cer"));
    std::vector<uint8_t> key = Bytes(Store("ys2_sign.key"));
    // Which of sign certificate, sign key, key-management certificate and
    // key is oversized; "none" shows the same files list when they fit.
    struct Case {
        const char* name;
        int big;
        int want;
    } cases[] = {{"none", -1, 0}, {"cert", 0, 1122}, {"key", 1, 1122}, {"kmCert", 2, 1122}, {"kmKey", 3, 1122}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> big(4097, 0x30);
        const char* files[] = {"c.der", "k.key", "km.der", "km.key"};
        const std::vector<uint8_t>* contents[] = {&cert, &key, &cert, &key};
        for (int i = 0; i < 4; ++i) qxtest::writeFile(d.file(files[i]), i == c.big ? big : *contents[i]);
        tagCERTINFO* rec = new tagCERTINFO();
        rec->nPKIType = 2;
        std::snprintf(rec->szSignCertPath, sizeof rec->szSignCertPath, "%s", d.file("c.der").c_str());
        std::snprintf(rec->szSignPriKeyPath, sizeof rec->szSignPriKeyPath, "%s", d.file("k.key").c_str());
        std::snprintf(rec->szKmCertPath, sizeof rec->szKmCertPath, "%s", d.file("km.der").c_str());
        std::snprintf(rec->szKmPriKeyPath, sizeof rec->szKmPriKeyPath, "%s", d.file("km.key").c_str());
        EXPECT_EQ(disk->ParsingCert(true, rec), c.want);
        if (c.want == 0) {
            EXPECT_EQ(rec->nKmCertLen, static_cast<int>(cert.size()));
            delete rec;
            continue;
        }
        // Nothing of an oversized file reaches its field.
        EXPECT_EQ(c.big == 0 ? rec->nSignCertLen : c.big == 1 ? rec->nEncSignPriKeyLen
                  : c.big == 2 ? rec->nKmCertLen : rec->nEncKmPriKeyLen, 0);
        delete rec;
    }
}

TEST_F(LoadDisk, ParseResults) {
    struct Case {
        const char* name;
        const char* cert;
        const char* key;
        int loadType;
        int want;
    };
    const Case cases[] = {
        {"listed", "ys2_sign.cer", "ys2_sign.key", 0, 0},
        {"missingKey", "ys2_sign.cer", "absent.key", 0, 1122},
        {"noCRLDP", "kica_nocrldp.cer", "kica_nocrldp.key", 0, 1122},
        {"noPolicy", "nopolicy.cer", "nopolicy.key", 0, 1122},
        {"notACertificate", "ys2_sign.key", "ys2_sign.key", 0, 1122},
        {"kmRequired", "ys2_sign.cer", "ys2_sign.key", 2, 1502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disk->m_LoadOpt.nLoadType = c.loadType;
        tagCERTINFO* rec = new tagCERTINFO();
        rec->nPKIType = 2;
        std::snprintf(rec->szSignCertPath, sizeof rec->szSignCertPath, "%s", Store(c.cert).c_str());
        std::snprintf(rec->szSignPriKeyPath, sizeof rec->szSignPriKeyPath, "%s", Store(c.key).c_str());
        EXPECT_EQ(disk->ParsingCert(false, rec), c.want);
        delete rec;
    }
}

// Log lines name the call and code, never key or password bytes.
TEST_F(LoadDisk, LogHoldsNoKeyBytes) {
    qxtest::TempDir d;
    std::string log = d.file("error.log");
    std::snprintf(disk->m_szLogPath, sizeof disk->m_szLogPath, "%s", log.c_str());
    std::snprintf(disk->m_LoadOpt.szSerialFilter, sizeof disk->m_LoadOpt.szSerialFilter, "%s", "00");
    ASSERT_EQ(Load(15), 1115);
    disk->m_LoadOpt.szSerialFilter[0] = 0;
    ASSERT_EQ(Load(15), 0);  // the decoys log their failing calls
    std::vector<uint8_t> text = Bytes(log);
    std::string s(text.begin(), text.end());
    EXPECT_NE(s.find("Check SerialNumber pass"), std::string::npos);
    EXPECT_NE(s.find("CertGetCRLDP()"), std::string::npos);
    EXPECT_NE(s.find("MediaDiskReadFile()"), std::string::npos);
    EXPECT_EQ(s.find("fixture-pass"), std::string::npos);
    for (const char* name : {"ys_sign.key", "ys_km.key", "gpki_sig.key"}) {
        std::vector<uint8_t> key = Bytes(Store(name));
        // No run of 8 key bytes, raw or as hex, appears in the log.
        for (size_t at = 0; at + 8 <= key.size(); at += 8) {
            std::string raw(key.begin() + static_cast<long>(at), key.begin() + static_cast<long>(at + 8));
            ASSERT_EQ(s.find(raw), std::string::npos) << name << " at " << at;
            char hex[17];
            for (int k = 0; k < 8; ++k) std::snprintf(hex + 2 * k, 3, "%02x", key[at + static_cast<size_t>(k)]);
            ASSERT_EQ(s.find(hex), std::string::npos) << name << " at " << at;
        }
    }
}

}  // namespace
