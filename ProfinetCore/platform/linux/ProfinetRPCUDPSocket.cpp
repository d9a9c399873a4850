#include "platform/linux/ProfinetRPCUDPSocket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace profinet {

namespace {

using Error = ProfinetRPCServiceError;

std::string systemText(int error) {
    return std::strerror(error);
}

// The longest time-out taken; also what an infinite one means. A negative or not-a-number
// time-out waits not at all.
constexpr double longestTimeoutSeconds = 24 * 3600.0;

double usableTimeout(double seconds) {
    if (std::isnan(seconds) || seconds < 0)
        return 0;
    return std::min(seconds, longestTimeoutSeconds);
}

// The largest datagram a read takes; a longer one is cut (its record then fails its checks).
constexpr size_t receiveBufferSize = 4096;

} // namespace

tl::expected<std::unique_ptr<ProfinetRPCUDPSocket>, Error>
ProfinetRPCUDPSocket::open(const std::string& host, double timeoutSeconds, uint16_t port) {
    int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return tl::unexpected(Error::socketUnavailable(systemText(errno)));
    auto seconds = usableTimeout(timeoutSeconds);
    auto whole = std::floor(seconds);
    std::unique_ptr<ProfinetRPCUDPSocket> socket(new ProfinetRPCUDPSocket(
        descriptor, host,
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds))));

    timeval receiveTimeout{};
    receiveTimeout.tv_sec = static_cast<time_t>(whole);
    receiveTimeout.tv_usec = static_cast<suseconds_t>(std::lround((seconds - whole) * 1e6));
    if (receiveTimeout.tv_usec >= 1000000) {
        receiveTimeout.tv_sec += 1;
        receiveTimeout.tv_usec -= 1000000;
    }
    if (::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout) !=
        0)
        return tl::unexpected(Error::socketUnavailable(systemText(errno)));
    // Without IP_RECVERR, Linux reports only some ICMP errors to a UDP socket; with it, a
    // closed port ("Connection refused") and a host that does not answer ARP ("No route to
    // host") end the exchange as soon as the kernel knows.
    int enable = 1;
    if (::setsockopt(descriptor, IPPROTO_IP, IP_RECVERR, &enable, sizeof enable) != 0)
        return tl::unexpected(Error::socketUnavailable(systemText(errno)));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return tl::unexpected(Error::invalidHost(host));
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return tl::unexpected(Error::connectFailed(systemText(errno)));
    return socket;
}

ProfinetRPCUDPSocket::~ProfinetRPCUDPSocket() {
    close();
}

void ProfinetRPCUDPSocket::close() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

tl::expected<void, Error> ProfinetRPCUDPSocket::send(std::span<const uint8_t> datagram) {
    auto sent = ::send(descriptor_, datagram.data(), datagram.size(), MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(datagram.size())) {
        auto error = sent < 0 ? errno : EMSGSIZE;
        drainErrorQueue();
        return tl::unexpected(Error::sendFailed(systemText(error)));
    }
    return {};
}

tl::expected<std::vector<uint8_t>, Error> ProfinetRPCUDPSocket::receive(Clock::time_point deadline) {
    while (true) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return tl::unexpected(Error::receiveTimedOut(host_));
        pollfd waiting{descriptor_, POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(Error::receiveFailed(systemText(errno)));
        }
        if (ready == 0)
            continue; // the loop's check reports the time-out
        std::vector<uint8_t> buffer(receiveBufferSize);
        auto received = ::recv(descriptor_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received >= 0) {
            buffer.resize(static_cast<size_t>(received));
            return buffer;
        }
        int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
            continue;
        drainErrorQueue();
        return tl::unexpected(Error::receiveFailed(systemText(error)));
    }
}

void ProfinetRPCUDPSocket::drainErrorQueue() {
    // The ICMP messages behind a reported error wait on the error queue; nothing reads them.
    std::array<uint8_t, 512> data{};
    std::array<uint8_t, 512> control{};
    for (int attempt = 0; attempt < 16; ++attempt) {
        iovec vector{data.data(), data.size()};
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        if (::recvmsg(descriptor_, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
            return;
    }
}

} // namespace profinet
