// The language files read by python3 alone (strict euc_kr codec,
// configparser): every key in its section, the two exceptions included, the
// format keys with exactly one "%s", and no key twice or in the wrong section.
#include <gtest/gtest.h>

#include <string>

#include "PythonView.h"

namespace {

// Takes the file path and '1' or '0' for whether Hangul is expected. Faults are gathered in bad
// and printed together, so one run names them all while still exiting with 0. A byte that is not
// valid EUC-KR, a repeated key or a failed assert raises instead, giving a non-zero exit. The
// assert guards the key lists themselves against a lost or doubled name. Interpolation is off so
// that "%s" is read as plain text, and optionxform is replaced because configparser would
// otherwise lower-case the keys. Counting '%' as well as '%s' rejects a value such as "%s %d".
const char* kScript = R"PY(
import sys, configparser
ui = '''DLG_SELCERT_CAPITON DLG_SELCERT_ORIGIN DLG_GROUPBOX_MEDIA DLG_FINDCERT_TEXT DLG_BUTTON_FIND
DLG_STATIC_CERTPASSWORD DLG_BUTTON_OK DLG_BUTTON_CANCEL DLG_BUTTON_VIEW DLG_CERTLISTCTRL_DN DLG_CERTLISTCTRL_ISSUER
DLG_CERTLISTCTRL_USAGE DLG_CERTLISTCTRL_VALIDITYTO DLG_BUTTONMEDIA_HDD DLG_BUTTONMEDIA_REMOVE DLG_BUTTONMEDIA_USIM
DLG_BUTTONMEDIA_PKCS11 DLG_BUTTONMEDIA_SMCARD DLG_BUTTONMEDIA_PHONE DLG_BUTTONMEDIA_MEMORY
MSG_MANAGEUSER_ALERT_TITLE_IMPORT DLG_CERTPASSWORD_CAPITON DLG_CERTPASSWORD_INPUT DLG_REMOVABLE_CAPTION
DLG_REMOVABLE_TITLE DLG_REMOVABLE_LIST DLG_CERTVIEW_CAPITON DLG_CERVIEWMAIN_TABNORMAL DLG_CERVIEWMAIN_TABDETAIL
DLG_BUTTON_VERIFY DLG_CERVIEWNORAL_TITLE DLG_CERVIEWNORAL_USAGETITLE DLG_CERVIEWNORAL_EXPLAIN
DLG_CERVIEWNORAL_SUBJECTTITLE DLG_CERVIEWNORAL_ISSUERTITLE DLG_CERVIEWNORAL_DATETITLE DLG_CERVIEWNORAL_USETITLE
DLG_CERVIEWNORAL_STATETITLE DLG_CERVIEWNORAL_CERTVALID DLG_CERVIEWNORAL_CERTRENEWAL DLG_CERVIEWNORAL_CERTEXPIRED
DLG_CERVIEWNORAL_KEYUSAGE_DIGITALSIGN DLG_CERVIEWNORAL_KEYUSAGE_NONREPUDIATION
DLG_CERVIEWNORAL_KEYUSAGE_KEYENCIPHERMENT DLG_CERVIEWNORAL_KEYUSAGE_DATAENCIPHERMENT
DLG_CERVIEWNORAL_KEYUSAGE_KEYAGREEMENT DLG_CERVIEWNORAL_KEYUSAGE_KEYCERTSIGN DLG_CERVIEWNORAL_KEYUSAGE_CRLSIGN
DLG_CERVIEWNORAL_KEYUSAGE_ENCIPHERONLY DLG_CERVIEWNORAL_KEYUSAGE_DECIPHERONLY DLG_CERVIEWDETAIL_LISTFIELD
DLG_CERVIEWDETAIL_LISTCONTENTS DLG_CERVIEWDETAIL_FIELDVERSION DLG_CERVIEWDETAIL_FIELDSERIAL
DLG_CERVIEWDETAIL_FIELDSIGNALG DLG_CERVIEWDETAIL_FIELDISSUER DLG_CERVIEWDETAIL_FIELDBEFORE
DLG_CERVIEWDETAIL_FIELDAFTER DLG_CERVIEWDETAIL_FIELDDN DLG_CERVIEWDETAIL_FIELDPUBKEYALG
DLG_CERVIEWDETAIL_FIELDAUTHKEYID DLG_CERVIEWDETAIL_FIELDSUBKEYID DLG_CERVIEWDETAIL_FIELDKEYUSAGE
DLG_CERVIEWDETAIL_FIELDPOLICY DLG_CERVIEWDETAIL_FIELDALTNAME DLG_CERVIEWDETAIL_FIELDCRLDP DLG_CERVIEWDETAIL_FIELDAIA
DLG_CERVIEWDETAIL_FIELDLOCATION'''.split()
msg = '''MSG_SELECTCERT_NOCERT MSG_SELECTCERT_SELCERTINPUTPWD MSG_SELECTCERT_FAIL MSG_SELECTCERT_NOCERT_SIGN
MSG_SELECTCERT_NOTSELECTCERT MSG_SELECTCERT_INPUTPASSWORD MSG_SELECTCERT_PASSWORD_MAX
MSG_SELECTCERT_PASSWORD_DIFFERENT MSG_SELECTCERT_PASSWORD_DIFFERENT_KOR MSG_SELECTCERT_GETPRIKEY
DLG_CERTPASSWORD_WRONG_PKCS11 MSG_SELECTCERT_REMDRIVE_GETINFOFAIL MSG_SELECTCERT_EXIRED
MSG_MANAGEUSER_ALERTCANCEL_CERTIMPORT MSG_MANAGEUSER_ALERTFAIL_CERTIMPORT MSG_CERTVERIFY_FAIL
MSG_CERTVERIFY_DETAILMSG MSG_CERTVERIFY_SUCESS'''.split()
assert len(set(ui)) + len(set(msg)) == 86, (len(ui), len(msg))
path, korean = sys.argv[1], sys.argv[2] == '1'
text = open(path, 'rb').read().decode('euc_kr', 'strict')
p = configparser.ConfigParser(interpolation=None, strict=True)
p.optionxform = str
p.read_string(text)
bad = []
if sorted(p.sections()) != ['Message', 'UserInterface']:
    bad.append('sections ' + ','.join(p.sections()))
for section, keys in (('UserInterface', ui), ('Message', msg)):
    have = set(p[section].keys()) if section in p else set()
    for k in keys:
        if k not in have or not p[section][k].strip():
            bad.append('missing %s/%s' % (section, k))
    for k in have - set(keys):
        bad.append('stray %s/%s' % (section, k))
for section, k in (('UserInterface', 'DLG_SELCERT_ORIGIN'), ('Message', 'MSG_SELECTCERT_EXIRED')):
    v = p[section].get(k, '')
    if v.count('%s') != 1 or v.count('%') != 1:
        bad.append('format ' + k)
hangul = any('\uac00' <= ch <= '\ud7a3' for ch in text)
if hangul != korean:
    bad.append('hangul %s' % hangul)
print('\n'.join(bad) if bad else 'ok')
)PY";

