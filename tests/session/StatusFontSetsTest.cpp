// The main window's status labels over the font sets desktops usually have, each in a fontconfig of
// its own (the system's aliases, the set's font files, a private cache), so that what the machine
// has installed does not matter. Where the set has a monospace face the labels draw in it, also
// where fontconfig gives the face no spacing and Qt calls it proportional (Noto Sans Mono); where
// it has none they keep their stated size in the window's own text face, rather than the symbol
// face fontconfig offers next (where "[PASSED]" comes out as dingbats).
//
// Fontconfig and Qt read the fonts once, so each set runs in a process of its own: this program
// again, told the set's name and given the set's fontconfig.
#include "Application.h"
#include "ProgramRun.h"
#include "Unit1.h"

#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

constexpr int StatedPointSize = 9;
constexpr int PointsPerInch = 72;
const QString Passed = QStringLiteral("[PASSED]");
const QString Failed = QStringLiteral("[FAILED]");
// Names the set a child process runs with.
const char* const SetVariable = "PT_STATUS_FONT_SET";

struct FontSet {
    const char* name;
    const char* package; // where its fonts come from, and a path that shows it installed
    const char* installedPath;
    const char* fonts;         // fontconfig elements: the fonts of the set
    const char* monospaceFace; // null: the set has no monospace face
};

const FontSet FontSets[] = {
    {"OnlyDejaVu", "fonts-dejavu-core", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
     "<dir>/usr/share/fonts/truetype/dejavu</dir>", "DejaVu Sans Mono"},
    // Noto Sans Mono alone of its package, and the desktop's monospace face, as fontconfig's own
    // aliases make it where it is installed.
    {"DejaVuAndNotoSansMono", "fonts-noto-mono",
     "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf",
     R"(<dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/fonts/truetype/noto</dir>
  <selectfont>
    <acceptfont><glob>/usr/share/fonts/truetype/noto/NotoSansMono-*</glob></acceptfont>
    <rejectfont><glob>/usr/share/fonts/truetype/noto/*</glob></rejectfont>
  </selectfont>
  <alias><family>monospace</family><prefer><family>Noto Sans Mono</family></prefer></alias>)",
     "Noto Sans Mono"},
    // The URW base fonts but their monospace face.
    {"NoMonospace", "fonts-urw-base35", "/usr/share/fonts/opentype/urw-base35",
     R"(<dir>/usr/share/fonts/opentype/urw-base35</dir>
  <selectfont><rejectfont>
    <pattern><patelt name="spacing"><const>mono</const></patelt></pattern>
  </rejectfont></selectfont>)",
     nullptr},
};

// In the test's name and CTest's list, a set by its name.
void PrintTo(const FontSet& set, std::ostream* out) {
    *out << set.name;
}

// The set's own fonts come before the system's aliases, so that its preferences come first.
QString fontConfig(const FontSet& set, const QString& cacheDir) {
    return QStringLiteral(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  %1
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
  <cachedir>%2</cachedir>
</fontconfig>
)")
        .arg(QString::fromUtf8(set.fonts), cacheDir);
}

// The height of what the text leaves on the screen, in pixels.
int inkHeight(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 4, 3 * metrics.height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(2, 2 * metrics.height(), text);
    }
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                top = top < 0 ? y : top;
                bottom = y;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// Every glyph of the status texts, and a narrow and a wide letter, at one advance.
void expectOneAdvance(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString glyphs = Passed + Failed + QStringLiteral("iW");
    for (const QChar glyph : glyphs)
        EXPECT_EQ(metrics.horizontalAdvance(glyph), metrics.horizontalAdvance(glyphs.front()))
            << '\'' << QString(glyph).toStdString() << "' in "
            << QFontInfo(font).family().toStdString();
}

// What the child process checks, in the fonts of its set.
class StatusLabelsInTheirSet : public testing::Test {
public:
    explicit StatusLabelsInTheirSet(const FontSet& set)
        : set_(set) {}

    void TestBody() override {
        int argumentCount = 1;
        char name[] = "status_font_sets_test";
        char* arguments[] = {name, nullptr};
        const Application application(argumentCount, arguments);
        const TForm1 window;
        const int statedPixels =
            qRound(StatedPointSize * window.logicalDpiY() / double(PointsPerInch));
        const std::string windowFace = QFontInfo(window.font()).family().toStdString();
        for (const TLabel* label : {window.Label1, window.Label2, window.Label3, window.Label4}) {
            SCOPED_TRACE(label->objectName().toStdString());
            const QFontInfo face(label->font());
            const std::string family = face.family().toStdString();
            EXPECT_EQ(face.pixelSize(), statedPixels) << family;
            if (set_.monospaceFace != nullptr) {
                EXPECT_EQ(family, set_.monospaceFace);
                expectOneAdvance(label->font());
            } else {
                EXPECT_EQ(family, windowFace);
                // Not smaller than the window's other text, which is a point smaller.
                EXPECT_GE(inkHeight(label->font(), Passed), inkHeight(window.font(), Passed))
                    << family;
            }
        }
    }

private:
    const FontSet& set_;
};

class StatusLabels : public testing::TestWithParam<FontSet> {};

TEST_P(StatusLabels, DrawInTheSetsMonospaceFaceOrAtTheirSizeInTheWindowsFace) {
    const FontSet& set = GetParam();
    if (!std::filesystem::exists(set.installedPath))
        GTEST_SKIP() << set.package << " is not installed (scripts/install-deps installs it)";
    const QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString configPath = directory.filePath(QStringLiteral("fonts.conf"));
    QFile config(configPath);
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    ASSERT_GT(config.write(fontConfig(set, directory.filePath(QStringLiteral("cache"))).toUtf8()),
              0);
    config.close();

    // The user's own fontconfig files (under the home and configuration folders) stay out.
    const std::string home = directory.path().toStdString();
    const ProgramRun child =
        ProgramRun::run({"env", "FONTCONFIG_FILE=" + configPath.toStdString(), "HOME=" + home,
                         "XDG_CONFIG_HOME=" + home, "QT_QPA_PLATFORM=offscreen",
                         std::string(SetVariable) + '=' + set.name,
                         std::filesystem::read_symlink("/proc/self/exe").string(),
                         "--gtest_filter=StatusLabelsInTheirSet.*"},
                        {}, std::chrono::minutes(2));
    EXPECT_EQ(child.exitCode, 0) << child.output << child.errors;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

INSTANTIATE_TEST_SUITE_P(FontSets, StatusLabels, testing::ValuesIn(FontSets),
                         [](const testing::TestParamInfo<FontSet>& info) {
                             return std::string(info.param.name);
                         });

// In a child process, the check of the set it is named.
void registerTheChildsCheck() {
    const char* const setName = std::getenv(SetVariable);
    if (setName == nullptr)
        return;
    for (const FontSet& set : FontSets)
        if (std::string(set.name) == setName)
            testing::RegisterTest("StatusLabelsInTheirSet", set.name, nullptr, nullptr, __FILE__,
                                  __LINE__, [&set] { return new StatusLabelsInTheirSet(set); });
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    registerTheChildsCheck();
    return RUN_ALL_TESTS();
}
