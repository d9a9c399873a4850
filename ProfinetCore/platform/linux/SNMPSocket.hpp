#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace profinet {

/// Why an SNMP exchange gave no answer.
struct SNMPSocketError {
    enum class Case : uint8_t {
        /// A system call failed; `code` is its errno.
        system,
        /// No datagram (or an empty one) came back within the receive time-out.
        receiveTimedOut,
    };
    Case kind;
    int code = 0;

    bool operator==(const SNMPSocketError&) const = default;
};

/// One connected IPv4 UDP socket to one agent, bound to the scanned adapter. Every call is
/// bounded by the time-out: receives by SO_RCVTIMEO, sends (which block only while the send
/// buffer is full) by SO_SNDTIMEO; setting up never waits. Closed when destroyed.
class SNMPSocket {
public:
    /// Opens the socket, sets both time-outs, binds it to `adapterName` (SO_BINDTODEVICE; an
    /// adapter the system does not know, or a refusal, leaves it unbound) and connects it to
    /// `host` (a dotted quad) and `port`. EINVAL for a host that is not a dotted quad.
    static tl::expected<SNMPSocket, SNMPSocketError> open(const std::string& host,
                                                          const std::string& adapterName,
                                                          double timeoutSeconds,
                                                          uint16_t port = 161);

    SNMPSocket(SNMPSocket&& other) noexcept;
    SNMPSocket& operator=(SNMPSocket&& other) noexcept;
    SNMPSocket(const SNMPSocket&) = delete;
    SNMPSocket& operator=(const SNMPSocket&) = delete;
    ~SNMPSocket();

    /// Sends one request and returns the next datagram that comes back (cut to 8192 bytes).
    tl::expected<std::vector<uint8_t>, SNMPSocketError> exchange(std::span<const uint8_t> request);

    const std::string& host() const { return host_; }
    int fileDescriptor() const { return descriptor; }

    /// Closes the socket now; later exchanges fail with EBADF.
    void close();

private:
    SNMPSocket(int descriptor, std::string host) : descriptor(descriptor), host_(std::move(host)) {}

    int descriptor = -1;
    std::string host_;
};

/// The name the system resolver gives the IPv4 address `host` (a numeric answer does not
/// count), trimmed; nothing for an address that is not a dotted quad, an error or an empty name.
/// Bounded only by the resolver's own time-outs.
std::optional<std::string> reverseDNSName(const std::string& host);

} // namespace profinet
