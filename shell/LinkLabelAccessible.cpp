/*
 * Registers a factory with Qt's accessibility layer and answers its queries about link labels.
 * Name, description and action read the label at the moment of the query, so a changed caption or
 * link needs no update here.
 */
#include "LinkLabelAccessible.h"

#include "LinkLabel.h"

namespace {

QAccessibleInterface* createForLinkLabel(const QString& className, QObject* object) {
    // The name test is what makes the downcast valid. Null for other classes lets Qt go on to its
    // other factories.
    if (className == QLatin1String("TLinkLabel"))
        return new LinkLabelAccessible(static_cast<TLinkLabel*>(object));
    return nullptr;
}

} // namespace

LinkLabelAccessible::LinkLabelAccessible(TLinkLabel* label)
    : QAccessibleWidget(label, QAccessible::Link) {}

void LinkLabelAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(createForLinkLabel);
        return true;
    }();
    Q_UNUSED(installed);
}

TLinkLabel* LinkLabelAccessible::label() const {
    return static_cast<TLinkLabel*>(widget());
}

QString LinkLabelAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Name && label()->accessibleName().isEmpty())
        return label()->text();
    // A description set on the label wins over this one.
    if (kind == QAccessible::Description && label()->accessibleDescription().isEmpty())
        return QStringLiteral("Opens %1").arg(label()->link());
    return QAccessibleWidget::text(kind);
}

QStringList LinkLabelAccessible::actionNames() const {
    return {pressAction()};
}

void LinkLabelAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction())
        label()->openLink();
}
