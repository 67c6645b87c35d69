// Time, validity and X520name records: the edge cases of each, and validities
// of certificates made by the openssl command line, checked against `date`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "RTime.h"
#include "RValidity.h"
#include "RX520name.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::hexOf;
using qxtest::hexv;
using qxtest::bsHex;
using qxtest::textOf;
// Only a pointer is passed on, so the length is lost and this suits plain text; values holding
// zero bytes are built with bsHex instead.
B514Q::ByteString bsOf(const std::string& text) { return B514Q::ByteString(text.c_str()); }
std::string hexText(const std::string& s) {
    return qxtest::toHex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Seconds since the epoch for a UTC calendar text, by the system's `date`.
long dateSeconds(const std::string& when) {
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns long. If the command prints nothing, std::stol throws, which still
    // ends the calling test as a failure. The newline after the number is ignored by std::stol.
    std::string out;
    EXPECT_EQ(qxtest::runCommand("date -u -d " + qxtest::shq(when) + " +%s", &out), 0) << when;
    return std::stol(out);
}

// Choice 1 is the two-digit-year UTCTime (tag 17) and choice 2 the four-digit GeneralizedTime (tag
// 18). The first two rows pin the pivot: year 49 reads as 2049 while 50 reads as 1950.
TEST(RTime, DecodesBothFormsAndTheCenturyRule) {
    struct Case {
        const char* tlvText;  // tag byte (hex) + text
        const char* when;     // for `date`
        int choice;
    } cases[] = {
        {"17" "491231235959Z", "2049-12-31 23:59:59", 1},
        {"17" "500101000000Z", "1950-01-01 00:00:00", 1},
        {"17" "700101000000Z", "1970-01-01 00:00:00", 1},
        {"18" "20510301120000Z", "2051-03-01 12:00:00", 2},
        {"18" "19991231235959Z", "1999-12-31 23:59:59", 2},
        {"18" "20240229000000.25Z", "2024-02-29 00:00:00", 2},
    };
    for (const auto& c : cases) {
        // The first two characters are the tag already in hex; the rest is raw text that still
        // needs encoding. For "491231235959Z" the body has 13 characters, so the element becomes
        // 17 0d followed by the text. The single length octet is enough only for bodies below 128
        // bytes.
        std::string t = c.tlvText;
        std::string body = t.substr(2);
        std::string tlv = t.substr(0, 2) + qxtest::toHex(std::vector<uint8_t>{static_cast<uint8_t>(body.size())}) +
                          hexText(body);
        auto d = hexv(tlv);
        // Both values of the copy flag must decode alike. The buffer d is declared outside this
        // loop, so it outlives each RTime that may still refer to it.
        for (bool copy : {true, false}) {
            RTime r;
            ASSERT_EQ(r.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 0)
                << body << " " << static_cast<char*>(r.getErrorInfo());
            EXPECT_EQ(r.getBitMask(), c.choice) << body;
            // The row with ".25" expects the whole second, since the time is held as a count of
            // seconds.
            EXPECT_EQ(r.getTime(), dateSeconds(c.when)) << body;
        }
    }
}

TEST(RTime, ReencodesCanonically) {
    // a fraction of a second is dropped on re-encoding
    B514Q::ByteString frac = bsHex("1812" + hexText("20240229000000.25Z"));
    RTime r(frac);
    ASSERT_EQ(r.getErrorCode(), 0);
    // The first two bytes are the tag and a one-octet length, so cutting them leaves just the time
    // text.
    EXPECT_EQ(textOf(r.toASN1Object()).substr(2), "20240229000000Z");
    // a decoded UTCTime read in four-digit form, and a GeneralizedTime in two-digit form
    B514Q::ByteString utc = bsHex("170d" + hexText("991231235959Z"));
    RTime u(utc);
    EXPECT_EQ(textOf(u.getGeneralizedTime()), "19991231235959Z");
    B514Q::ByteString gen = bsHex("180f" + hexText("20300102030405Z"));
    RTime g(gen);
    EXPECT_EQ(textOf(g.getUTCTime()), "300102030405Z");
}

// The value decides the form, even when the UTCTime setter was called. 1949 needs four digits just
// as 2050 does: written as "49" it would read back as 2049.
TEST(RTime, TimesUtcTimeCannotHoldAreWrittenAsGeneralizedTime) {
    struct Case {
        const char* when;
        int choice;
        const char* written;
    } cases[] = {
        {"2049-12-31 23:59:59", 1, "170d" "343931323331323335393539 5a"},
        {"2050-01-01 00:00:00", 2, "180f" "3230353030313031303030303030 5a"},
        {"2051-06-30 10:00:00", 2, "180f" "3230353130363330313030303030 5a"},
        {"1949-12-31 23:59:59", 2, "180f" "3139343931323331323335393539 5a"},
    };
    for (const auto& c : cases) {
        RTime r;
        // The setter returns 0 also when it switches to GeneralizedTime, so a caller learns the
        // form from getBitMask, not from the return code.
        EXPECT_EQ(r.setUTCTime(dateSeconds(c.when)), 0);
        EXPECT_EQ(r.getBitMask(), c.choice) << c.when;
        // The expected hex has a space before the final "Z" octet (5a) for legibility; it is
        // removed before comparing.
        std::string want;
        for (char ch : std::string(c.written))
            if (ch != ' ') want += ch;
        EXPECT_EQ(hexOf(r.toASN1Object()), want) << c.when;
        // reading back gives the same instant, never a wrapped century
        RTime back(r.toASN1Object());
        EXPECT_EQ(back.getTime(), dateSeconds(c.when)) << c.when;
    }
    // Here the instant is stored without trouble and the failure comes from the getter, which
    // hands back an empty string and sets the error code.
    RTime late;
    late.setGeneralizedTime(dateSeconds("2051-01-01 00:00:00"));
    EXPECT_EQ(late.getUTCTime().getLength(), 0);
    EXPECT_EQ(late.getErrorCode(), 1) << "no two-digit year for 2051";
}

TEST(RTime, FailuresAndTextSetters) {
    // A well-formed INTEGER, so the refusal is due to the tag and not to a broken length.
    auto notTime = hexv("020100");
    RTime r;
    EXPECT_EQ(r.fromASN1Object(notTime.data(), 3, true), 4);
    EXPECT_NE(std::string(static_cast<char*>(r.getErrorInfo())).find("asnObj(4),Unknown component is chosen."),
              std::string::npos);
    // A fresh object has no choice made, and encoding it gives an empty result with code 3,
    // distinct from the 4 of an unknown tag.
    RTime none;
    EXPECT_EQ(none.toASN1Object().getLength(), 0);
    EXPECT_EQ(none.getErrorCode(), 3);
    EXPECT_NE(std::string(static_cast<char*>(none.getErrorInfo())).find("Any component is not chosen."),
              std::string::npos);

    // Both texts have 13 characters and end in "Z"; they differ in one seconds digit, so the
    // refusal must come from checking the digits and not the length.
    B514Q::ByteString good = bsOf("200101000000Z"), bad = bsOf("2001010000x0Z");
    EXPECT_EQ(r.setUTCTime(good), 0);
    long kept = r.getTime();
    EXPECT_EQ(r.getBitMask(), 1);
    EXPECT_EQ(r.setUTCTime(bad), 1);
    EXPECT_EQ(r.getTime(), kept) << "a refused text leaves time and choice unchanged";
    EXPECT_EQ(r.getBitMask(), 1);
    B514Q::ByteString g = bsOf("20991231235959Z");
    EXPECT_EQ(r.setGeneralizedTime(g), 0);
    EXPECT_EQ(r.getBitMask(), 2);
    EXPECT_EQ(r.getTime(), dateSeconds("2099-12-31 23:59:59"));
}

TEST(RTime, ExplicitTagWrapsTheAlternative) {
    RTime r;
    r.setUTCTime(dateSeconds("2020-01-01 00:00:00"));
    // Tag number 0 with class 0x80 gives the wrapper octet a0, the constructed bit 0x20 being
    // added. Its length 0f covers the inner element: 2 header octets plus 13 of text.
    r.setExplicit(0, 0x80);
    B514Q::ByteString enc = r.toASN1Object();
    EXPECT_EQ(hexOf(enc), "a00f170d" + hexText("200101000000Z"));
    RTime back;
    // The explicit tag is not learned from the input; the reader must be given the same one before
    // decoding.
    back.setExplicit(0, 0x80);
    ASSERT_EQ(back.fromASN1Object(enc), 0);
    EXPECT_EQ(back.getBitMask(), 1);
    EXPECT_EQ(back.getTime(), r.getTime());
    // a wrapper whose length octets run past the input is refused, not read past
    auto cut = hexv("a084");
    EXPECT_NE(back.fromASN1Object(cut.data(), 2, true), 0);
}

TEST(RValidity, CertificatesFromOpenssl) {
    // The expected form of the end date depends on the system clock, as the certificate starts at
    // the moment of the run. 9000 days is about 24.6 years and 20000 about 54.8, which should
    // carry the end past 2049, while 30 days should not.
    struct Case {
        const char* days;
        bool generalizedAfter;
    } cases[] = {{"30", false}, {"9000", true}, {"20000", true}};
    for (const auto& c : cases) {
        qxtest::TempDir dir;
        std::string out;
        ASSERT_EQ(qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                                      dir.file("k.pem") + " -subj /CN=v -days " + c.days + " -outform DER -out " +
                                      dir.file("c.der"),
                                  &out),
                  0)
            << out;
        auto der = qxtest::readFile(dir.file("c.der"));
        auto elems = qxtest::asn1parse(dir.file("c.der"));
        // the validity is the SEQUENCE at depth 2 whose children are times
        const qxtest::ParsedElem* validity = nullptr;
        // Elements come in document order, so the one after a SEQUENCE is its first child. The
        // bound i + 1 keeps that look-ahead inside the list, and the pointer stays valid because
        // elems is not changed afterwards.
        for (size_t i = 0; i + 1 < elems.size(); ++i)
            if (elems[i].depth == 2 && elems[i].type == "SEQUENCE" &&
                (elems[i + 1].type == "UTCTIME" || elems[i + 1].type == "GENERALIZEDTIME"))
                validity = &elems[i];
        ASSERT_NE(validity, nullptr);
        auto tlv = validity->tlv(der);
        std::string start, end;
        qxtest::openssl("x509 -inform DER -in " + dir.file("c.der") + " -noout -startdate", &start);
        qxtest::openssl("x509 -inform DER -in " + dir.file("c.der") + " -noout -enddate", &end);
        // openssl prints a name, "=" and the date; only the part after "=" is something `date` can
        // parse.
        start = start.substr(start.find('=') + 1);
        end = end.substr(end.find('=') + 1);
        for (bool copy : {true, false}) {
            RValidity v;
            ASSERT_EQ(v.fromASN1Object(tlv.data(), static_cast<int>(tlv.size()), copy), 0);
            EXPECT_EQ(v.getNotBeforeTime(), dateSeconds(start));
            EXPECT_EQ(v.getNotAfterTime(), dateSeconds(end));
            EXPECT_EQ(v.getNotAfter()->getBitMask(), c.generalizedAfter ? 2 : 1) << c.days;
            // The output must match byte for byte, so each time has to keep the form it was read
            // in.
            EXPECT_EQ(hexOf(v.toASN1Object()), hexOf(tlv)) << "re-encoding, days " << c.days;
        }
    }
}

