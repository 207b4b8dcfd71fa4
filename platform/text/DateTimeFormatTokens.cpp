/*
 * Walks a format once from left to right and cuts it into field tokens and unquoted literal text.
 * Each branch of the loop in TokenizeDateTimeFormat moves the position past what it took, and
 * literal pieces pass through appendLiteral, which extends the last token where it can. Quoted
 * text is left to ReadQuotedText.
 */
#include "DateTimeFormatTokens.h"

namespace {

constexpr QChar Quote = u'\'';

bool isFieldLetter(QChar c) {
    return QStringView(u"dMyhHmsztaA").contains(c);
}

bool isDesignatorLetter(QChar c) {
    return c == u'a' || c == u'A';
}

bool isDesignatorSuffix(QChar c) {
    return c == u'p' || c == u'P';
}

// Length of the field that starts at `start`.
qsizetype fieldLength(const QString& format, qsizetype start) {
    const QChar letter = format[start];
    if (isDesignatorLetter(letter)) {
        // A designator is not a run: "AP" is one field of length 2, while "aa" gives two fields of
        // length 1. A "p" with no "a" before it is literal text.
        const bool hasSuffix = start + 1 < format.size() && isDesignatorSuffix(format[start + 1]);
        return hasSuffix ? 2 : 1;
    }
    qsizetype end = start + 1;
    while (end < format.size() && format[end] == letter) {
        ++end;
    }
    return end - start;
}

void appendLiteral(QList<DateTimeFormatToken>& tokens, const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    if (!tokens.isEmpty() && !tokens.last().isField()) {
        tokens.last().text += text;
    } else {
        tokens.append({DateTimeFormatToken::Kind::Literal, text});
    }
}

} // namespace

QList<DateTimeFormatToken> TokenizeDateTimeFormat(const QString& format) {
    QList<DateTimeFormatToken> tokens;
    qsizetype pos = 0;
    while (pos < format.size()) {
        const QChar c = format[pos];
        if (isFieldLetter(c)) {
            const qsizetype length = fieldLength(format, pos);
            tokens.append({DateTimeFormatToken::Kind::Field, format.mid(pos, length)});
            pos += length;
        } else if (format.mid(pos, 2) == QStringLiteral("''")) {
            // Tested before the single quote, which would take the pair for an empty quoted text
            // and lose the apostrophe.
            appendLiteral(tokens, QString(Quote));
            pos += 2;
        } else if (c == Quote) {
            QString quoted;
            pos = ReadQuotedText(format, pos, quoted);
            appendLiteral(tokens, quoted);
        } else {
            appendLiteral(tokens, QString(c));
            ++pos;
        }
    }
    return tokens;
}

// With 'o''clock' and start 0, this appends o'clock and returns 10, the position after the last
// quote.
qsizetype ReadQuotedText(const QString& format, qsizetype start, QString& literal) {
    qsizetype pos = start + 1;
    while (pos < format.size()) {
        if (format[pos] != Quote) {
            literal += format[pos++];
        } else if (pos + 1 < format.size() && format[pos + 1] == Quote) {
            literal += Quote;
            pos += 2;
        } else {
            return pos + 1;
        }
    }
    return pos;
}
