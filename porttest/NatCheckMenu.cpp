/*
 * Offers the NAT check in a context menu and keeps to one check at a time. dialog_ is the whole
 * state: it is set by start and, being a QPointer, becomes null when the window deletes itself,
 * which allows the next check.
 */
#include "NatCheckMenu.h"

#include "ShowToUser.h"

#include <QMenu>

NatCheckMenu::NatCheckMenu(Settings settings, NatCheckDialog::Log log)
    : settings_(std::move(settings))
    , log_(std::move(log)) {}

NatCheckMenu::~NatCheckMenu() {
    // The dialog's destructor sets the cancel flag; deleting a null pointer does nothing.
    delete dialog_;
}

QString NatCheckMenu::actionText(std::uint16_t port) {
    return QStringLiteral("Check how the router keeps, maps and filters UDP %1 (takes minutes)")
        .arg(port);
}

// " 5000 " gives 5000; an empty text, "abc", "0" and "70000" give nothing.
std::optional<std::uint16_t> NatCheckMenu::portIn(const QString& text) {
    bool number = false;
    const int port = text.trimmed().toInt(&number);
    if (!number || port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

void NatCheckMenu::addActions(QMenu& menu, const std::vector<std::uint16_t>& ports) {
    if (dialog_ != nullptr || ports.empty())
        return;
    if (!menu.isEmpty())
        menu.addSeparator();
    for (const std::uint16_t port : ports)
        QObject::connect(menu.addAction(actionText(port)), &QAction::triggered, &menu,
                         [this, port] { start(port); });
}

void NatCheckMenu::start(std::uint16_t port) {
    if (dialog_ != nullptr)
        return showToUser(*dialog_);
    // Fetched here and copied into the run, so the check's thread never touches settings_ or this
    // object.
    const NatCheckSettings settings = settings_(port);
    dialog_ = new NatCheckDialog(
        QStringLiteral("UDP %1").arg(port),
        [settings](const std::atomic<bool>& cancel, const NatProgress& progress) {
            return runNatCheck(settings, cancel, progress);
        },
        log_);
    showToUser(*dialog_);
}
