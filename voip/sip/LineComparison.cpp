/*
 * Compares a SIP message as sent with the same message as it arrived, line by line. changedLines
 * fills a table of longest common subsequences, then walks both texts from the top, and ChangeList
 * gathers the differing lines between two common ones and pairs them up. contentLengthMismatch is
 * a separate test of the body's size.
 */
#include "LineComparison.h"

#include "SipFraming.h"

#include <string>

namespace {

// The views point into `text`, which must outlive them. A line end at the very end adds no empty
// line, and a '\r' is dropped, so CRLF against a bare LF is no difference.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

using Lines = std::vector<std::string_view>;

// The longest common subsequence's table, from the ends: at [i][j], the length for
// sent[i..] and arrived[j..].
std::vector<std::vector<std::size_t>> commonLengths(const Lines& sent, const Lines& arrived) {
    // The extra row and column of zeros stand for a text that is used up, so the loops need no
    // bounds checks.
    std::vector table(sent.size() + 1, std::vector<std::size_t>(arrived.size() + 1, 0));
    for (std::size_t i = sent.size(); i-- > 0;)
        for (std::size_t j = arrived.size(); j-- > 0;)
            table[i][j] = sent[i] == arrived[j] ? table[i + 1][j + 1] + 1
                                                : std::max(table[i + 1][j], table[i][j + 1]);
    return table;
}

// Collects removed and added lines until flush turns them into changes.
class ChangeList {
public:
    void removed(std::string_view line) { removedRun.emplace_back(line); }
    void added(std::string_view line) { addedRun.emplace_back(line); }

    // A common line ends the runs.
    void flush() {
        // Lines are paired by position: two removed and three added give two Changed and one
        // Added.
        const std::size_t paired = std::min(removedRun.size(), addedRun.size());
        for (std::size_t k = 0; k < paired; ++k)
            changes.push_back({SipLineChange::Kind::Changed, removedRun[k], addedRun[k]});
        for (std::size_t k = paired; k < removedRun.size(); ++k)
            changes.push_back({SipLineChange::Kind::Removed, removedRun[k], {}});
        for (std::size_t k = paired; k < addedRun.size(); ++k)
            changes.push_back({SipLineChange::Kind::Added, {}, addedRun[k]});
        removedRun.clear();
        addedRun.clear();
    }

    std::vector<SipLineChange> changes;

private:
    std::vector<std::string> removedRun;
    std::vector<std::string> addedRun;
};

} // namespace

std::vector<SipLineChange> changedLines(std::string_view sent, std::string_view arrived) {
    const Lines before = linesOf(sent);
    const Lines after = linesOf(arrived);
    const auto table = commonLengths(before, after);
    ChangeList list;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < before.size() || j < after.size()) {
        if (i < before.size() && j < after.size() && before[i] == after[j]) {
            list.flush();
            ++i;
            ++j;
        } else if (j < after.size() && (i == before.size() || table[i][j + 1] >= table[i + 1][j])) {
            list.added(after[j++]);
        } else {
            list.removed(before[i++]);
        }
    }
    // Differences after the last common line are still in the runs and would be lost without this.
    list.flush();
    return list.changes;
}

bool contentLengthMismatch(std::string_view message) {
    const auto headEnd = sipHeadEnd(message);
    if (!headEnd)
        return false;
    // A missing length counts as 0, so it is a mismatch only if there is a body. Without a
    // complete head there is nothing to compare, and the answer is false.
    const auto length = sipContentLength(message.substr(0, *headEnd));
    const std::size_t body = message.size() - *headEnd;
    return !length.valid || length.value.value_or(0) != body;
}
