#include "Unit1.h"

#include "BuildSettings.h"
#include "Fonts.h"
#include "FormLook.h"
#include "Icons.h"
#include "MessageDialog.h"
#include "Unit2.h"

#include <QTimer>

TForm1* Form1 = nullptr;

namespace {

// The outer top-left corner of the window on the screen.
constexpr QPoint StoredPosition(233, 152);
constexpr int TestTimeoutMs = 3000;
constexpr int WebSiteLinkPointSize = 8;
constexpr int HelpLinkPointSize = 9;

QFont linkFont(int pointSize) {
    QFont font = Fonts::gui();
    font.setPointSize(pointSize);
    font.setUnderline(true);
    return font;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , TCPTimeout(new QTimer(this)) {
    setupUi(this);
    FormLook::apply(*this);
    setWindowIcon(Icons::mainIcon());
    move(StoredPosition);
    // The window sizes itself to its contents, which never change size.
    setFixedSize(size());
    for (TShape* shape : {Shape1, Shape2, Shape3, Shape4})
        shape->setBrush(clRed);
    for (TLabel* label : {Label1, Label2, Label3, Label4})
        label->setFont(Fonts::fixedPitch());

    TCPTimeout->setInterval(TestTimeoutMs);
    setUpLinks();

    connect(ViewLog, &QPushButton::clicked, this, &TForm1::ViewLogClick);
    connect(Exit, &QPushButton::clicked, this, &TForm1::ExitClick);
}

// The web site's host is a build-time setting, so the links are completed here.
void TForm1::setUpLinks() {
    const QString host = QString::fromUtf8(BuildSettings::TestServerHost);
    LinkLabel1->setFont(linkFont(WebSiteLinkPointSize));
    LinkLabel1->setText(host);
    LinkLabel1->setHyperLink(host + "/");
    LinkLabel2->setFont(linkFont(HelpLinkPointSize));
    LinkLabel2->setHyperLink(host + "/forum_post_4556.html");
}

void TForm1::DoWarning(const QString& message) {
    MessageDialog::information(message);
}

void TForm1::ExitClick() {
    close();
}

void TForm1::ViewLogClick() {
    LogForm->setVisible(true);
}
