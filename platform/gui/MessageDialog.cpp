#include "MessageDialog.h"

#include "MessageText.h"

#include <QLabel>
#include <QLayout>
#include <QMessageBox>

namespace MessageDialog {

namespace {

// The box's label keeps the text, hidden; a MessageText in its place shows it.
void showBreakingAnywhere(QMessageBox& box, const QString& text) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr || box.layout() == nullptr)
        return;
    auto* shown = new MessageText(text, &box);
    shown->setObjectName(QStringLiteral("messageText"));
    shown->setFont(label->font());
    delete box.layout()->replaceWidget(label, shown);
    label->hide();
}

void showModal(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    // Without a parent the box is application-modal and placed in the middle of the screen.
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    showBreakingAnywhere(box, text);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

} // namespace

void information(const QString& text) {
    showModal(QMessageBox::Information, QStringLiteral("Information"), text);
}

void error(const QString& caption, const QString& text) {
    showModal(QMessageBox::Critical, caption, text);
}

} // namespace MessageDialog