TEST(RValidity, CountsAndUnsetTimes) {
    // The start time is encoded first, so its failure is the one reported. The message chain holds
    // the outer step followed by the RTime error that caused it.
    RValidity v;
    EXPECT_EQ(v.toASN1Object().getLength(), 0);
    EXPECT_EQ(v.getErrorCode(), 1);
    std::string chain = static_cast<char*>(v.getErrorInfo());
    EXPECT_NE(chain.find("RValidity::toASN1Object-m_notBefore(1),[RTime.cpp:"), std::string::npos) << chain;
    EXPECT_NE(chain.find("Any component is not chosen."), std::string::npos) << chain;

    std::string t = "170d" + hexText("200101000000Z");
    auto three = hexv("302a" + t + t + t);
    EXPECT_EQ(v.fromASN1Object(three.data(), static_cast<int>(three.size()), true), 2);
    auto bad = hexv("3011" + t + "020100");
    EXPECT_EQ(v.fromASN1Object(bad.data(), static_cast<int>(bad.size()), true), 6);
    // Each time element is 15 bytes, so two of them make the length 1e (30).
    auto ok = hexv("301e" + t + t);
    ASSERT_EQ(v.fromASN1Object(ok.data(), static_cast<int>(ok.size()), false), 0);
    EXPECT_EQ(textOf(v.getNotAfterGeneralizedTime()), "20200101000000Z");
    B514Q::ByteString nb = bsOf("21000101000000Z");
    EXPECT_EQ(v.setNotBeforeGeneralizedTime(nb), 0);
    B514Q::ByteString junk = bsOf("nope");
    // The error text names the field that refused the value, which tells the two times apart when
    // both use the same RTime code.
    EXPECT_EQ(v.setNotAfterUTCTime(junk), 1);
    EXPECT_NE(std::string(static_cast<char*>(v.getErrorInfo())).find("setNotAfterUTCTime-m_notAfter(1),"),
              std::string::npos);
}

