/*
 * Compares the freshly built main window with a table of expected places, sizes and texts, then
 * drives it from the keyboard: Tab order, Enter and Esc, Alt shortcuts and typing into a port box.
 * Tests that depend on focus or shortcuts first show the window, make it active and wait for that,
 * since keys sent earlier could miss their target.
 */
#include "FormsFixture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

class MainWindow : public FormsFixture {};

struct Control {
    QWidget* widget;
    QWidget* parent;
    QPoint position;
    QSize size; // empty: the control sizes itself
    QString text;
};

// Tries one widget kind after another, as QWidget itself has no text accessor. A widget of none of
// these kinds gives a null QString, which equals the `{}` in the table's rows.
QString textOf(QWidget* widget) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        return box->title();
    return QString();
}

} // namespace

TEST_F(MainWindow, StartsInTheStoredState) {
    TForm1& f = mainWindow;
    const Control controls[] = {
        {f.GroupBox1, &f, {0, 16}, {289, 153}, QStringLiteral("UDP Ports ")},
        {f.Shape1, f.GroupBox1, {264, 26}, {17, 17}, {}},
        {f.Shape2, f.GroupBox1, {264, 58}, {17, 17}, {}},
        {f.Shape3, f.GroupBox1, {264, 90}, {17, 17}, {}},
        {f.Shape4, f.GroupBox1, {264, 122}, {17, 17}, {}},
        {f.Label1, f.GroupBox1, {168, 26}, {}, {}},
        {f.Label2, f.GroupBox1, {168, 58}, {}, {}},
        {f.Label3, f.GroupBox1, {168, 90}, {}, {}},
        {f.Label4, f.GroupBox1, {168, 122}, {}, {}},
        {f.Port1, f.GroupBox1, {8, 24}, {121, 21}, QStringLiteral("5060")},
        {f.Port2, f.GroupBox1, {8, 56}, {121, 21}, {}},
        {f.Port3, f.GroupBox1, {8, 88}, {121, 21}, {}},
        {f.Port4, f.GroupBox1, {8, 120}, {121, 21}, {}},
        {f.GroupBox2, &f, {0, 168}, {289, 49}, QStringLiteral("Options ")},
        {f.Go, f.GroupBox2, {8, 16}, {75, 25}, QStringLiteral("&Go")},
        {f.ViewLog, f.GroupBox2, {104, 16}, {75, 25}, QStringLiteral("&View Log")},
        {f.Exit, f.GroupBox2, {200, 16}, {75, 25}, QStringLiteral("E&xit")},
    };
    // A child's isVisible() is true only while its window is shown, so this must come before the
    // loop.
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    for (const Control& c : controls) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->parentWidget(), c.parent);
        EXPECT_EQ(c.widget->pos(), c.position);
        // A `{}` size is QSize(-1, -1), which counts as empty, so Label1 to Label4 skip this
        // check.
        if (!c.size.isEmpty()) {
            EXPECT_EQ(c.widget->size(), c.size);
        }
        EXPECT_EQ(textOf(c.widget), c.text);
        EXPECT_TRUE(c.widget->isEnabled());
        EXPECT_TRUE(c.widget->isVisible());
    }
    for (TShape* shape : {f.Shape1, f.Shape2, f.Shape3, f.Shape4})
        EXPECT_EQ(shape->Brush(), clRed);
    for (TLabel* label : {f.Label1, f.Label2, f.Label3, f.Label4}) {
        // Equal widths for a narrow and a wide letter, and for a bracket and a letter, point to a
        // fixed-pitch font. In one, [PASSED] and [FAILED], eight characters each, come out equally
        // wide.
        const QFontMetrics metrics(label->font());
        EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')),
                  metrics.horizontalAdvance(QLatin1Char('W')));
        EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('[')),
                  metrics.horizontalAdvance(QLatin1Char('D')));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_FALSE(f.TCPTimeout->isActive());
    EXPECT_EQ(f.TCPTimeout->interval(), 3000);
    // Not single-shot: once started, the timer fires every 3000 ms until something stops it.
    EXPECT_FALSE(f.TCPTimeout->isSingleShot());
    EXPECT_FALSE(logWindow.isVisible());
}

