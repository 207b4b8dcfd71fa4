#include "Unit2.h"

#include "FormColorAndFont.h"
#include "Icons.h"

TLogForm* LogForm = nullptr;

namespace {

// The outer top-left corner of the window on the screen.
constexpr QPoint StoredPosition(367, 334);

} // namespace

TLogForm::TLogForm(QWidget* parent)
    : QWidget(parent) {
    setupUi(this);
    // The memo starts with one empty line; a stored layout cannot hold a text of a lone line break.
    LogMemo->setPlainText(QStringLiteral("\n"));
    FormColorAndFont::apply(*this);
    setWindowIcon(Icons::logWindowIcon());
    move(StoredPosition);
    // Only the main window's closing ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
}