// The choice numbers seen here are 1 Teletex, 2 Printable, 3 Universal, 4 UTF8 and 5 BMP. One
// object is reused throughout, so each successful setter must replace the previous choice.
TEST(RX520name, ChoicesAndStrings) {
    RX520name n;
    B514Q::ByteString seoul = bsOf("Seoul");
    ASSERT_EQ(n.setPrintableString(seoul), 0);
    EXPECT_EQ(n.getBitMask(), 2);
    EXPECT_EQ(hexOf(n.toASN1Object()), "1305" + hexText("Seoul"));
    EXPECT_EQ(textOf(n.getPrintableString()), "Seoul");
    // The asterisk is outside the PrintableString character set.
    B514Q::ByteString star = bsOf("a*b");
    EXPECT_EQ(n.setPrintableString(star), 1);
    EXPECT_EQ(n.getBitMask(), 2) << "a refused value leaves the choice as it was";
    EXPECT_EQ(hexOf(n.toASN1Object()), "1305" + hexText("Seoul"));

    // The UTF-8 setter takes two-byte units with the low byte first: 41 00 is "A" and is stored as
    // the single octet 41. The getter turns it back into the two-byte form, and a lone byte is
    // refused as half a unit.
    B514Q::ByteString a = bsHex("4100");
    ASSERT_EQ(n.setUTF8String(a), 0);
    EXPECT_EQ(hexOf(n.toASN1Object()), "0c0141");
    EXPECT_EQ(hexOf(n.getUTF8String()), "4100");
    B514Q::ByteString odd = bsHex("41");
    EXPECT_EQ(n.setUTF8String(odd), 1);

    B514Q::ByteString t61 = bsOf("x y");
    ASSERT_EQ(n.setTeletexString(t61), 0);
    EXPECT_EQ(hexOf(n.toASN1Object()), "1403" + hexText("x y"));
    EXPECT_EQ(textOf(n.getTeletexString()), "x y");

    // Unlike the UTF-8 setter, this one writes the bytes in the order given, high byte first, two
    // per character.
    B514Q::ByteString bmp = bsHex("ac00d7a3");
    ASSERT_EQ(n.setBMPString(bmp), 0);
    EXPECT_EQ(n.getBitMask(), 5);
    EXPECT_EQ(hexOf(n.toASN1Object()), "1e04ac00d7a3");
    EXPECT_EQ(hexOf(n.getBMPString()), "ac00d7a3");
    B514Q::ByteString ucs4 = bsHex("0000ac00");
    ASSERT_EQ(n.setUniversalString(ucs4), 0);
    EXPECT_EQ(hexOf(n.toASN1Object()), "1c040000ac00");
    EXPECT_EQ(hexOf(n.getUniversalString()), "0000ac00");
    // A UniversalString character takes four bytes, so three cannot be stored and choice 3 from
    // the previous call stays.
    B514Q::ByteString three = bsHex("000000");
    EXPECT_EQ(n.setUniversalString(three), 1) << "a setter that cannot store reports a failure";
    EXPECT_EQ(n.getBitMask(), 3);

    // Code 2 marks a tag that is no alternative: an IA5String (16), or a context wrapper (a0) when
    // no explicit tag was set. Code 1 comes from 1401, which promises one content byte and has
    // none. Either failure leaves the choice at 0.
    struct Case {
        const char* hex;
        int rc;
        int choice;
    } cases[] = {{"1603616263", 2, 0}, {"1e02ac00", 0, 5}, {"0c0141", 0, 4}, {"1401", 1, 0}, {"a0020500", 2, 0}};
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        RX520name x;
        EXPECT_EQ(x.fromASN1Object(d.data(), static_cast<int>(d.size()), false), c.rc) << c.hex;
        EXPECT_EQ(x.getBitMask(), c.choice) << c.hex;
        if (c.rc == 0) {
            EXPECT_EQ(hexOf(x.toASN1Object()), c.hex);
        }
    }
    RX520name none;
    none.toASN1Object();
    EXPECT_EQ(none.getErrorCode(), 1);
}

