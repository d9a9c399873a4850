/*
 * Listens on a non-blocking netlink socket and lets the Qt event loop report when messages are
 * waiting. Starting binds the socket and attaches a notifier, each wake-up empties the queue and
 * runs the callback at most once, and stopping undoes both. A descriptor of zero or more marks the
 * monitor as active.
 */
#include "state/NetworkInterfaceChangeMonitor.hpp"

#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace quillmont {

NetworkInterfaceChangeMonitor::NetworkInterfaceChangeMonitor(std::function<void()> onChange,
                                                             QObject* parent)
    : QObject(parent), onChange_(std::move(onChange)) {}

NetworkInterfaceChangeMonitor::~NetworkInterfaceChangeMonitor() {
    stop();
}

void NetworkInterfaceChangeMonitor::start() {
    if (socket_ >= 0)
        return;
    const int descriptor =
        ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (descriptor < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return;
    }
    // Stored only after bind succeeded, so a failed start leaves the monitor inactive and start
    // can be called again.
    socket_ = descriptor;
    notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this,
            &NetworkInterfaceChangeMonitor::readMessages);
}

void NetworkInterfaceChangeMonitor::stop() {
    // The notifier goes first, so it does not watch a descriptor that is already closed.
    notifier_.reset();
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

void NetworkInterfaceChangeMonitor::readMessages() {
    // Drain everything queued; one call covers the batch. An overrun (ENOBUFS) means messages
    // were lost, which is still a change worth a re-read.
    std::array<char, 16384> buffer{};
    bool changed = false;
    for (;;) {
        const ssize_t received = ::recv(socket_, buffer.data(), buffer.size(), 0);
        if (received > 0 || (received < 0 && errno == ENOBUFS)) {
            changed = true;
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        // The normal way out is EAGAIN on an empty queue, which needs SOCK_NONBLOCK; a blocking
        // socket would hang in recv.
        break;
    }
    if (changed && onChange_)
        onChange_();
}

} // namespace quillmont
