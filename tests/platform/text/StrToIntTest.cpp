#include "StrToInt.h"
#include "PlatformErrors.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
    const char16_t* text;
    std::optional<std::int32_t> expected; // nullopt: the text must not convert
};

const Case cases[] = {
    {u" 5060", 5060},
    {u"   42", 42},
    {u"5060 ", std::nullopt},
    {u"\t5060", std::nullopt},
    {u"\u00a05060", std::nullopt},
    {u"$13C4", 5060},
    {u"0x13c4", 5060},
    {u"0X13C4", 5060},
    {u"x1", 1},
    {u"X1", 1},
    {u" $ff", 255},
    {u"$FFFFFFFF", -1},
    {u"$80000000", INT32_MIN},
    {u"$000000001", 1},
    {u"$0", 0},
    {u"$100000000", std::nullopt},
    {u"$-1", std::nullopt},
    {u"-$1", std::nullopt},
    {u"$1G", std::nullopt},
    {u"$", std::nullopt},
    {u"0x", std::nullopt},
    {u"0", 0},
    {u"00", 0},
    {u"-0", 0},
    {u"+5", 5},
    {u"-5", -5},
    {u"+", std::nullopt},
    {u"-", std::nullopt},
    {u"--5", std::nullopt},
    {u"- 5", std::nullopt},
    {u"00x1", std::nullopt},
    {u"2147483647", INT32_MAX},
    {u"2147483648", std::nullopt},
    {u"-2147483648", INT32_MIN},
    {u"-2147483649", std::nullopt},
    {u"99999999999999999999", std::nullopt},
    {u"0000000000000000000070000", 70000},
    {u"", std::nullopt},
    {u"   ", std::nullopt},
    {u"abc", std::nullopt},
    {u"12a", std::nullopt},
    {u"1.5", std::nullopt},
    {u"\u0665", std::nullopt}, // ARABIC-INDIC DIGIT FIVE
    {u"\uff15", std::nullopt}, // FULLWIDTH DIGIT FIVE
};

TEST(StrToInt, ConvertsExactlyTheAcceptedForms) {
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        if (c.expected)
            EXPECT_EQ(StrToInt(text), *c.expected);
        else
            EXPECT_THROW(StrToInt(text), EConvertError);
    }
}

TEST(StrToInt, ErrorQuotesTheTextAsGivenInUtf8) {
    for (const QString& text :
         {QStringLiteral("5060 "), QStringLiteral("p\u00f6rt"), QStringLiteral("")}) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "no error for " << text.toStdString();
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + text.toStdString() + "' is not a valid integer value");
        }
    }
}

TEST(StrToInt, HandlesHugeAndUnusualTexts) {
    const qsizetype million = 1'000'000;
    EXPECT_EQ(StrToInt(QString(million, u'0') + QStringLiteral("7")), 7);
    EXPECT_EQ(StrToInt(QString(million, u' ') + QStringLiteral("7")), 7);
    EXPECT_EQ(StrToInt(QStringLiteral("$") + QString(million, u'0') + QStringLiteral("FFFFFFFF")),
              -1);
    EXPECT_THROW(StrToInt(QString(million, u'9')), EConvertError);
    EXPECT_THROW(StrToInt(QStringLiteral("$") + QString(million, u'F')), EConvertError);
    EXPECT_THROW(StrToInt(QString(million, u' ')), EConvertError);

    const QString withNul = QStringLiteral("50") + QChar(u'\0') + QStringLiteral("60");
    EXPECT_THROW(StrToInt(withNul), EConvertError);
    EXPECT_THROW(StrToInt(QString(1, QChar(u'\0'))), EConvertError);
    EXPECT_THROW(StrToInt(QStringLiteral("5") + QChar(0xD800)), EConvertError); // lone surrogate
}

} // namespace
