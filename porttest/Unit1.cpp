#include "Unit1.h"

#include "BindError.h"
#include "BuildSettings.h"
#include "CurrentRegionalSettings.h"
#include "EventLog.h"
#include "Fonts.h"
#include "FormColorAndFont.h"
#include "ForwardMenu.h"
#include "HandlerBoundary.h"
#include "Icons.h"
#include "LocalClock.h"
#include "MessageDialog.h"
#include "PingProtocol.h"
#include "PlatformErrors.h"
#include "RefusalMessage.h"
#include "RefusalNotice.h"
#include "SeenAddress.h"
#include "ShowToUser.h"
#include "SipCheckMenu.h"
#include "SlotAccessibility.h"
#include "StrToInt.h"
#include "TcpReplyReader.h"
#include "Unit2.h"

#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <system_error>

TForm1* Form1 = nullptr;

namespace {

// The outer top-left corner of the window on the screen.
constexpr QPoint StoredPosition(233, 152);
constexpr int TestTimeoutMs = 3000;
constexpr std::int32_t TestServerPort = 8585;
constexpr int WebSiteLinkPointSize = 8;
constexpr int HelpLinkPointSize = 9;

const QString PassedText = QStringLiteral("[PASSED]");
const QString FailedText = QStringLiteral("[FAILED]");

// "5060", "5060 and 5062", "5060, 5062 and 5064".
QString portList(const std::vector<std::uint16_t>& ports) {
    QStringList texts;
    for (const std::uint16_t port : ports)
        texts << QString::number(port);
    const QString last = texts.takeLast();
    return texts.isEmpty() ? last
                           : texts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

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
    FormColorAndFont::apply(*this);
    setWindowIcon(Icons::mainIcon());
    move(StoredPosition);
    // The window sizes itself to its contents, which never change size.
    setFixedSize(size());
    slots_ = {{
        {.Port = Port1,
         .Shape = Shape1,
         .Label = Label1,
         .Listener = &IdUDPServer1,
         .OnRead = &TForm1::IdUDPServer1UDPRead},
        {.Port = Port2,
         .Shape = Shape2,
         .Label = Label2,
         .Listener = &IdUDPServer2,
         .OnRead = &TForm1::IdUDPServer2UDPRead},
        {.Port = Port3,
         .Shape = Shape3,
         .Label = Label3,
         .Listener = &IdUDPServer3,
         .OnRead = &TForm1::IdUDPServer3UDPRead},
        {.Port = Port4,
         .Shape = Shape4,
         .Label = Label4,
         .Listener = &IdUDPServer4,
         .OnRead = &TForm1::IdUDPServer4UDPRead},
    }};
    for (PortSlot& slot : slots_) {
        // Free text of any length: a cut text could name another port.
        slot.Port->setMaxLength(std::numeric_limits<int>::max());
        slot.Shape->setBrush(clRed);
        slot.Label->setFont(Fonts::fixedPitch());
        *slot.Listener = createListener(slot);
        offerForwards(slot);
    }

    TCP.setHost(QString::fromUtf8(BuildSettings::TestServerHost));
    TCP.setPort(TestServerPort);
    TCPTimeout->setInterval(TestTimeoutMs);
    // A coarse timer may fire up to 5% early; a run must last its whole timeout.
    TCPTimeout->setTimerType(Qt::PreciseTimer);
    setUpLinks();
    describeForScreenReaders();

    using HandlerBoundary::guarded;
    connect(Go, &QPushButton::clicked, this, guarded(this, &TForm1::GoClick));
    connect(ViewLog, &QPushButton::clicked, this, guarded(this, &TForm1::ViewLogClick));
    connect(Exit, &QPushButton::clicked, this, guarded(this, &TForm1::ExitClick));
    connect(TCPTimeout, &QTimer::timeout, this, guarded(this, &TForm1::TCPTimeoutTimer));
}

// The listeners and the reply reader stop before the widgets go. Datagrams and a reply still
// waiting are dropped, not handled: the log window may already be gone, as it is destroyed first
// at program end.
TForm1::~TForm1() {
    ipv6.forget();
    router.forget();
    pinholes.forget();
    sipCheck.stop();
    for (const PortSlot& slot : slots_)
        listenerOf(slot).OnUDPRead = nullptr;
    serverReply_.reset();
    for (const PortSlot& slot : slots_)
        slot.Listener->reset();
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

// The slots in words; "?" is what the help link shows, so its stored hint says what it is.
void TForm1::describeForScreenReaders() {
    std::vector<SlotAccessibility::SlotWidgets> described;
    for (const PortSlot& slot : slots_)
        described.push_back({.port = *slot.Port, .indicator = *slot.Shape, .status = *slot.Label});
    SlotAccessibility::describe(*this, described);
    LinkLabel2->setAccessibleName(LinkLabel2->toolTip());
}

// Right-click on a slot's port box, indicator or status label: the box keeps its own entries.
void TForm1::offerForwards(PortSlot& slot) {
    for (QWidget* widget : std::initializer_list<QWidget*>{slot.Port, slot.Shape, slot.Label}) {
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(widget, &QWidget::customContextMenuRequested, this,
                [this, &slot, widget](QPoint at) {
                    QMenu* menu =
                        widget == slot.Port ? slot.Port->createStandardContextMenu() : new QMenu;
                    const auto port = NatCheckMenu::portIn(slot.Port->text());
                    if (port)
                        natCheck.addActions(*menu, {*port});
                    ForwardMenu::addActions(*menu, router, {slot.RequestedPort});
                    // The run over IPv6 told which ports failed there: the typed one is offered
                    // when it is one of them.
                    if (port)
                        ForwardMenu::addPinholeActions(*menu, pinholes, {*port});
                    ForwardMenu::show(menu, *widget, at);
                });
    }
}

// The log window is made after the main window, so its menu is set up when it is first shown or
// at the first run.
void TForm1::offerForwardsInLog() {
    QPlainTextEdit* memo = LogForm->LogMemo;
    if (memo->contextMenuPolicy() == Qt::CustomContextMenu)
        return;
    memo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memo, &QWidget::customContextMenuRequested, this, [this, memo](QPoint at) {
        QMenu* menu = memo->createStandardContextMenu();
        SipCheckMenu::addAction(*menu, sipCheck);
        natCheck.addActions(*menu, typedPorts());
        ForwardMenu::addActions(*menu, router, requestedPorts());
        ForwardMenu::addPinholeActions(*menu, pinholes, typedPorts());
        ForwardMenu::show(menu, *memo, at);
    });
}

std::vector<std::uint16_t> TForm1::typedPorts() const {
    std::vector<std::uint16_t> ports;
    for (const PortSlot& slot : slots_) {
        const auto port = NatCheckMenu::portIn(slot.Port->text());
        if (port && std::ranges::find(ports, *port) == ports.end())
            ports.push_back(*port);
    }
    return ports;
}

// Against the test server's host, whose STUN service answers at its standard port. The router's
// own address, where the last run learnt it, tells a second NAT further out.
NatCheckSettings TForm1::natCheckSettings(std::uint16_t port) const {
    NatCheckSettings settings = natCheckDefaults;
    settings.stunHost = TCP.Host().toStdString();
    settings.localPort = port;
    settings.routerExternalAddress = router.routerAddress();
    return settings;
}

std::vector<std::uint16_t> TForm1::boundPorts() const {
    std::vector<std::uint16_t> ports;
    for (const PortSlot& slot : slots_) {
        // An active listener holds a port of 1 to 65535.
        const auto port = static_cast<std::uint16_t>(listenerOf(slot).DefaultPort());
        if (listenerOf(slot).Active() && std::ranges::find(ports, port) == ports.end())
            ports.push_back(port);
    }
    return ports;
}

std::vector<std::uint16_t> TForm1::requestedPorts() const {
    std::vector<std::uint16_t> ports;
    for (const PortSlot& slot : slots_)
        if (slot.RequestedPort != 0 && std::ranges::find(ports, slot.RequestedPort) == ports.end())
            ports.push_back(slot.RequestedPort);
    return ports;
}

void TForm1::GoClick() {
    router.forget();
    pinholes.forget();
    sipCheck.forget();
    refused_ = false;
    serverSaw_.clear();
    offerForwardsInLog();
    LogForm->LogMemo->clear();
    Go->setEnabled(false);
    resetSlots();
    const bool overIpv6Only = ipv6.prepare(TCP.Host(), TCP.Port());
    if (convertPorts()) {
        activateListeners();
        if (overIpv6Only)
            requestOverIpv6();
        else
            contactServer();
        ipv6.start(boundPorts(), std::chrono::milliseconds(TCPTimeout->interval()));
        logHeldPorts();
    }
    TCPTimeout->start();
}

void TForm1::DoWarning(const QString& message) {
    MessageDialog::information(message);
}

void TForm1::ExitClick() {
    close();
}

// The run's connection goes first: it is never held past the run, and a reply not yet handled
// would otherwise be handled (and its box shown) inside the listener reset.
void TForm1::TCPTimeoutTimer() {
    serverReply_.reset();
    replaceListeners();
    TCPTimeout->stop();
    Go->setEnabled(true);
    const auto failed = markFailures();
    ipv6.windowRunEnded(failed);
    if (!refused_ && !ipv6.alone())
        sipCheck.afterRun(requestedPorts(), TCP.PeerAddress(),
                          static_cast<std::uint16_t>(TCP.Port()));
    if (refused_ || failed.empty())
        return;
    Log(QStringLiteral("No PING message came from server for UDP %1.").arg(portList(failed)));
    // An IPv4 router has nothing to forward to a computer with IPv6 only.
    if (!ipv6.alone())
        router.ask(failed, TCP.PeerAddress(), serverSaw_);
}

void TForm1::IdUDPServer1UDPRead(UdpListener&, std::span<const std::uint8_t> AData,
                                 const UdpBinding&) {
    readDatagram(slots_[0], AData);
}

void TForm1::ViewLogClick() {
    offerForwardsInLog();
    showToUser(*LogForm);
}

void TForm1::Log(const QString& message) {
    AppendLogLine(*LogForm->LogMemo,
                  LogLine(CurrentLocalTime(), CurrentRegionalSettings(), message));
}

void TForm1::IdUDPServer2UDPRead(UdpListener&, std::span<const std::uint8_t> AData,
                                 const UdpBinding&) {
    readDatagram(slots_[1], AData);
}

void TForm1::IdUDPServer3UDPRead(UdpListener&, std::span<const std::uint8_t> AData,
                                 const UdpBinding&) {
    readDatagram(slots_[2], AData);
}

void TForm1::IdUDPServer4UDPRead(UdpListener&, std::span<const std::uint8_t> AData,
                                 const UdpBinding&) {
    readDatagram(slots_[3], AData);
}

UdpListener& TForm1::listenerOf(const PortSlot& slot) {
    return **slot.Listener;
}

std::unique_ptr<UdpListener> TForm1::createListener(const PortSlot& slot) {
    auto listener = std::make_unique<UdpListener>();
    listener->OnUDPRead = std::bind_front(slot.OnRead, this);
    return listener;
}

void TForm1::resetSlots() {
    for (const PortSlot& slot : slots_)
        listenerOf(slot).setActive(false);
    for (const PortSlot& slot : slots_)
        listenerOf(slot).setDefaultPort(0);
    for (const PortSlot& slot : slots_)
        slot.Shape->setBrush(clRed);
    for (const PortSlot& slot : slots_)
        slot.Label->setText(QString());
}

// Keeps each slot's text as tested and stores its port; true when at least one text converted,
// whatever its value. Slot 1 also skips the exact text "0".
bool TForm1::convertPorts() {
    bool nothingToTest = true;
    for (PortSlot& slot : slots_) {
        slot.TestedText = slot.Port->text();
        slot.RequestedPort = 0;
        const QString& text = slot.TestedText;
        if (text.isEmpty() || (&slot == &slots_[0] && text == QStringLiteral("0")))
            continue;
        try {
            listenerOf(slot).setDefaultPort(StrToInt(text));
            nothingToTest = false;
        } catch (const EConvertError&) {
            DoWarning(text + QStringLiteral(" is not a valid port"));
        }
    }
    return !nothingToTest;
}

void TForm1::activateListeners() {
    for (PortSlot& slot : slots_) {
        slot.HeldByAnotherProgram = false;
        UdpListener& listener = listenerOf(slot);
        if (listener.DefaultPort() == 0)
            continue;
        try {
            listener.setActive(true);
        } catch (const ESocketError& error) {
            slot.HeldByAnotherProgram =
                dynamic_cast<const EPortHeld*>(&error) != nullptr && !boundByEarlierSlot(slot);
            DoWarning(QStringLiteral("Failed to bind port %1. Another application probably has "
                                     "control.")
                          .arg(slot.TestedText));
        }
    }
}

bool TForm1::boundByEarlierSlot(const PortSlot& slot) const {
    const std::int32_t port = listenerOf(slot).DefaultPort();
    return std::any_of(
        slots_.begin(), slots_.begin() + (&slot - slots_.data()), [port](const PortSlot& earlier) {
            return listenerOf(earlier).Active() && listenerOf(earlier).DefaultPort() == port;
        });
}

// The box that told it goes; the log keeps it. For a VoIP user the holder is usually their own
// softphone.
void TForm1::logHeldPorts() {
    for (const PortSlot& slot : slots_)
        if (slot.HeldByAnotherProgram)
            Log(QStringLiteral("UDP %1 was not tested: another program on this computer (a "
                               "softphone, perhaps) holds the port. Close it and press Go again.")
                    .arg(listenerOf(slot).DefaultPort()));
}

void TForm1::contactServer() {
    Log(QStringLiteral("Connecting to server..."));
    try {
        TCP.Connect();
        Log(QStringLiteral("Connected to Server."));
    } catch (const ESocketError&) {
        DoWarning(QStringLiteral("Failed to connect to TCP server at Olvarix"));
    }
    if (TCP.Connected())
        sendPingRequests();
    if (TCP.Connected())
        awaitServerReply();
}

void TForm1::sendPingRequests() {
    try {
        for (PortSlot& slot : slots_) {
            const UdpListener& listener = listenerOf(slot);
            if (!listener.Active())
                continue;
            const auto request = EncodePingRequest(listener.DefaultPort());
            TCP.WriteStream(request);
            // An active listener holds a port of 1 to 65535.
            slot.RequestedPort = static_cast<std::uint16_t>(listener.DefaultPort());
            Log(QStringLiteral("Sent request for PING on port %1 to server")
                    .arg(listener.DefaultPort()));
        }
        // Only a run with requests can fail and have the router asked, which compares its
        // address with the one the server saw.
        if (!requestedPorts().empty())
            TCP.WriteStream(EncodePingRequest(SeenAddressQuestion));
    } catch (const ESocketError&) {
        // The connection broke: later requests cannot go out either, and the timeout still ends
        // the run.
    }
}

// After the half-close the connection stays open until the server closes it or the run ends, so a
// refused run can be told why, and a served one the address the server saw it come from. Go's
// handler does not wait.
void TForm1::awaitServerReply() {
    try {
        serverReply_ = std::make_unique<TcpReplyReader>(
            TCP.HalfClose(), MaxRefusalNoticeSize,
            [](std::span<const std::uint8_t> reply) {
                return readRefusalNotice(reply).kind != RefusalVerdict::Kind::NeedMoreBytes &&
                       readSeenAddress(reply).kind != SeenAddressVerdict::Kind::NeedMoreBytes;
            },
            [this](std::span<const std::uint8_t> reply) { readServerReply(reply); });
    } catch (const std::system_error&) {
        // No thread to read with: the connection is released unread; the timeout still ends the
        // run, and a refusal goes untold.
    }
}

// A refusal is told like a failed connection, and logged too; any other reply changes nothing.
// The slots end as the timeout finds them; ports that passed before it came did pass.
void TForm1::readServerReply(std::span<const std::uint8_t> reply) {
    if (const SeenAddressVerdict seen = readSeenAddress(reply);
        seen.kind == SeenAddressVerdict::Kind::Seen)
        serverSaw_ = QString::fromStdString(seen.address);
    const RefusalVerdict verdict = readRefusalNotice(reply);
    if (verdict.kind != RefusalVerdict::Kind::Notice)
        return;
    refused_ = true;
    const QString message =
        QString::fromStdString(anySlotPassed() ? describeRefusalAfterPasses(verdict.notice)
                                               : describeRefusal(verdict.notice));
    Log(message);
    DoWarning(message);
}

bool TForm1::anySlotPassed() const {
    return std::ranges::any_of(slots_,
                               [](const PortSlot& slot) { return slot.Shape->Brush() == clLime; });
}

// Reads the first 4 bytes; a shorter datagram throws EReadError before anything changes.
void TForm1::readDatagram(const PortSlot& slot, std::span<const std::uint8_t> datagram) {
    const std::int32_t value = ReadPingCode(datagram);
    if (value != PingCode) {
        Log(QStringLiteral("Received %1 from server.").arg(value));
        return;
    }
    passSlot(slot);
}

void TForm1::passSlot(const PortSlot& slot) {
    slot.Shape->setBrush(clLime);
    slot.Label->setText(PassedText);
    Log(QStringLiteral("Received a PING message on port %1 from server.").arg(slot.TestedText));
}

// On a computer with IPv6 only, the run over IPv6 is the window's: its pings pass the slots
// until the run's timeout, as datagrams over IPv4 would.
void TForm1::passedOverIpv6(std::uint16_t port) {
    if (!TCPTimeout->isActive())
        return;
    for (const PortSlot& slot : slots_)
        if (slot.RequestedPort == port)
            passSlot(slot);
}

// The requests go out over IPv6 instead: every bound port is asked for.
void TForm1::requestOverIpv6() {
    for (PortSlot& slot : slots_)
        if (listenerOf(slot).Active())
            slot.RequestedPort = static_cast<std::uint16_t>(listenerOf(slot).DefaultPort());
}

// Each field is cleared before its listener is destroyed (reset() does both in that order); the
// destruction closes the port and serves the later slots' datagrams while it waits.
void TForm1::replaceListeners() {
    for (const PortSlot& slot : slots_)
        slot.Listener->reset();
    for (const PortSlot& slot : slots_)
        *slot.Listener = createListener(slot);
}

std::vector<std::uint16_t> TForm1::markFailures() {
    std::vector<std::uint16_t> failed;
    for (const PortSlot& slot : slots_) {
        if (slot.Shape->Brush() == clRed && !slot.TestedText.isEmpty()) {
            slot.Label->setText(FailedText);
            if (slot.RequestedPort != 0 &&
                std::ranges::find(failed, slot.RequestedPort) == failed.end())
                failed.push_back(slot.RequestedPort);
        }
    }
    return failed;
}