// The chosen string's element is kept whole (an indefinite length with its
// end-of-contents octets) and alone (not the bytes behind it), so that what
// is written back reads again.
TEST(RX520name, KeepsTheOneElementWhole) {
    // In the first row 34 is the Teletex tag 14 with the constructed bit, and 80 opens an
    // indefinite length, so the closing 0000 belongs to the element. In the last row the length is
    // definite (01), so the same two zero bytes lie behind the value and are dropped.
    struct Case {
        const char* hex;
        int choice;
        const char* kept;
    } cases[] = {
        {"3480140241420000", 1, "3480140241420000"},  // a constructed TeletexString, indefinite length
        {"130241420500", 2, "13024142"},              // a NULL behind the value
        {"0c01410000", 4, "0c0141"},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        for (bool copy : {true, false}) {
            RX520name x;
            ASSERT_EQ(x.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 0) << c.hex;
            EXPECT_EQ(x.getBitMask(), c.choice) << c.hex;
            EXPECT_EQ(hexOf(x.toASN1Object()), c.kept) << c.hex;
            // Decoding the written bytes with a second object shows that the kept element is
            // complete by itself.
            RX520name again;
            B514Q::ByteString enc = x.toASN1Object();
            ASSERT_EQ(again.fromASN1Object(enc), 0) << c.hex;
            EXPECT_EQ(hexOf(again.toASN1Object()), c.kept) << c.hex;
        }
    }
}

}  // namespace
