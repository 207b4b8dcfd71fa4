#include "OpenLink.h"
#include "OpenedLinks.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

TEST(OpenLink, HandsTheLinkToTheDesktopAsGiven) {
    struct Case {
        QString link;
        QString received;
    };
    const Case cases[] = {
        {"http://example.test/", "http://example.test/"},
        {"mailto:user@example.test", "mailto:user@example.test"},
        {"http://example.test/a b ", "http://example.test/a b "},
        {"https://example.test/?q=1&r=%25#top", "https://example.test/?q=1&r=%25#top"},
        {"http://example.test/\u00e4", "http://example.test/\u00e4"},
        // A lone "%" reaches the desktop escaped, still meaning itself.
        {"http://example.test/100%", "http://example.test/100%25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        const OpenedLinks opened;
        OpenLink(c.link);
        EXPECT_EQ(opened.links(), QStringList{c.received});
    }
}

// No handler here: the offscreen desktop has no program for any link, as a bare system may not.
TEST(OpenLink, LinkTheDesktopCannotOpenFailsQuietly) {
    for (const QString link : {"unknown-scheme:x", "http://bad host/", ""}) {
        SCOPED_TRACE(link.toStdString());
        EXPECT_NO_THROW(OpenLink(link));
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    }
}

} // namespace
