// Quoting: names, connection-string values and the target size as sent; names and words as read.
#include "workflow/Quoting.h"

#include "rows/RowName.h"

#include <gtest/gtest.h>

using namespace workflow;

namespace {

using rows::PrintTo;

struct TrimCase {
    const char* name;
    QString input;
    QString expected;
};

class Trimming : public testing::TestWithParam<TrimCase> {};

TEST_P(Trimming, RemovesControlCharactersAndBlanksAtBothEndsOnly)
{
    EXPECT_EQ(withoutOuterControls(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Quoting, Trimming,
    testing::Values(TrimCase{"padded", QStringLiteral("  master   "), QStringLiteral("master")},
                    TrimCase{"controls", QString::fromUtf16(u"\t\r\n\x01name\x1f\0", 9),
                             QStringLiteral("name")},
                    TrimCase{"inner_blanks_stay", QStringLiteral(" C:\\My Data\\x.ldf "),
                             QStringLiteral("C:\\My Data\\x.ldf")},
                    TrimCase{"only_blanks", QStringLiteral(" \t "), QString()},
                    TrimCase{"chinese", QStringLiteral(" 销售数据 "), QStringLiteral("销售数据")},
                    TrimCase{"nbsp_is_not_trimmed", QStringLiteral("\u00a0x\u00a0"),
                             QStringLiteral("\u00a0x\u00a0")}),
    rows::name);

class NameReading : public testing::TestWithParam<TrimCase> {};

TEST_P(NameReading, RemovesTrailingBlanksOnly)
{
    EXPECT_EQ(nameFromServer(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Quoting, NameReading,
    testing::Values(
        TrimCase{"nchar_padding", QStringLiteral("pubs_log") + QString(120, u' '),
                 QStringLiteral("pubs_log")},
        TrimCase{"leading_blank_stays", QStringLiteral(" lead  "), QStringLiteral(" lead")},
        TrimCase{"tab_and_line_break_stay", QStringLiteral("\tTabbed\n"),
                 QStringLiteral("\tTabbed\n")},
        TrimCase{"blank_before_a_tab_stays", QStringLiteral("x \t"), QStringLiteral("x \t")},
        TrimCase{"format_characters_stay", QStringLiteral("\u202Eevil\u200B"),
                 QStringLiteral("\u202Eevil\u200B")},
        TrimCase{"outside_the_bmp", QStringLiteral("db😀 "), QStringLiteral("db😀")},
        TrimCase{"only_blanks", QStringLiteral("   "), QString()}),
    rows::name);

struct QuoteCase {
    const char* name;
    QString value;
    QString expected;
};

class ConnectionStringValues : public testing::TestWithParam<QuoteCase> {};

TEST_P(ConnectionStringValues, AreQuotedOnlyWhenTheSyntaxWouldChangeThem)
{
    EXPECT_EQ(connectionStringValue(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Quoting, ConnectionStringValues,
    testing::Values(QuoteCase{"plain", QStringLiteral("secret"), QStringLiteral("secret")},
                    QuoteCase{"inner_blank", QStringLiteral("a b"), QStringLiteral("a b")},
                    QuoteCase{"semicolon", QStringLiteral("a;Data Source=evil"),
                              QStringLiteral("\"a;Data Source=evil\"")},
                    QuoteCase{"double_quote", QStringLiteral("a\"b"), QStringLiteral("\"a\"\"b\"")},
                    QuoteCase{"single_quote", QStringLiteral("it's"), QStringLiteral("\"it's\"")},
                    QuoteCase{"leading_blank", QStringLiteral(" pw"), QStringLiteral("\" pw\"")},
                    QuoteCase{"trailing_blank", QStringLiteral("pw "), QStringLiteral("\"pw \"")},
                    QuoteCase{"empty", QString(), QString()}),
    rows::name);

struct NameCase {
    const char* name;
    QString database;
    QString identifier;
    QString literal;
};

class Names : public testing::TestWithParam<NameCase> {};

TEST_P(Names, AreDelimitedSoThatNoNameInjectsSql)
{
    EXPECT_EQ(delimitedIdentifier(GetParam().database), GetParam().identifier);
    EXPECT_EQ(unicodeLiteral(GetParam().database), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    Quoting, Names,
    testing::Values(NameCase{"plain", QStringLiteral("pubs"), QStringLiteral("[pubs]"),
                             QStringLiteral("N'pubs'")},
                    NameCase{"blank", QStringLiteral("my db"), QStringLiteral("[my db]"),
                             QStringLiteral("N'my db'")},
                    NameCase{"bracket", QStringLiteral("a]b[c"), QStringLiteral("[a]]b[c]"),
                             QStringLiteral("N'a]b[c'")},
                    NameCase{"quote", QStringLiteral("o'brien"), QStringLiteral("[o'brien]"),
                             QStringLiteral("N'o''brien'")},
                    NameCase{"injection", QStringLiteral("x] DROP DATABASE y --"),
                             QStringLiteral("[x]] DROP DATABASE y --]"),
                             QStringLiteral("N'x] DROP DATABASE y --'")},
                    NameCase{"chinese", QStringLiteral("销售数据"), QStringLiteral("[销售数据]"),
                             QStringLiteral("N'销售数据'")}),
    rows::name);

TEST(TargetSize, OnlyDigitStringsAreWholeNumbers)
{
    for (const char* ok : {"0", "007", "1", "99999999999999999999"}) {
        EXPECT_TRUE(isWholeNumber(QString::fromLatin1(ok))) << ok;
    }
    for (const char* bad : {"", " 1", "1 ", "-1", "1.5", "1); DROP DATABASE x --", "１"}) {
        EXPECT_FALSE(isWholeNumber(QString::fromUtf8(bad))) << bad;
    }
}

} // namespace
