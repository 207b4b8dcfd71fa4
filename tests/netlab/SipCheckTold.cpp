#include "SipCheckTold.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace {

using PathKey = std::pair<QString, int>;

const QRegularExpression PathLine(QStringLiteral(
    R"(^SIP check over (UDP|TCP) from port \d+ to the server's port (\d+): the (.*)$)"));

std::set<PathKey> keysOf(const std::vector<SipPathName>& paths) {
    std::set<PathKey> keys;
    for (const SipPathName& path : paths)
        keys.insert({path.transport == SipTransport::Udp ? "UDP" : "TCP", path.echoPort});
    return keys;
}

QString couldNotRunWords(SipCheckReport::Outcome outcome) {
    switch (outcome) {
    case SipCheckReport::Outcome::Unreachable:
        return QStringLiteral("could not be reached");
    case SipCheckReport::Outcome::TooOld:
        return QStringLiteral("does not offer that check");
    case SipCheckReport::Outcome::Refused:
        return QStringLiteral("refused it");
    case SipCheckReport::Outcome::Ran:
    case SipCheckReport::Outcome::Cancelled:
        break;
    }
    return QStringLiteral("(not a reason)");
}

// The change lines of one rewritten path show its Via and Contact carrying the router's address.
void expectRewriteShown(const QStringList& block, const QString& path) {
    const QString router = QString::fromLatin1(HomeNetwork::Router.address);
    for (const char* header : {"\"Via: ", "\"Contact: "}) {
        const bool shown = std::any_of(block.begin(), block.end(), [&](const QString& line) {
            return line.startsWith(QStringLiteral("  changed: ")) &&
                   line.contains(QString::fromLatin1(header)) &&
                   line.section(QStringLiteral(" became "), 1).contains(router);
        });
        EXPECT_TRUE(shown) << path.toStdString() << " shows no change of " << header << "\n"
                           << block.join('\n').toStdString();
    }
}

} // namespace

void expectTold(const QStringList& lines, const SipCheckCase& row) {
    const std::string all = lines.join('\n').toStdString();
    if (row.couldNotRun) {
        ASSERT_EQ(lines.size(), 1) << all;
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("SIP check could not run: "))) << all;
        EXPECT_TRUE(lines[0].contains(couldNotRunWords(*row.couldNotRun))) << all;
        return;
    }
    std::set<PathKey> rewritten;
    std::set<PathKey> largeLost;
    bool lengthTold = false;
    bool cleanTold = false;
    for (qsizetype at = 0; at < lines.size(); ++at) {
        const QString& line = lines[at];
        const QRegularExpressionMatch path = PathLine.match(line);
        if (path.hasMatch()) {
            const PathKey key{path.captured(1), path.captured(2).toInt()};
            const QString what = path.captured(3);
            if (what.contains(QStringLiteral(" arrived rewritten, so something on the way"))) {
                rewritten.insert(key);
                QStringList block;
                while (at + 1 < lines.size() && lines[at + 1].startsWith(QStringLiteral("  ")))
                    block << lines[++at];
                lengthTold = lengthTold || block.filter(QStringLiteral("Content-Length no longer "
                                                                       "matches"))
                                                   .size() == 1;
                expectRewriteShown(block, line);
            } else if (what.startsWith(QStringLiteral("large message ("))) {
                largeLost.insert(key);
            } else {
                ADD_FAILURE() << "told what the row does not: " << line.toStdString();
            }
        } else if (line.startsWith(QStringLiteral("SIP check: nothing rewrote the SIP messages, "
                                                  "over UDP and TCP"))) {
            cleanTold = true;
        } else {
            ADD_FAILURE() << "told what the row does not: " << line.toStdString();
        }
    }
    EXPECT_EQ(rewritten, keysOf(row.rewritten)) << all;
    EXPECT_EQ(largeLost, keysOf(row.largeLost)) << all;
    EXPECT_EQ(lengthTold, row.lengthMismatch) << all;
    EXPECT_EQ(cleanTold, row.verdict == SipCheckVerdict::Clean) << all;
}
