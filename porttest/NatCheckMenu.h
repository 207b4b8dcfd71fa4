#pragma once

#include "NatCheckDialog.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QMenu;

// The context menu entries that start the NAT check of a port, and the one check that runs at a
// time. Nothing of it runs unless the user chooses it.
class NatCheckMenu {
public:
    // The settings of a check of this port; the check is `runNatCheck` with them.
    using Settings = std::function<NatCheckSettings(std::uint16_t port)>;

    NatCheckMenu(Settings settings, NatCheckDialog::Log log);
    // A check still running is told to stop, and ends by itself.
    ~NatCheckMenu();
    NatCheckMenu(const NatCheckMenu&) = delete;
    NatCheckMenu& operator=(const NatCheckMenu&) = delete;

    static QString actionText(std::uint16_t port);
    // The port a slot's box names, if it names one.
    static std::optional<std::uint16_t> portIn(const QString& text);

    // Adds an entry for each of `ports`; none while a check runs.
    void addActions(QMenu& menu, const std::vector<std::uint16_t>& ports);
    void start(std::uint16_t port);
    // The window of the check that runs now; null when none does.
    NatCheckDialog* running() const { return dialog_; }

private:
    Settings settings_;
    NatCheckDialog::Log log_;
    QPointer<NatCheckDialog> dialog_;
};
