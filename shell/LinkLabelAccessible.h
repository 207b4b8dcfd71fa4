#pragma once

#include <QAccessibleWidget>

class TLinkLabel;

// What assistive technology sees of a link label: a link (not a plain label) named by its caption
// unless it has an accessible name of its own, described by the address it opens, with one action
// that opens it. It takes no keyboard focus, so it stays out of the Tab order.
class LinkLabelAccessible : public QAccessibleWidget {
public:
    explicit LinkLabelAccessible(TLinkLabel* label);

    // Makes every link label use this interface (once per process; later calls change nothing).
    static void install();

    QString text(QAccessible::Text kind) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    TLinkLabel* label() const;
};
