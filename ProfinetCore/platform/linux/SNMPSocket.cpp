/*
 * Carries SNMP requests over a connected IPv4 UDP socket, one datagram out and one back, and
 * separately asks the system resolver for the name of an address. Opening runs through a chain of
 * system calls, and the first one that must succeed but fails ends it with its errno. The object
 * owns the descriptor, with -1 standing for closed; moving, closing and destruction all keep to
 * that mark. Both the socket and the name look-up take their host through the same strict
 * dotted-quad parser, so neither resolves a host name.
 */
#include "platform/linux/SNMPSocket.hpp"

#include "text/Text.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace profinet {

namespace {

/// A datagram longer than this is cut; SNMP agents answering a scan stay far below it.
constexpr std::size_t receiveBufferSize = 8192;

tl::unexpected<SNMPSocketError> systemError(int code) {
    return tl::unexpected(SNMPSocketError{SNMPSocketError::Case::system, code});
}

// The result is in network byte order, so it goes into a sockaddr_in as it is.
std::optional<in_addr> dottedQuadAddress(const std::string& host) {
    in_addr address{};
    // inet_pton takes exactly four decimal numbers, no shorthand forms.
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) {
        return std::nullopt;
    }
    return address;
}

// Splits seconds into whole seconds and rounded microseconds: 2.5 gives 2 s and 500000 µs.
timeval timeoutValue(double seconds) {
    const double whole = std::floor(seconds);
    timeval value{};
    value.tv_sec = static_cast<time_t>(whole);
    value.tv_usec = static_cast<suseconds_t>(std::lround((seconds - whole) * 1'000'000));
    // Rounding can fill a whole second: 1.9999996 gives 1 s and 1000000 µs, carried here to 2 s
    // and 0 µs. The kernel refuses a microsecond field outside 0 to 999999.
    if (value.tv_usec >= 1'000'000) {
        value.tv_sec += 1;
        value.tv_usec -= 1'000'000;
    }
    return value;
}

} // namespace

tl::expected<SNMPSocket, SNMPSocketError> SNMPSocket::open(const std::string& host,
                                                           const std::string& adapterName,
                                                           double timeoutSeconds, uint16_t port) {
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (descriptor < 0) {
        return systemError(errno);
    }
    // From here the object owns the descriptor, so every early return below closes it. The error
    // is built from errno before that close runs.
    SNMPSocket socket(descriptor, host);

    const timeval timeout = timeoutValue(timeoutSeconds);
    if (::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
        ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
        return systemError(errno);
    }

    // Probes leave through the scanned adapter whatever the routing table prefers. Linux 5.7
    // and later let an unprivileged process bind to an interface; where that is refused, the
    // socket stays unbound and follows the routing table.
    if (::if_nametoindex(adapterName.c_str()) != 0) {
        (void)::setsockopt(descriptor, SOL_SOCKET, SO_BINDTODEVICE, adapterName.c_str(),
                           socklen_t(adapterName.size()));
    }

    const auto address = dottedQuadAddress(host);
    if (!address) {
        return systemError(EINVAL);
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr = *address;
    // Connecting a UDP socket sends nothing. It fixes the peer, so that only datagrams from this
    // address and port are received and ICMP errors are reported to this socket.
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        return systemError(errno);
    }
    return socket;
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
SNMPSocket::SNMPSocket(SNMPSocket&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)), host_(std::move(other.host_)) {}

SNMPSocket& SNMPSocket::operator=(SNMPSocket&& other) noexcept {
    // Without this check a self-move would close the socket it is meant to keep.
    if (this != &other) {
        close();
        descriptor = std::exchange(other.descriptor, -1);
        host_ = std::move(other.host_);
    }
    return *this;
}

SNMPSocket::~SNMPSocket() {
    close();
}

void SNMPSocket::close() {
    if (descriptor >= 0) {
        ::close(descriptor);
        // The system may give the same number to another file, so a second close must not reach
        // it.
        descriptor = -1;
    }
}

tl::expected<std::vector<uint8_t>, SNMPSocketError>
SNMPSocket::exchange(std::span<const uint8_t> request) {
    if (descriptor < 0) {
        return systemError(EBADF);
    }
    ssize_t sent = -1;
    do {
        sent = ::send(descriptor, request.data(), request.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 || std::size_t(sent) != request.size()) {
        // A short send sets no errno, hence EIO. A send that times out is reported as a system
        // error with EAGAIN, not as receiveTimedOut.
        return systemError(sent < 0 ? errno : EIO);
    }

    std::vector<uint8_t> buffer(receiveBufferSize);
    ssize_t received = -1;
    do {
        received = ::recv(descriptor, buffer.data(), buffer.size(), 0);
    } while (received < 0 && errno == EINTR);
    // An expired SO_RCVTIMEO shows up as EAGAIN or EWOULDBLOCK; 0 is an empty datagram, which
    // holds no answer either.
    if (received == 0 || (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
        return tl::unexpected(SNMPSocketError{SNMPSocketError::Case::receiveTimedOut, 0});
    }
    if (received < 0) {
        // ECONNREFUSED: the host said no agent listens (ICMP port unreachable).
        return systemError(errno);
    }
    buffer.resize(std::size_t(received));
    return buffer;
}

std::optional<std::string> reverseDNSName(const std::string& host) {
    const auto address = dottedQuadAddress(host);
    if (!address) {
        return std::nullopt;
    }
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr = *address;
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD makes the call fail where it would otherwise return the address as digits.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, name,
                      sizeof name, nullptr, 0, NI_NAMEREQD) != 0) {
        return std::nullopt;
    }
    return text::trimmedNonEmpty(text::validUTF8(name));
}

} // namespace profinet
