#include "LinkLabel.h"

#include "EInvalidCast.h"
#include "LinkLabelAccessible.h"
#include "OpenLink.h"

#include <QEvent>
#include <QFont>
#include <QMouseEvent>
#include <QPalette>

namespace {

QWidget* requireForm(QWidget* owner) {
    if (owner != nullptr && !owner->isWindow()) {
        throw EInvalidCast();
    }
    return owner;
}

QString schemePrefix(tLinkType type) {
    switch (type) {
    case tLinkType::ltfile:
        return QStringLiteral("file://");
    case tLinkType::ltftp:
        return QStringLiteral("ftp://");
    case tLinkType::ltgopher:
        return QStringLiteral("gopher://");
    case tLinkType::lthttp:
        return QStringLiteral("http://");
    case tLinkType::lthttps:
        return QStringLiteral("https://");
    case tLinkType::ltmailto:
        return QStringLiteral("mailto:");
    case tLinkType::ltnews:
        return QStringLiteral("news:");
    case tLinkType::lttelnet:
        return QStringLiteral("telnet:");
    case tLinkType::ltwais:
        return QStringLiteral("wais:");
    }
    return {};
}

// Only the style is set, so family and size still come from the parent.
QFont underlinedOnly() {
    QFont font;
    font.setUnderline(true);
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    font.setStrikeOut(false);
    font.setOverline(false);
    return font;
}

QPalette blueText() {
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    return palette;
}

} // namespace

TLinkLabel::TLinkLabel(QWidget* owner)
    : QLabel(requireForm(owner)) {
    LinkLabelAccessible::install();
    setFont(underlinedOnly());
    setPalette(blueText());
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    setText(QString());
}

void TLinkLabel::setText(const QString& caption) {
    QLabel::setText(caption);
    fitCaptionOnceLoaded();
}

void TLinkLabel::setHyperLink(const QString& link) {
    hyperLink = link;
    if (text().isEmpty()) {
        setText(link);
    }
}

QString TLinkLabel::link() const {
    return schemePrefix(linkType) + hyperLink;
}

void TLinkLabel::openLink() const {
    OpenLink(link());
}

bool TLinkLabel::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip:
        // The hint is kept for the form's sake only; the form never shows hints.
        return true;
    case QEvent::Polish:
    case QEvent::FontChange: {
        const bool handled = QLabel::event(event);
        fitCaptionOnceLoaded();
        return handled;
    }
    default:
        return QLabel::event(event);
    }
}

// Before that, the form is still placing its controls at their stored sizes.
void TLinkLabel::fitCaptionOnceLoaded() {
    if (testAttribute(Qt::WA_WState_Polished))
        adjustSize();
}

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // The press is used up here: neither the label nor the form reacts to it, so the link opens on
    // the press wherever the button is released.
    event->accept();
    openLink();
}

void TLinkLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt would turn the second press of a double click into one more press; the label's own
    // reaction to a press is all it gets, so a double click opens the link once.
    QLabel::mousePressEvent(event);
}