struct LangCase {
    const char* file;
    // Checked in both directions: a Korean file without a single Hangul syllable fails, and so
    // does an English file that contains one.
    bool korean;
};

// Without this, GoogleTest would describe a failing parameter by the raw bytes of the struct.
void PrintTo(const LangCase& c, std::ostream* os) { *os << c.file; }
class LanguageFiles : public ::testing::TestWithParam<LangCase> {};

TEST_P(LanguageFiles, EveryKeyInItsSection) {
    std::string out;
    const std::string path = std::string(QX_CERTUI_DIR) + "/lang/" + GetParam().file;
    // A non-zero exit means the script raised, so its output is shown and the test ends. Missing
    // or stray keys leave the exit code at 0 and surface in the comparison that follows.
    ASSERT_EQ(qxtest::runPython(kScript, {path, GetParam().korean ? "1" : "0"}, &out), 0) << out;
    // The newline comes from Python's print. The match is exact, so a listed fault or any
    // additional captured output fails the test and appears in the message.
    EXPECT_EQ(out, "ok\n");
}

// The test names come from the flag and not from the file, and GoogleTest needs them unique; a
// second file with the same flag would need another naming rule.
INSTANTIATE_TEST_SUITE_P(Files, LanguageFiles, ::testing::Values(LangCase{"KOR.ini", true}, LangCase{"ENG.ini", false}),
                         [](const ::testing::TestParamInfo<LangCase>& i) { return i.param.korean ? "KOR" : "ENG"; });

// The committed KOR.ini is what its UTF-8 source gives.
TEST(LanguageFiles, KoreanFileMatchesItsSource) {
    // This plain test can share the suite name because the parameterised one is registered with
    // its prefix, as Files/LanguageFiles.
    std::string out;
    const std::string dir = std::string(QX_CERTUI_DIR) + "/lang/";
    // The source is read in text mode, which turns CRLF into LF, while KOR.ini is read as raw
    // bytes. KOR.ini must therefore have LF line ends whatever the source uses. A character that
    // EUC-KR cannot hold makes encode raise, which shows as a non-zero exit.
    ASSERT_EQ(qxtest::runPython("import sys\n"
                                "src = open(sys.argv[1], encoding='utf-8').read()\n"
                                "print(src.encode('euc_kr') == open(sys.argv[2], 'rb').read())\n",
                                {dir + "KOR.utf8.ini", dir + "KOR.ini"}, &out),
              0)
        << out;
    // A mismatch prints False and still exits with 0, so the exit code alone would not reveal it.
    EXPECT_EQ(out, "True\n");
}

}  // namespace
