#pragma once

#include "Ipv6Check.h"
#include "NatCheckMenu.h"
#include "PinholeCheck.h"
#include "RouterCheck.h"
#include "SipRewriteCheck.h"
#include "TcpClient.h"
#include "UdpListener.h"
#include "ui_Unit1.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class QTimer;
class TcpReplyReader;

// The main window: four port slots (port edit box, listener, indicator, status label), the Go,
// View Log and Exit buttons, the client that asks the test server for ping datagrams, and the
// timer that ends a test run.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The window's stored outer size, frame included.
    static constexpr QSize StoredOuterSize{297, 244};

    // The listener of each slot; replaced by a fresh, unbound one at every test timeout.
    std::unique_ptr<UdpListener> IdUDPServer1;
    std::unique_ptr<UdpListener> IdUDPServer2;
    std::unique_ptr<UdpListener> IdUDPServer3;
    std::unique_ptr<UdpListener> IdUDPServer4;
    // Carries the ping requests to the test server.
    TcpClient TCP;
    // Ends a test run; started at the very end of Go's handler.
    QTimer* TCPTimeout;
    // Asks the home router why the ports of a run failed, and forwards one on request.
    RouterCheck router{[this](const QString& message) { Log(message); }};
    // Asks the router's IPv6 firewall why ports failed over IPv6, and opens a pinhole on request.
    PinholeCheck pinholes{[this](const QString& message) { Log(message); }};
    // Checks whether a router rewrites SIP, after a run that tested the SIP port or on request.
    SipRewriteCheck sipCheck{[this](const QString& message) { Log(message); }};
    // What the NAT check measures and how long it searches; the server, the port and the
    // router's address are filled in for each check.
    NatCheckSettings natCheckDefaults;
    // Checks, when the user asks, how the router keeps, maps and filters a slot's UDP port.
    NatCheckMenu natCheck{[this](std::uint16_t port) { return natCheckSettings(port); },
                          [this](const QString& message) { Log(message); }};
    // Tests the run's ports over IPv6 too; on a computer with IPv6 only, it makes the run.
    Ipv6Check ipv6{
        [this](const QString& message) { Log(message); },
        {.passedAlone = [this](std::uint16_t port) { passedOverIpv6(port); },
         .failed = [this](std::vector<std::uint16_t> ports,
                          const std::string& from) { pinholes.ask(std::move(ports), from); },
         .leaseEnd = [this](std::uint16_t port) { return pinholes.leaseEnd(port); }}};

    // Starts a test run: binds the valid ports, asks the test server for one ping datagram per
    // bound port and starts the timeout. Warns about every port or connection that fails, and,
    // once the server's reply has come, about a run the server refused.
    void GoClick();
    // Shows the message in a modal "Information" box and returns when the user has closed it.
    void DoWarning(const QString& message);
    // Closes the main window, exactly as the frame's close box does.
    void ExitClick();
    // Ends a test run: fresh listeners, Go enabled again, "[FAILED]" on the slots still red whose
    // text was not empty when Go read it.
    void TCPTimeoutTimer();
    // Slot 1's datagram handler, on the GUI thread: a datagram starting with the PING code passes
    // the slot; any other 4-byte value is only logged; a shorter datagram throws EReadError and
    // changes nothing. Slots 2 to 4 have the same handler below.
    void IdUDPServer1UDPRead(UdpListener& Sender, std::span<const std::uint8_t> AData,
                             const UdpBinding& ABinding);
    // Shows the log window where the user sees it: restored if minimised, raised and focused.
    void ViewLogClick();
    // Appends "{timestamp} : {message}" to the event log.
    void Log(const QString& message);
    void IdUDPServer2UDPRead(UdpListener& Sender, std::span<const std::uint8_t> AData,
                             const UdpBinding& ABinding);
    void IdUDPServer3UDPRead(UdpListener& Sender, std::span<const std::uint8_t> AData,
                             const UdpBinding& ABinding);
    void IdUDPServer4UDPRead(UdpListener& Sender, std::span<const std::uint8_t> AData,
                             const UdpBinding& ABinding);

private:
    using ReadHandler = void (TForm1::*)(UdpListener&, std::span<const std::uint8_t>,
                                         const UdpBinding&);
    // One row of the window: every step on slots walks this table from slot 1 to slot 4.
    struct PortSlot {
        QLineEdit* Port;
        TShape* Shape;
        TLabel* Label;
        std::unique_ptr<UdpListener>* Listener;
        ReadHandler OnRead;
        // The port text as Go read it: the run is judged and logged by what was tested, whatever
        // the user types into the box meanwhile.
        QString TestedText = {};
        // The port the test server was asked to ping in this run; 0 when none was.
        std::uint16_t RequestedPort = 0;
        // Its port could not be bound in this run because another program holds it.
        bool HeldByAnotherProgram = false;
    };

    void setUpLinks();
    void describeForScreenReaders();
    void offerForwards(PortSlot& slot);
    void offerForwardsInLog();
    std::vector<std::uint16_t> requestedPorts() const;
    std::vector<std::uint16_t> boundPorts() const;
    std::vector<std::uint16_t> typedPorts() const;
    NatCheckSettings natCheckSettings(std::uint16_t port) const;
    static UdpListener& listenerOf(const PortSlot& slot);
    std::unique_ptr<UdpListener> createListener(const PortSlot& slot);
    void resetSlots();
    bool convertPorts();
    void activateListeners();
    bool boundByEarlierSlot(const PortSlot& slot) const;
    void logHeldPorts();
    void contactServer();
    void sendPingRequests();
    void awaitServerReply();
    void readServerReply(std::span<const std::uint8_t> reply);
    bool anySlotPassed() const;
    void readDatagram(const PortSlot& slot, std::span<const std::uint8_t> datagram);
    void passSlot(const PortSlot& slot);
    void passedOverIpv6(std::uint16_t port);
    void requestOverIpv6();
    void replaceListeners();
    // Gives the ports asked for whose slots failed.
    std::vector<std::uint16_t> markFailures();

    std::array<PortSlot, 4> slots_;
    // Reads the run's connection after the half-close, until the server closes it or the run
    // ends; null between runs.
    std::unique_ptr<TcpReplyReader> serverReply_;
    // The server refused this run: it is told as not run, and no router is asked about it.
    bool refused_ = false;
    // The address the test server saw this run come from; empty until it tells.
    QString serverSaw_;
};

extern TForm1* Form1;
