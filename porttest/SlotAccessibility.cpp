#include "SlotAccessibility.h"

#include "TLabel.h"
#include "TShape.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>

namespace {

const QString NoticeName = QStringLiteral("VerdictNotice");
const QString PassedText = QStringLiteral("[PASSED]");
const QString FailedText = QStringLiteral("[FAILED]");

bool hasPassed(const TShape& indicator) {
    return indicator.Brush() == clLime;
}

// An indicator as assistive technology sees it: an image whose "checked" state is the pass state
// that its colour shows.
class IndicatorAccessible : public QAccessibleWidget {
public:
    explicit IndicatorAccessible(TShape* indicator)
        : QAccessibleWidget(indicator, QAccessible::Graphic) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = hasPassed(*static_cast<const TShape*>(widget()));
        return state;
    }
};

QAccessibleInterface* createForSlotParts(const QString& className, QObject* object) {
    if (className == QLatin1String("TShape"))
        return new IndicatorAccessible(static_cast<TShape*>(object));
    if (object->isWidgetType() && object->objectName() == NoticeName)
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

void installInterfaces() {
    static const bool installed = [] {
        QAccessible::installFactory(createForSlotParts);
        return true;
    }();
    Q_UNUSED(installed);
}

// A notification with nothing to see: showing it again with a new name is how a verdict reaches
// the screen reader at once, wherever the focus is (a name change alone is spoken only for the
// control that has the focus).
QWidget& makeNotice(QWidget& window) {
    auto* notice = new QWidget(&window);
    notice->setObjectName(NoticeName);
    notice->setGeometry(0, 0, 0, 0);
    notice->hide();
    return *notice;
}

void announce(QWidget& notice, const QString& verdict) {
    notice.setAccessibleName(verdict);
    notice.hide();
    notice.show();
}

QString verdictOf(const QString& statusText) {
    if (statusText == PassedText)
        return QStringLiteral("passed");
    if (statusText == FailedText)
        return QStringLiteral("failed");
    return QStringLiteral("no result");
}

void nameIndicator(TShape& indicator, int slot) {
    indicator.setAccessibleName(
        QStringLiteral("Port %1: %2")
            .arg(slot)
            .arg(hasPassed(indicator) ? QStringLiteral("passed") : QStringLiteral("not passed")));
    // Without a reader listening, nothing is told (asking would make the interface needlessly).
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent stateChange(&indicator, changed);
    QAccessible::updateAccessibility(&stateChange);
}

QString statusName(const TLabel& status, int slot) {
    return QStringLiteral("Port %1: %2").arg(slot).arg(verdictOf(status.text()));
}

// The name says the verdict; a verdict that has just come is also announced.
void followStatus(TLabel& status, int slot, QWidget& notice) {
    status.setAccessibleName(statusName(status, slot));
    if (!status.text().isEmpty())
        announce(notice, status.accessibleName());
}

void describeSlot(QLineEdit& port, TShape& indicator, TLabel& status, int slot, QWidget& notice) {
    port.setAccessibleName(QStringLiteral("UDP port %1").arg(slot));
    port.setAccessibleDescription(QStringLiteral("The UDP port that slot %1 tests").arg(slot));
    indicator.setAccessibleDescription(
        QStringLiteral("Lime when UDP port %1 passed the test, red when not").arg(slot));
    status.setAccessibleDescription(QStringLiteral("The result of slot %1").arg(slot));
    nameIndicator(indicator, slot);
    status.setAccessibleName(statusName(status, slot));
    QObject::connect(&indicator, &TShape::brushChanged, &indicator,
                     [&indicator, slot] { nameIndicator(indicator, slot); });
    QObject::connect(&status, &TLabel::textChanged, &status,
                     [&status, slot, &notice] { followStatus(status, slot, notice); });
}

} // namespace

namespace SlotAccessibility {

void describe(QWidget& window, std::span<const SlotWidgets> portSlots) {
    installInterfaces();
    QWidget& notice = makeNotice(window);
    int number = 1;
    for (const SlotWidgets& slot : portSlots)
        describeSlot(slot.port, slot.indicator, slot.status, number++, notice);
}

} // namespace SlotAccessibility
