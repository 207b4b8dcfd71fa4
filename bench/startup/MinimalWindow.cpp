// The reference for the tool's start-up: the least a Qt Widgets program does to show a window
// with one line of text, so it too loads the platform plugin and a font.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Port Tester")));
    window.show();
    return app.exec();
}
