#pragma once

#include <QList>
#include <QString>

// One piece of a Qt date or time format: a field such as "dd", "HH" or "AP", or the literal text
// between fields with Qt's quoting already removed.
struct DateTimeFormatToken {
    enum class Kind { Field, Literal };
    Kind kind;
    QString text;

    bool isField() const { return kind == Kind::Field; }
    bool operator==(const DateTimeFormatToken&) const = default;
};

// Splits a Qt date or time format (QLocale::dateFormat, QLocale::timeFormat) into fields and
// literal text. A field is a run of one format letter; "A"/"a" with an optional "P"/"p" is one
// designator field. Adjacent literal pieces are joined into one token.
QList<DateTimeFormatToken> TokenizeDateTimeFormat(const QString& format);

// Appends the quoted text that starts after the quote at `start` to `literal`; inside it, two
// quotes in a row stand for one. Returns the position after the closing quote (or the end of an
// unclosed quote). Qt's formats and the short date picture quote alike.
qsizetype ReadQuotedText(const QString& format, qsizetype start, QString& literal);
