#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace quillmont {

/// Watches the kernel's routing messages (RFC 3549) for changes of links, IPv4 addresses and
/// IPv4 routes, and calls `onChange` on the thread that owns it for every batch of messages it
/// reads. Which object changed is not looked at: the caller re-reads the adapter list.
class NetworkInterfaceChangeMonitor : public QObject {
    Q_OBJECT

public:
    explicit NetworkInterfaceChangeMonitor(std::function<void()> onChange,
                                           QObject* parent = nullptr);
    ~NetworkInterfaceChangeMonitor() override;

    /// Opens and subscribes the netlink socket; does nothing while active. A failure leaves
    /// the monitor inactive, silently: the adapter list is then refreshed only on request.
    void start();
    /// Closes the socket; no notification follows.
    void stop();
    bool isActive() const { return socket_ >= 0; }

private:
    void readMessages();

    std::function<void()> onChange_;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace quillmont
