#pragma once

#include <QLabel>
#include <QString>

#include <cstdint>

// The scheme a link label puts in front of its link text.
enum class tLinkType : std::uint8_t {
    ltfile,
    ltftp,
    ltgopher,
    lthttp,
    lthttps,
    ltmailto,
    ltnews,
    lttelnet,
    ltwais
};

// A label that works as a link: blue, underlined, with the hand-point cursor. A press of the left
// button opens the link made of the scheme of LinkType and the text of HyperLink.
class TLinkLabel : public QLabel {
    Q_OBJECT

public:
    // The owner must be a form (a top-level window) or nothing; anything else throws EInvalidCast.
    explicit TLinkLabel(QWidget* owner = nullptr);

    tLinkType LinkType() const { return linkType; }
    void setLinkType(tLinkType type) { linkType = type; }

    // Sets the caption; once the form is loaded, the label takes the caption's size.
    void setText(const QString& caption);

    QString HyperLink() const { return hyperLink; }
    // Also becomes the caption while the caption is empty.
    void setHyperLink(const QString& link);

    // The link a press opens: the scheme of LinkType followed by HyperLink.
    QString link() const;
    // Opens the link, as a press of the left button does.
    void openLink() const;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Like a label with automatic size: from the form's loading on, it fits its caption.
    void fitCaptionOnceLoaded();

    tLinkType linkType = tLinkType::lthttp;
    QString hyperLink;
};
