// OriginText: the one form in which origins are compared and keyed.
#include <gtest/gtest.h>

#include <string>

#include "OriginText.h"

namespace {

struct Spelling {
    const char* text;
    const char* normal;  // null: refused
};

TEST(OriginText, NormalForms) {
    const Spelling cases[] = {
        {"https://app.example", "https://app.example"},
        {"HTTPS://APP.EXAMPLE", "https://app.example"},
        {"https://app.example:443", "https://app.example"},
        {"HtTpS://App.Example:00443", "https://app.example"},
        {"https://app.example:80", "https://app.example:80"},
        {"http://app.example:80", "http://app.example"},
        {"http://app.example:443", "http://app.example:443"},
        {"https://app.example:8443", "https://app.example:8443"},
        {"https://app.example:08443", "https://app.example:8443"},
        {"https://127.0.0.1:443", "https://127.0.0.1"},
        {"https://[::1]", "https://[::1]"},
        {"https://[0:0:0:0:0:0:0:1]:443", "https://[::1]"},
        {"https://[FE80::A]:8443", "https://[fe80::a]:8443"},
        // Not origins: refused as before.
        {"null", nullptr},
        {"", nullptr},
        {"app.example", nullptr},
        {"ftp://app.example", nullptr},
        {"https://", nullptr},
        {"https://app.example/", nullptr},
        {"https://app.example:", nullptr},
        {"https://app.example:0", nullptr},
        {"https://app.example:65536", nullptr},
        {"https://app.example:443x", nullptr},
        {"https://app.example:+443", nullptr},
        {"https://user@app.example", nullptr},
        {"https://app..example", nullptr},
        {"https://app.example.", nullptr},
        {"https://-app.example", nullptr},
        {"https://app_x.example", nullptr},
        {"https://[::1", nullptr},
        {"https://[::1]x", nullptr},
        {"https://[fe80::1%25eth0]", nullptr},
        {"https://app.example\r\n", nullptr},
        {"https:/app.example", nullptr},
    };
    for (const Spelling& c : cases) {
        std::string out = "old";
        const bool ok = OriginText::Normal(c.text, &out);
        if (c.normal) {
            EXPECT_TRUE(ok) << c.text;
            EXPECT_EQ(out, c.normal) << c.text;
        } else {
            EXPECT_FALSE(ok) << c.text;
            EXPECT_EQ(out, "") << c.text;
        }
    }
}

TEST(OriginText, LongestHostFitsTheBound) {
    std::string label(63, 'a');
    std::string host = label + "." + label + "." + label + "." + std::string(61, 'b');
    ASSERT_EQ(host.size(), 253u);
    std::string out;
    ASSERT_TRUE(OriginText::Normal("https://" + host + ":65535", &out));
    EXPECT_LE(out.size(), OriginText::kMaxLength);
    EXPECT_FALSE(OriginText::Normal("https://" + host + "b", &out));
}

}  // namespace
