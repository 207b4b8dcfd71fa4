#include "MessageDialog.h"

#include <QMessageBox>

namespace MessageDialog {

namespace {

void showModal(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    // Without a parent the box is application-modal and placed in the middle of the screen.
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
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
