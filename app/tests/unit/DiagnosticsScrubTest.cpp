#include "app/diagnostics/Diagnostics.h"

#include <gtest/gtest.h>

namespace {

QString scrub(const QString& text, std::optional<QString> token = std::nullopt) {
    return Diagnostics::scrub(text, token);
}

} // namespace

TEST(DiagnosticsScrubTest, RemovesUrlPasswordsAndSecretValuesKeepingTheirKeys) {
    EXPECT_EQ(scrub("meta redis://admin:s3cr3t@db.example:6379/1 ok"),
              "meta redis://admin:****@db.example:6379/1 ok");
    EXPECT_EQ(scrub("https://user:pa:ss@host/x and https://plain.example/a:b"),
              "https://user:****@host/x and https://plain.example/a:b");
    // No user before the password: the first pattern misses it, the next step does not.
    EXPECT_EQ(scrub("redis://:hunter22@cache:6379/2"), "redis://:****@cache:6379/2");
    EXPECT_EQ(scrub("password=hunter2 next"), "password=**** next");
    EXPECT_EQ(scrub("Access_Key: \"AKIA123\", region"), "Access_Key: \"****\", region");
    // The value ends at a blank, as the pattern is written.
    EXPECT_EQ(scrub("{\"password\": \"p@ss w\"}"), "{\"password\": \"**** w\"}");
    EXPECT_EQ(scrub("SECRET-KEY='abc' secret key=def secretkey:ghi"),
              "SECRET-KEY='****' secret key=**** secretkey:****");
    EXPECT_EQ(scrub("GET /files?token=abcdef123&x=1"), "GET /files?token=****");
    EXPECT_EQ(scrub("access key = v1,v2"), "access key = ****,v2");
    EXPECT_EQ(scrub("nothing to hide here"), "nothing to hide here");
}

// The patterns are written for ICU, whose \s is every Unicode blank and whose (?i) folds
// Unicode case; PCRE2 must read them the same way.
TEST(DiagnosticsScrubTest, ReadsThePatternsAsIcuDoes) {
    EXPECT_EQ(scrub(QString::fromUtf8("token\u2003=\u2003abcdef")),
              QString::fromUtf8("token\u2003=\u2003****"));
    EXPECT_EQ(scrub(QString::fromUtf8("password:\u00a0hunter2")),
              QString::fromUtf8("password:\u00a0****"));
    EXPECT_EQ(scrub(QString::fromUtf8("https://me:pw\u3000x@h")),
              QString::fromUtf8("https://me:pw\u3000x@h"))
        << "an ideographic space ends the password, so this is no credential";
    EXPECT_EQ(scrub(QString::fromUtf8("\u017fecret_key=abc")),
              QString::fromUtf8("\u017fecret_key=****"))
        << "long s folds to s";
    EXPECT_EQ(scrub(QString::fromUtf8("PASSWORD=\u00e9t\u00e9")), "PASSWORD=****");
}

TEST(DiagnosticsScrubTest, ReplacesTheStoredTokenOnlyWhenItIsLongEnough) {
    EXPECT_EQ(scrub("bearer abcdefg in a line abcdefg", QString("abcdefg")),
              "bearer **** in a line ****");
    EXPECT_EQ(scrub("bearer abcdef in a line", QString("abcdef")), "bearer abcdef in a line");
    EXPECT_EQ(scrub("token=abcdef", QString("abcdef")), "token=****") << "the pattern still does";
    EXPECT_EQ(scrub("x", QString()), "x");
}

TEST(DiagnosticsScrubTest, NamesTheFileAfterTheLocalTime) {
    const QDateTime when(QDate(2026, 12, 7), QTime(7, 6, 12));
    EXPECT_EQ(Diagnostics::fileName(when), "Kelvane-diagnostics-20261207T070612.txt");
}