TEST_F(MainWindow, HasItsStoredFrameCaptionFontAndIcon) {
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    EXPECT_EQ(mainWindow.windowTitle(), QStringLiteral("Olvarix Port Tester"));
    EXPECT_EQ(mainWindow.pos(), QPoint(233, 152));
    EXPECT_EQ(mainWindow.size(), QSize(289, 217));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(mainWindow.minimumSize(), mainWindow.maximumSize());
    EXPECT_EQ(mainWindow.font().pointSize(), 8);
    EXPECT_EQ(mainWindow.Port1->font().pointSize(), 8);
    EXPECT_EQ(mainWindow.palette().color(QPalette::Window), clBtnFace.toQColor());
    // Needed before the comparison below, which a missing icon would pass, since a null image
    // differs from a real one.
    EXPECT_FALSE(mainWindow.windowIcon().pixmap(32, 32).isNull());
    EXPECT_NE(mainWindow.windowIcon().pixmap(32, 32).toImage(),
              logWindow.windowIcon().pixmap(32, 32).toImage());
}

TEST_F(MainWindow, TabRunsThroughPortsThenButtons) {
    mainWindow.show();
    QApplication::setActiveWindow(&mainWindow);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    mainWindow.Port1->setFocus();
    QStringList visited;
    // Seven steps from Port1 reach the six other controls and then Port1 again, so the list also
    // proves that the chain closes and has no further stop.
    for (int step = 0; step < 7; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, QStringList({"Port2", "Port3", "Port4", "Go", "ViewLog", "Exit", "Port1"}));
}

TEST_F(MainWindow, EnterAndEscInAPortBoxStartNothing) {
    QSignalSpy goClicked(mainWindow.Go, &QPushButton::clicked);
    mainWindow.show();
    QApplication::setActiveWindow(&mainWindow);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    mainWindow.Port1->setFocus();
    // Qt has separate codes for the main Return key and the keypad's Enter. In a QDialog these
    // would press a default button and Esc would close the window; the checks below rule out both.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        QTest::keyClick(mainWindow.Port1, key);
    EXPECT_EQ(goClicked.count(), 0);
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_EQ(mainWindow.Port1->text(), QStringLiteral("5060"));
}

TEST_F(MainWindow, AcceleratorsPressTheirButtons) {
    // A button pressed by its accelerator shows the press briefly before it clicks.
    QSignalSpy goClicked(mainWindow.Go, &QPushButton::clicked);
    // With no port to test, Go binds nothing and contacts no server.
    mainWindow.Port1->clear();
    mainWindow.show();
    QApplication::setActiveWindow(&mainWindow);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));

    // The ampersands in the captions "&Go", "&View Log" and "E&xit" make G, V and X the Alt
    // shortcuts.
    QTest::keyClick(&mainWindow, Qt::Key_G, Qt::AltModifier);
    // The click comes after keyClick has returned, so qWaitFor runs the event loop until it is
    // counted or the time limit passes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return goClicked.count() == 1; }));

    QTest::keyClick(&mainWindow, Qt::Key_V, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logWindow.isVisible(); }));

    // The log window may have become active when it was shown, and a button's shortcut works only
    // while its own window is active.
    QApplication::setActiveWindow(&mainWindow);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    // Keeps Qt from quitting the application, which other tests in this process share, should this
    // count as the last window closed.
    qApp->setQuitOnLastWindowClosed(false);
    QTest::keyClick(&mainWindow, Qt::Key_X, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mainWindow.isVisible(); }));
    qApp->setQuitOnLastWindowClosed(true);
}

TEST_F(MainWindow, PortBoxesAcceptAnyText) {
    // Letters, outer spaces, markup and 5000 digits must each come back unchanged, which rules out
    // a validator, trimming or a shorter length limit.
    const QString texts[] = {QStringLiteral("abc"), QStringLiteral(" 5060 "),
                             QStringLiteral("<b>1</b>"), QString(5000, QLatin1Char('9'))};
    for (const QString& text : texts) {
        // Typing inserts at the cursor, so without this each text would be added to the one before
        // it.
        mainWindow.Port2->clear();
        QTest::keyClicks(mainWindow.Port2, text);
        EXPECT_EQ(mainWindow.Port2->text(), text);
    }
}
