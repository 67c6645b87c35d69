// The option and result records against python3's ctypes: the same fields
// in the same order must land on the same offsets, so that the process
// library and the window read each other's records.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <sstream>

#include "PythonView.h"
#include "SelectCertRecords.h"

namespace {

// Checks that four C++ records have the memory layout that Python's ctypes gives the same
// declarations. The script declares each record as a ctypes Structure and prints its size and then
// one line per field with the field's offset. The test parses those lines into a map keyed by
// record and field, builds a second map from sizeof and offsetof, and compares the two. Adding,
// moving or resizing a field therefore means editing the record's header, the script and the
// test's table together.
const char* kScript = R"PY(
import ctypes as c
C = c.c_char; U = c.c_ubyte; I = c.c_int
class INITOPT(c.Structure):
    _fields_ = [('szInstallPath', C*260), ('nLanguage', I)]
class LOADOPT(c.Structure):
    _fields_ = [('nLoadCAType', I), ('nLoadType', I), ('nLoadOption', I), ('szSubjectDN', C*256),
                ('szSerialNumber', C*1024), ('szPolicyOIDs', C*2048), ('szLogoName', C*1024), ('nToolTip', I),
                ('bMemoryCert', U), ('szMemCert', U*4096), ('szMemPriKey', U*4096), ('nMemCertLen', I),
                ('nMemPriKeyLen', I)]
class EXTRA(c.Structure):
    _fields_ = [('szLogoData', C*200000)]
class SELCERT(c.Structure):
    _fields_ = [('nMediaType', I), ('szSignCert', U*4096), ('nSignCertLen', I), ('szSignPriKey', U*2048),
                ('nSignPriKeyLen', I), ('szKmCert', U*4096), ('nKmCertLen', I), ('szKmPriKey', U*2048),
                ('nKmPriKeyLen', I), ('szSubjectDN', C*260), ('szSubjectCN', C*260), ('szIssuerDN', C*1024),
                ('szIssuerCN', C*1024), ('szVIDRandom', U*1024), ('nVIDRandomLen', I), ('szSignCertPath', C*260),
                ('szSignPriKeyPath', C*260), ('szKmCertPath', C*260), ('szKmPriKeyPath', C*260),
                ('szPolicyOID', C*256), ('szSerialNumber', C*256), ('szValidFrom', C*1024), ('szValidTo', C*1024)]
for name, s in (('INITOPT', INITOPT), ('LOADOPT', LOADOPT), ('EXTRA', EXTRA), ('SELCERT', SELCERT)):
    print(name, 'size', c.sizeof(s))
    for f, _ in s._fields_:
        print(name, f, getattr(s, f).offset)
)PY";

// Builds one map entry: the key is the script's record name, a dot and the stringised field name,
// and the value is the field's byte offset. FIELD("INITOPT", tagINITOPT, nLanguage) gives
// {"INITOPT.nLanguage", 260}, as the 260-byte path before it ends on a multiple of four.
#define FIELD(rec, tag, f) {std::string(rec) + "." #f, offsetof(tag, f)}

