/*
 * Turns a locale's short date and time formats into settings by splitting them into tokens and
 * looking at the fields and the text between them. The result starts out with the struct's
 * defaults, and the date and time readers overwrite just what they can tell from their format, so
 * an early return leaves the fallback in place. The two readers set different members, so neither
 * depends on the other having run first.
 */
#include "RegionalSettings.h"

#include "DateTimeFormatTokens.h"

#include <algorithm>
#include <optional>

namespace {

using Tokens = QList<DateTimeFormatToken>;

constexpr QChar DateSeparatorMark = u'/';

// Case matters here: "M" is the month, while "m" would be minutes. Names such as "ddd" or "MMM"
// are not in the list, so they count as not numeric.
bool isNumericDateField(const QString& field) {
    static const QStringList numericFields = {QStringLiteral("d"),  QStringLiteral("dd"),
                                              QStringLiteral("M"),  QStringLiteral("MM"),
                                              QStringLiteral("yy"), QStringLiteral("yyyy")};
    return numericFields.contains(field);
}

bool isNumericDate(const Tokens& tokens) {
    // all_of is true for an empty list, so without this check an empty format would pass as
    // numeric and blank the default picture.
    const bool hasFields = std::any_of(tokens.begin(), tokens.end(),
                                       [](const auto& token) { return token.isField(); });
    return hasFields && std::all_of(tokens.begin(), tokens.end(), [](const auto& token) {
               return !token.isField() || isNumericDateField(token.text);
           });
}

// The text between the first field and the next one.
std::optional<QString> firstSeparator(const Tokens& tokens) {
    const auto first = std::find_if(tokens.begin(), tokens.end(),
                                    [](const auto& token) { return token.isField(); });
    // Fewer than three tokens from the first field on also covers a format with no field at all,
    // where `first` is the end and must not be read. "HHmm"-like neighbours with no text between
    // them give no separator.
    if (std::distance(first, tokens.end()) < 3 || (first + 1)->isField() ||
        !(first + 2)->isField()) {
        return std::nullopt;
    }
    return (first + 1)->text;
}

// Literal text for a date picture: quoted when it holds anything the picture would read as a
// field, a separator mark or a quote.
QString pictureLiteral(const QString& text) {
    // With "." as the separator, the "/" in "d.M/yy" is plain text. Unquoted it would be read as a
    // separator mark, so the picture becomes d/M'/'yy.
    const bool needsQuotes = std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.isLetter() || c == DateSeparatorMark || c == u'\'';
    });
    if (!needsQuotes) {
        return text;
    }
    QString escaped = text;
    escaped.replace(u'\'', QStringLiteral("''"));
    return u'\'' + escaped + u'\'';
}

void readDate(const QString& format, RegionalSettings& settings) {
    const Tokens tokens = TokenizeDateTimeFormat(format);
    if (!isNumericDate(tokens)) {
        return;
    }
    const std::optional<QString> separator = firstSeparator(tokens);
    QString picture;
    // The locale's own separator moves to dateSeparator and the picture keeps the mark:
    // "dd.MM.yyyy" gives "dd/MM/yyyy" and ".". Each literal equal to the first separator is
    // replaced, also one at the end, so "d.M.yy." gives "d/M/yy/". Without a separator no literal
    // compares equal, and all are kept as text.
    for (const auto& token : tokens) {
        if (token.isField()) {
            picture += token.text;
        } else if (token.text == separator) {
            picture += DateSeparatorMark;
        } else {
            picture += pictureLiteral(token.text);
        }
    }
    settings.shortDateFormat = picture;
    if (separator) {
        settings.dateSeparator = *separator;
    }
}

// The result points into `tokens` and is valid only as long as that list; front() relies on a
// field never being empty.
Tokens::const_iterator findField(const Tokens& tokens, QStringView letters) {
    return std::find_if(tokens.begin(), tokens.end(), [letters](const auto& token) {
        return token.isField() && letters.contains(token.text.front());
    });
}

// Qt writes the designator in upper case for "AP"/"A", in lower case for "ap"/"a", and as the
// locale has it otherwise.
QString designatorText(const QString& field, const QString& text, const QString& fallback) {
    if (text.isEmpty()) {
        return fallback;
    }
    if (field == u"AP" || field == u"A") {
        return text.toUpper();
    }
    if (field == u"ap" || field == u"a") {
        return text.toLower();
    }
    return text;
}

void readTime(const QString& format, const QString& amText, const QString& pmText,
              RegionalSettings& settings) {
    const Tokens tokens = TokenizeDateTimeFormat(format);
    const auto hours = findField(tokens, u"hH");
    const auto designator = findField(tokens, u"aA");
    const QString designatorField = designator == tokens.end() ? QString() : designator->text;
    // Set before the check for an hour field, so a format without hours still yields the
    // designators. Without a designator field the locale's texts keep their own case.
    settings.amDesignator = designatorText(designatorField, amText, settings.amDesignator);
    settings.pmDesignator = designatorText(designatorField, pmText, settings.pmDesignator);
    if (hours == tokens.end()) {
        return;
    }
    settings.leadingZeroInHours = hours->text.size() == 2;
    // Qt's "H" counts 0..23 even next to a designator; "h" with a designator is the 12-hour clock.
    settings.twelveHourClock = designator != tokens.end() && hours->text.front() == u'h';
    // A missing designator is the end iterator, which is never before `hours`, so it gives
    // AfterTime.
    settings.designatorPosition = designator < hours
                                      ? RegionalSettings::DesignatorPosition::BeforeTime
                                      : RegionalSettings::DesignatorPosition::AfterTime;
    // "h:mm AP" has the tokens "h", ":", "mm", " ", "AP", so ":" is taken. In "HHmm" a field
    // follows the hours directly and the default separator stays.
    const bool minutesFollow = std::distance(hours, tokens.end()) >= 3 && !(hours + 1)->isField() &&
                               (hours + 2)->text.startsWith(u'm');
    if (minutesFollow) {
        settings.timeSeparator = (hours + 1)->text;
    }
}

} // namespace

RegionalSettings RegionalSettingsFromFormats(const QString& shortDateFormat,
                                             const QString& shortTimeFormat, const QString& amText,
                                             const QString& pmText) {
    RegionalSettings settings;
    readDate(shortDateFormat, settings);
    readTime(shortTimeFormat, amText, pmText, settings);
    return settings;
}

RegionalSettings ReadRegionalSettings(const QLocale& locale) {
    return RegionalSettingsFromFormats(locale.dateFormat(QLocale::ShortFormat),
                                       locale.timeFormat(QLocale::ShortFormat), locale.amText(),
                                       locale.pmText());
}
