// UTCTime and GeneralizedTime: text checks with their codes, writing, the
// decoders, and outside truth from Python's calendar.timegm (expected epochs)
// and the openssl command line. Time checks run under three zones (UTC,
// Asia/Seoul, Europe/Berlin): the results must not depend on the zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "ASN1GeneralizedTime.h"
#include "ASN1UTCTime.h"
#include "Asn1TestUtil.h"
#include "TestUtil.h"

namespace {

using qxtest::textOf;
std::string info(ASN1Object& o) { return static_cast<char*>(o.getErrorInfo()); }
const unsigned char* u8(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        if (old) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadOld = false;
    std::string m_old;
};

const char* const kZones[] = {"UTC", "Asia/Seoul", "Europe/Berlin"};

struct TimeCase {
    const char* text;
    int code;
    long epoch;  // when code is 0 (calendar.timegm)
};

const TimeCase kUtcCases[] = {
    {"9912312359Z", 0, 946684740},
    {"491231235959Z", 0, 2524607999},
    {"500101000000Z", 0, -631152000},
    {"700101000000Z", 0, 0},
    {"240701120000Z", 0, 1719835200},
    {"000229000000Z", 0, 951782400},
    {"0001010000+0900", 0, 946652400},
    {"000101000000-0130", 0, 946690200},
    {"4912312359-0001", 0, 2524608000},  // the differential may carry past 2049
    {"5001010000+2359", 0, -631238340},
    {"010229000000Z", 5, 0},
    {"000431000000Z", 6, 0},
    {"000100000000Z", 6, 0},
    {"001301000000Z", 4, 0},
    {"000001000000Z", 4, 0},
    {"0001010000*0900", 10, 0},
    {"00010100000Z", 13, 0},
    {"0001010000000Z", 13, 0},
    {"00010100000000000", 10, 0},
    {"991231235960Z", 9, 0},
    {"9912312360Z", 2, 0},
    {"9912312459Z", 3, 0},
    {"9912312359X", 7, 0},
    {"991231235959X", 8, 0},
    {"0001010000+2400", 12, 0},
    {"0001010000+0060", 11, 0},
    {"991231235", 1, 0},
    {"", 1, 0},
    // Digits are required wherever the text holds a field.
    {"99123123 9Z", 2, 0},
    {"9912312 59Z", 3, 0},
    {"991231+359Z", 3, 0},
    {"99-231235959Z", 4, 0},
    {" 9123123595Z", 13, 0},
    {"+91231235959Z", 13, 0},
    {"9912 12359Z", 6, 0},
    {"99123123595 Z", 9, 0},
    {"9912312359+09 0", 11, 0},
    {"9912312359+ 900", 12, 0},
};

TEST(ASN1UTCTime, CheckTableInEveryZone) {
    for (const char* z : kZones) {
        ZoneScope zone(z);
        for (const TimeCase& c : kUtcCases) {
            ASN1UTCTime t;
            int rc = t.checkUTCTime(u8(c.text), static_cast<long>(strlen(c.text)));
            EXPECT_EQ(rc, c.code) << z << " " << c.text << " " << info(t);
            if (rc == 0) {
                EXPECT_EQ(t.getUTCTime(), c.epoch) << z << " " << c.text;
            } else {
                EXPECT_NE(info(t).find("ASN1UTCTime::checkUTCTime-"), std::string::npos) << info(t);
            }
        }
    }
}

TEST(ASN1UTCTime, Messages) {
    ASN1UTCTime t;
    EXPECT_EQ(t.checkUTCTime(u8("9912312360Z"), 11), 2);
    EXPECT_NE(info(t).find("ASN1UTCTime::checkUTCTime-nMin(2),9912312360Z : minutes error"), std::string::npos)
        << info(t);
    EXPECT_EQ(t.checkUTCTime(u8("99"), 2), 1);
    EXPECT_NE(info(t).find("-length(1),Invalid GMT Format"), std::string::npos) << info(t);
    EXPECT_EQ(t.checkUTCTime(u8("991231235960Z"), 13), 9);
    EXPECT_NE(info(t).find("-length(9),991231235960Z : sec error"), std::string::npos) << info(t);
    // A very long text is quoted in part, and the entry is still written.
    std::string longText = "9912312359" + std::string(5000, 'Z');
    EXPECT_EQ(t.checkUTCTime(u8(longText.c_str()), static_cast<long>(longText.size())), 13);
    EXPECT_NE(info(t).find("UTC Time Format Error"), std::string::npos);
}

TEST(ASN1UTCTime, WritingRefusesYearsOutsideItsRange) {
    struct {
        long t;
        int rc;
        const char* text;
    } cases[] = {
        {0, 0, "700101000000Z"},
        {2524607999L, 0, "491231235959Z"},
        {-631152000L, 0, "500101000000Z"},
        {1719835200L, 0, "240701120000Z"},
        {2524608000L, 1, ""},  // 2050-01-01: would read back as 1950
        {-631152001L, 1, ""},  // 1949-12-31 23:59:59
        {4102444800L, 1, ""},
    };
    for (const auto& c : cases) {
        ASN1UTCTime t;
        t.setUTCTime(86400);
        EXPECT_EQ(t.setUTCTime(c.t), c.rc) << c.t;
        if (c.rc == 0) {
            EXPECT_EQ(textOf(t.getValue()), c.text);
            EXPECT_EQ(t.getUTCTime(), c.t);
            // What we write reads back to the same instant.
            ASN1UTCTime back;
            EXPECT_EQ(back.setValue(t.getValue()), 0);
            EXPECT_EQ(back.getUTCTime(), c.t);
        } else {
            EXPECT_EQ(textOf(t.getValue()), "700102000000Z");  // unchanged
            EXPECT_EQ(t.getUTCTime(), 86400);
            EXPECT_NE(info(t).find("ASN1UTCTime::setUTCTime-m_GMTTime(1)"), std::string::npos) << info(t);
        }
    }
}

TEST(ASN1UTCTime, SettersAndDecoder) {
    ASN1UTCTime t;
    EXPECT_EQ(t.setValue("240701120000Z"), 0);
    EXPECT_EQ(t.getUTCTime(), 1719835200);
    EXPECT_EQ(hexOf(t.toASN1Object()), "170d3234303730313132303030305a");
    EXPECT_EQ(t.setValue("240701120060Z"), 1);
    EXPECT_EQ(textOf(t.getValue()), "240701120000Z");
    EXPECT_EQ(t.getUTCTime(), 1719835200);
    EXPECT_EQ(t.getErrorCode(), 0);
    B514Q::ByteString bs("0001010000+0900");
    EXPECT_EQ(t.setValue(bs), 0);
    EXPECT_EQ(t.getUTCTime(), 946652400);

    for (bool copy : {true, false}) {
        auto enc = hexv("170d3234303730313132303030305a");
        ASN1UTCTime d;
        EXPECT_EQ(d.fromASN1Object(enc.data(), static_cast<int>(enc.size()), copy), 0);
        EXPECT_EQ(d.getUTCTime(), 1719835200);
        auto bad = hexv("170d3234303730313132303036305a");  // seconds 60
        EXPECT_EQ(d.fromASN1Object(bad.data(), static_cast<int>(bad.size()), copy), copy ? 3 : 4);
        EXPECT_NE(info(d).find("ASN1UTCTime::fromASN1Object-checkUTCTime(" + std::string(copy ? "3" : "4") +
                               "),[ASN1UTCTime.cpp:"),
                  std::string::npos)
            << info(d);
        auto wrong = hexv("180f32303234303130313030303030305a");
        EXPECT_EQ(d.fromASN1Object(wrong.data(), static_cast<int>(wrong.size()), copy), 2);
        EXPECT_NE(info(d).find("TagType(24) is not ASN1_TAG_UTCTIME"), std::string::npos);
    }
    B514Q::ByteString enc = bsOf("170b393931323331323335395a");
    ASN1UTCTime c(enc);
    EXPECT_EQ(c.getErrorCode(), 0);
    EXPECT_EQ(c.getUTCTime(), 946684740);
}

const TimeCase kGenStrictCases[] = {
    {"20240229123456Z", 0, 1709210096},
    {"20240101000000Z", 0, 1704067200},
    {"19491231235959Z", 0, -631152001},
    {"20500101000000Z", 0, 2524608000},
    {"99991231235959Z", 0, 253402300799},
    {"00010101000000Z", 0, -62135596800},
    {"20240101000000.5Z", 0, 1704067200},
    {"20240101000000XZ", 0, 1704067200},  // characters before the Z are ignored
    {"20230229123456Z", 6, 0},
    {"20240431000000Z", 7, 0},
    {"2024022912345Z", 1, 0},
    {"20240229123456+0900", 8, 0},
    {"20240229123460Z", 2, 0},
    {"20240229126056Z", 3, 0},
    {"20240229243456Z", 4, 0},
    {"20241329123456Z", 5, 0},
    {"19000229000000Z", 6, 0},
    {"20000229000000Z", 0, 951782400},
    // Digits are required wherever the text holds a field or the fraction.
    {"2024022912345 Z", 2, 0},
    {"202402291234-6Z", 2, 0},
    {"2024022912 456Z", 3, 0},
    {"20240229+23456Z", 4, 0},
    {"2024 229123456Z", 5, 0},
    {"202402 9123456Z", 6, 0},
    {"20240 29123456Z", 5, 0},
    {"2O24022912345 6", 2, 0},
    {"2O240229123456Z", 8, 0},
    {" 2024022912345Z", 4, 0},  // every field shifted: the hour reads 91
    {"20240229123456.Z", 8, 0},
    {"20240229123456.5xZ", 8, 0},
    {"20240229123456.-5Z", 8, 0},
    {"20240229123456.1234567890123456789Z", 8, 0},  // 19 fraction digits
};

TEST(ASN1GeneralizedTime, StrictCheckTableInEveryZone) {
    for (const char* z : kZones) {
        ZoneScope zone(z);
        for (const TimeCase& c : kGenStrictCases) {
            ASN1GeneralizedTime t;
            int rc = t.checkGMTTime(u8(c.text), static_cast<long>(strlen(c.text)), true);
            EXPECT_EQ(rc, c.code) << z << " " << c.text << " " << info(t);
            if (rc == 0) {
                EXPECT_EQ(t.getGMTTime(), c.epoch) << z << " " << c.text;
            }
        }
    }
}

TEST(ASN1GeneralizedTime, LenientReadsFieldsLikeAtoi) {
    struct {
        const char* text;
        int strictCode;
        int lenientCode;
        long epoch;
    } cases[] = {
        {"2024010100 000Z", 3, 0, 1704067200},
        {"2024010100+100Z", 3, 0, 1704067260},
        {"202401010000x0Z", 2, 0, 1704067200},   // "x0" reads as 0
        {"20240101000000.5xZ", 8, 0, 1704067200},
        {"202401010000-1Z", 2, 2, 0},            // -1 seconds: out of range either way
        {"20240229123456.1234567890123456789Z", 8, 8, 0},
    };
    for (const auto& c : cases) {
        ASN1GeneralizedTime t;
        long n = static_cast<long>(strlen(c.text));
        EXPECT_EQ(t.checkGMTTime(u8(c.text), n, true), c.strictCode) << c.text;
        EXPECT_EQ(t.checkGMTTime(u8(c.text), n, false), c.lenientCode) << c.text;
        if (c.lenientCode == 0) {
            EXPECT_EQ(t.getGMTTime(), c.epoch) << c.text;
        }
    }
}

TEST(ASN1GeneralizedTime, Fractions) {
    ASN1GeneralizedTime t;
    EXPECT_EQ(t.checkGMTTime(u8("20240101000000.5Z"), 17, true), 0);
    EXPECT_EQ(t.getMicroSecod(), 5);
    EXPECT_EQ(t.getFractionDigits(), 1);
    EXPECT_EQ(t.checkGMTTime(u8("20240101000000.500Z"), 19, true), 0);
    EXPECT_EQ(t.getMicroSecod(), 500);
    EXPECT_EQ(t.checkGMTTime(u8("20240101000000.05Z"), 18, true), 0);
    EXPECT_EQ(t.getMicroSecod(), 5);
    EXPECT_EQ(t.getFractionDigits(), 2);
    EXPECT_EQ(t.checkGMTTime(u8("20240101000000Z"), 15, true), 0);
    EXPECT_EQ(t.getMicroSecod(), 0);
    EXPECT_EQ(t.getFractionDigits(), 0);

    ASN1GeneralizedTime w;
    EXPECT_EQ(w.setGMTTime(0, 0), 0);
    EXPECT_EQ(textOf(w.getValue()), "19700101000000Z");
    EXPECT_EQ(w.setGMTTime(0, 5), 0);
    EXPECT_EQ(textOf(w.getValue()), "19700101000000.5Z");
    EXPECT_EQ(w.setGMTTime(0, -3), 0);
    EXPECT_EQ(textOf(w.getValue()), "19700101000000Z");
    EXPECT_EQ(w.setGMTTime(1719835200, 123456789012L), 0);
    EXPECT_EQ(textOf(w.getValue()), "20240701120000.123456789012Z");

    // Every fraction read is written back exactly, leading zeros included.
    for (const char* s : {"20240101000000.05Z", "20240101000000.5Z", "20240101000000.500Z", "20240101000000.000001Z",
                          "20240101000000.00Z", "20240101000000Z", "20240101000000.123456789012345678Z"}) {
        ASN1GeneralizedTime in, out;
        ASSERT_EQ(in.setValue(s), 0) << s;
        ASSERT_EQ(out.setGMTTime(in.getGMTTime(), in.getMicroSecod(), in.getFractionDigits()), 0) << s;
        EXPECT_EQ(textOf(out.getValue()), s);
        EXPECT_EQ(out.getFractionDigits(), in.getFractionDigits());
        // And through DER.
        B514Q::ByteString enc = out.toASN1Object();
        ASN1GeneralizedTime dec(enc);
        EXPECT_EQ(dec.getErrorCode(), 0);
        EXPECT_EQ(textOf(dec.getValue()), s);
        EXPECT_EQ(dec.getMicroSecod(), in.getMicroSecod());
    }
}

TEST(ASN1GeneralizedTime, WritingRange) {
    ASN1GeneralizedTime w;
    EXPECT_EQ(w.setGMTTime(253402300799L, 0), 0);
    EXPECT_EQ(textOf(w.getValue()), "99991231235959Z");
    EXPECT_EQ(w.setGMTTime(-62135596800L, 0), 0);
    EXPECT_EQ(textOf(w.getValue()), "00010101000000Z");
    EXPECT_EQ(w.setGMTTime(253402300800L, 0), 1);  // year 10000
    EXPECT_EQ(textOf(w.getValue()), "00010101000000Z");
    EXPECT_EQ(w.setGMTTime(-62167219201L, 0), 1);  // year -1
    EXPECT_EQ(w.setGMTTime(0x7fffffffffffffffL, 0), 1);
    EXPECT_NE(info(w).find("ASN1GeneralizedTime::setGMTTime-m_GMTTime(1)"), std::string::npos) << info(w);
}

TEST(ASN1GeneralizedTime, DecoderAndSetters) {
    for (bool copy : {true, false}) {
        for (bool strict : {true, false}) {
            auto enc = hexv("180f32303234303130313030303030305a");
            ASN1GeneralizedTime d;
            EXPECT_EQ(d.fromASN1Object(enc.data(), static_cast<int>(enc.size()), copy, strict), 0);
            EXPECT_EQ(d.getGMTTime(), 1704067200);
            // 00000000000000Z: taken as it stands, the time is not read.
            auto zero = hexv("180f30303030303030303030303030305a");
            EXPECT_EQ(d.fromASN1Object(zero.data(), static_cast<int>(zero.size()), copy, strict), 0);
            EXPECT_EQ(d.getGMTTime(), 1704067200);
            EXPECT_EQ(textOf(d.getValue()), "00000000000000Z");
            // A leading 0 does not let malformed text past a strict decode.
            auto junk = hexv("180f30617a61616161616161616161615a");  // "0aza...Z"
            EXPECT_EQ(d.fromASN1Object(junk.data(), static_cast<int>(junk.size()), copy, strict),
                      strict ? (copy ? 3 : 4) : 0);
            // 20240101000000XZ decodes.
            auto x = hexv("1810323032343031303130303030303058" "5a");
            EXPECT_EQ(d.fromASN1Object(x.data(), static_cast<int>(x.size()), copy, strict), 0);
            auto bad = hexv("180f32303234303133323030303030305a");  // day 32
            EXPECT_EQ(d.fromASN1Object(bad.data(), static_cast<int>(bad.size()), copy, strict), copy ? 3 : 4);
            EXPECT_NE(info(d).find("ASN1GeneralizedTime::fromASN1Object-checkGMTTime("), std::string::npos);
            EXPECT_NE(info(d).find("-nDay(7),20240132000000Z : day error"), std::string::npos) << info(d);
            auto utc = hexv("170d3234303730313132303030305a");
            EXPECT_EQ(d.fromASN1Object(utc.data(), static_cast<int>(utc.size()), copy, strict), 2);
        }
    }
    // The constructor decodes strictly.
    B514Q::ByteString enc("\x18\x0f" "2024010100 000Z");  // a blank where a digit stands
    EXPECT_EQ(ASN1GeneralizedTime(enc).getErrorCode(), 3);
    ASN1GeneralizedTime lenient;
    EXPECT_EQ(lenient.fromASN1Object(enc, false), 0);
    EXPECT_EQ(lenient.fromASN1Object(enc, true), 3);

    ASN1GeneralizedTime s;
    EXPECT_EQ(s.setValue("00000000000000Z"), 1);
    EXPECT_NE(info(s).find("ASN1GeneralizedTime::setValue-checkGMTTime(1),[ASN1GeneralizedTime.cpp:"),
              std::string::npos)
        << info(s);
    EXPECT_EQ(s.setValue("20240701120000Z"), 0);
    EXPECT_EQ(s.getGMTTime(), 1719835200);
    EXPECT_EQ(s.setDirectValue(u8("garbage"), 7), 0);
    EXPECT_EQ(textOf(s.getValue()), "garbage");
    EXPECT_EQ(s.getGMTTime(), 1719835200);
    EXPECT_EQ(s.getErrorCode(), 0);
}

TEST(ASN1TimePeer, RandomTimesAgreeWithPython) {
    // Python writes random UTCTime and GeneralizedTime texts in every form and
    // computes their instants with calendar.timegm.
    const char* script =
        "import calendar, random\n"
        "r = random.Random(23)\n"
        "for i in range(400):\n"
        "  y = r.randrange(1950, 2050); mo = r.randrange(1, 13); d = r.randrange(1, calendar.monthrange(y, mo)[1] + 1)\n"
        "  h, mi, s = r.randrange(24), r.randrange(60), r.randrange(60)\n"
        "  form = i % 4\n"
        "  base = '%02d%02d%02d%02d%02d' % (y % 100, mo, d, h, mi)\n"
        "  off = r.randrange(-1439, 1440)\n"
        "  sign = '+' if off >= 0 else '-'\n"
        "  diff = '%s%02d%02d' % (sign, abs(off) // 60, abs(off) % 60)\n"
        "  secs = s if form in (1, 3) else 0\n"
        "  t = calendar.timegm((y, mo, d, h, mi, secs)) - off * 60\n"
        "  txt = [base + 'Z', base + '%02dZ' % s, base + diff, base + '%02d' % s + diff][form]\n"
        "  print('U', txt, t if form >= 2 else calendar.timegm((y, mo, d, h, mi, secs)))\n"
        "  gy = r.randrange(1, 10000); gd = min(d, calendar.monthrange(gy, mo)[1])\n"
        "  frac = '' if i % 3 == 0 else '.' + ''.join(r.choice('0123456789') for _ in range(r.randrange(1, 10)))\n"
        "  print('G', '%04d%02d%02d%02d%02d%02d%sZ' % (gy, mo, gd, h, mi, s, frac), calendar.timegm((gy, mo, gd, h, mi, s)))\n";
    std::string out;
    ASSERT_EQ(qxtest::runCommand("python3 -c " + qxtest::shq(script), &out), 0);
    std::istringstream lines(out);
    std::string kind, txt;
    long expect;
    int n = 0;
    for (const char* z : kZones) {
        ZoneScope zone(z);
        lines.clear();
        lines.seekg(0);
        while (lines >> kind >> txt >> expect) {
            if (kind == "U") {
                ASN1UTCTime t;
                ASSERT_EQ(t.setValue(txt.c_str()), 0) << txt << " " << info(t);
                EXPECT_EQ(t.getUTCTime(), expect) << txt;
            } else {
                ASN1GeneralizedTime g;
                ASSERT_EQ(g.setValue(txt.c_str()), 0) << txt << " " << info(g);
                EXPECT_EQ(g.getGMTTime(), expect) << txt;
                ASN1GeneralizedTime w;
                ASSERT_EQ(w.setGMTTime(g.getGMTTime(), g.getMicroSecod(), g.getFractionDigits()), 0);
                EXPECT_EQ(textOf(w.getValue()), txt);
            }
            ++n;
        }
    }
    EXPECT_EQ(n, 3 * 800);
}

TEST(ASN1TimePeer, OpensslBothWays) {
    qxtest::TempDir dir;
    std::string path = dir.file("t.der");
    // Ours, read by openssl.
    ASN1UTCTime u;
    ASSERT_EQ(u.setUTCTime(2524607999L), 0);
    ASN1GeneralizedTime g;
    ASSERT_EQ(g.setGMTTime(1719835200, 5, 2), 0);
    struct {
        ASN1Object* obj;
        const char* shown;
    } ours[] = {{&u, "UTCTIME           :491231235959Z"}, {&g, "GENERALIZEDTIME   :20240701120000.05Z"}};
    for (auto& c : ours) {
        B514Q::ByteString enc = c.obj->toASN1Object();
        qxtest::writeFile(path, std::vector<uint8_t>(enc.getBuffer(), enc.getBuffer() + enc.getLength()));
        std::string out;
        ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + qxtest::shq(path), &out), 0) << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    }
    // openssl's, read by us.
    std::string out;
    ASSERT_EQ(qxtest::openssl("asn1parse -genstr UTCTIME:0001010000+0900 -noout -out " + qxtest::shq(path), &out), 0)
        << out;
    auto bytes = qxtest::readFile(path);
    B514Q::ByteString enc(bytes.data(), static_cast<long>(bytes.size()));
    ASN1UTCTime ru(enc);
    EXPECT_EQ(ru.getErrorCode(), 0);
    EXPECT_EQ(ru.getUTCTime(), 946652400);
    ASSERT_EQ(qxtest::openssl("asn1parse -genstr GENTIME:20240229123456.25Z -noout -out " + qxtest::shq(path), &out),
              0)
        << out;
    bytes = qxtest::readFile(path);
    enc = B514Q::ByteString(bytes.data(), static_cast<long>(bytes.size()));
    ASN1GeneralizedTime rg(enc);
    EXPECT_EQ(rg.getErrorCode(), 0);
    EXPECT_EQ(rg.getGMTTime(), 1709210096);
    EXPECT_EQ(rg.getMicroSecod(), 25);
}

}  // namespace