TEST(Records, LayoutMatchesCtypes) {
    std::string out;
    ASSERT_EQ(qxtest::runPython(kScript, {}, &out), 0) << out;
    std::map<std::string, size_t> py;
    // Each line has three words, such as "INITOPT size 264", which becomes py["INITOPT.size"] =
    // 264. Sizes thus share the map with offsets, so a record must not have a field called size.
    for (const std::string& line : qxtest::linesOf(out)) {
        std::istringstream in(line);
        std::string rec, field;
        size_t value = 0;
        in >> rec >> field >> value;
        py[rec + "." + field] = value;
    }
    // Padding matters in LOADOPT: the single byte bMemoryCert at 4368 puts szMemCert at 4369, and
    // szMemPriKey ends at 12561, so nMemCertLen moves up to 12564. A packing setting on one side
    // would show there first.
    const std::map<std::string, size_t> ours = {
        {"INITOPT.size", sizeof(tagINITOPT)},
        FIELD("INITOPT", tagINITOPT, szInstallPath),
        FIELD("INITOPT", tagINITOPT, nLanguage),
        {"LOADOPT.size", sizeof(tagLOADSELECTCERTOPTION)},
        FIELD("LOADOPT", tagLOADSELECTCERTOPTION, nLoadCAType),
        FIELD("LOADOPT", tagLOADSELECTCERTOPTION, nLoadType),
        FIELD("LOADOPT", tagLOADSELECTCERTOPTION, nLoadOption),
        FIELD("LOADOPT", tagLOADSELECTCERTOPTION, szSubjectDN),
        FIELD("LOADOPT", tagLOADSELECTCERTOPTION, szSerialNumber),
        FIELD("LOADOPT", tagLOADSELECTCERTOPTION, szPolicyOIDs),
        FIELD("LOADOPT", tagLOADSELECTCERTOPTION, szLogoName),
        FIELD("LOADOPT", tagLOADSELECTCERTOPTION, nToolTip),
        FIELD("LOADOPT", tagLOADSELECTCERTOPTION, bMemoryCert),
        FIELD("LOADOPT", tagLOADSELECTCERTOPTION, szMemCert),
        FIELD("LOADOPT", tagLOADSELECTCERTOPTION, szMemPriKey),
        FIELD("LOADOPT", tagLOADSELECTCERTOPTION, nMemCertLen),
        FIELD("LOADOPT", tagLOADSELECTCERTOPTION, nMemPriKeyLen),
        {"EXTRA.size", sizeof(tagEXTRAOPTION)},
        FIELD("EXTRA", tagEXTRAOPTION, szLogoData),
        {"SELCERT.size", sizeof(tagSELCERTINFO)},
        FIELD("SELCERT", tagSELCERTINFO, nMediaType),
        FIELD("SELCERT", tagSELCERTINFO, szSignCert),
        FIELD("SELCERT", tagSELCERTINFO, nSignCertLen),
        FIELD("SELCERT", tagSELCERTINFO, szSignPriKey),
        FIELD("SELCERT", tagSELCERTINFO, nSignPriKeyLen),
        FIELD("SELCERT", tagSELCERTINFO, szKmCert),
        FIELD("SELCERT", tagSELCERTINFO, nKmCertLen),
        FIELD("SELCERT", tagSELCERTINFO, szKmPriKey),
        FIELD("SELCERT", tagSELCERTINFO, nKmPriKeyLen),
        FIELD("SELCERT", tagSELCERTINFO, szSubjectDN),
        FIELD("SELCERT", tagSELCERTINFO, szSubjectCN),
        FIELD("SELCERT", tagSELCERTINFO, szIssuerDN),
        FIELD("SELCERT", tagSELCERTINFO, szIssuerCN),
        FIELD("SELCERT", tagSELCERTINFO, szVIDRandom),
        FIELD("SELCERT", tagSELCERTINFO, nVIDRandomLen),
        FIELD("SELCERT", tagSELCERTINFO, szSignCertPath),
        FIELD("SELCERT", tagSELCERTINFO, szSignPriKeyPath),
        FIELD("SELCERT", tagSELCERTINFO, szKmCertPath),
        FIELD("SELCERT", tagSELCERTINFO, szKmPriKeyPath),
        FIELD("SELCERT", tagSELCERTINFO, szPolicyOID),
        FIELD("SELCERT", tagSELCERTINFO, szSerialNumber),
        FIELD("SELCERT", tagSELCERTINFO, szValidFrom),
        FIELD("SELCERT", tagSELCERTINFO, szValidTo),
    };
    // The loop below walks our table and would miss a name that just the script prints; the equal
    // counts catch that.
    EXPECT_EQ(py.size(), ours.size());
    for (const auto& kv : ours) {
        auto it = py.find(kv.first);
        // Fatal, because the next line dereferences the iterator. A differing offset is non-fatal,
        // so one run lists the mismatches of the records together.
        ASSERT_NE(it, py.end()) << kv.first;
        EXPECT_EQ(it->second, kv.second) << kv.first;
    }
}

}  // namespace
