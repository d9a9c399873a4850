#include "platform/linux/PacketSession.hpp"

#include "text/L10n.hpp"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace profinet {

namespace {

using Error = ProfinetDCPDiscoveryError;
using Clock = std::chrono::steady_clock;

// An interface name must fit IFNAMSIZ (16 bytes) with its terminating zero.
constexpr std::size_t maximumAdapterNameLength = IFNAMSIZ - 1;
// A flood must not keep one read from returning; the window is checked between batches.
constexpr std::size_t maximumFramesPerRead = 256;
/// How long a send waits for room in a full send buffer before it fails.
constexpr int sendRoomWaitMilliseconds = 1000;
// Bursts of Identify responses from large plants arrive within milliseconds, each frame taking
// about 1 KiB of buffer in the kernel. SO_RCVBUF is capped at net.core.rmem_max (212992 bytes on
// a stock Debian); SO_RCVBUFFORCE, open to CAP_NET_ADMIN (which the service holds), is not.
constexpr int receiveBufferBytes = 8 << 20;

std::string systemText(int errorNumber) {
    return std::strerror(errorNumber);
}

// Classic BPF: accept DCP, LLDP, ARP and every VLAN-tagged frame, reject the rest. The kernel
// takes an 802.1Q/802.1ad tag off a received frame before socket filters run and keeps it
// beside the frame, so a tagged frame shows its inner EtherType at offset 12; the ancillary
// load of "VLAN tag present" accepts it whatever it carries, as the parsers sort VLAN frames
// out themselves. The 0x8100 test still catches the inner tag of a double-tagged frame.
constexpr auto vlanTagPresent = static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_VLAN_TAG_PRESENT);
constexpr sock_filter frameFilter[] = {
    {0x30, 0, 0, vlanTagPresent}, // ldb vlan_tag_present
    {0x15, 0, 6, 0},              // tagged: accept
    {0x28, 0, 0, 12},             // ldh [12]: EtherType
    {0x15, 4, 0, 0x8892},         // DCP: accept
    {0x15, 3, 0, 0x88CC},         // LLDP: accept
    {0x15, 2, 0, 0x8100},         // 802.1Q tag: accept
    {0x15, 1, 0, 0x0806},         // ARP: accept
    {0x06, 0, 0, 0},              // reject
    {0x06, 0, 0, 0x40000},        // accept up to 262144 bytes
};

/// The socket's own address: the index of the adapter it is bound to (-1 once the kernel has
/// unregistered that adapter) and the adapter's hardware address as it is at this moment.
tl::expected<sockaddr_ll, int> boundAddress(int descriptor) {
    sockaddr_ll address{};
    socklen_t length = sizeof address;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return tl::unexpected(errno);
    }
    return address;
}

template <class Value> int setOption(int descriptor, int level, int name, const Value& value) {
    return ::setsockopt(descriptor, level, name, &value, sizeof value) == 0 ? 0 : errno;
}

std::string permissionText(bool sandboxed) {
    return sandboxed ? L10n::string("The Linux app sandbox blocks access to raw packet sockets "
                                    "(CAP_NET_RAW), which PROFINET DCP needs for raw Ethernet "
                                    "discovery. Use the bundled command-line scanner outside "
                                    "the sandbox.")
                     : L10n::string("Grant the app permission to open raw packet sockets "
                                    "(CAP_NET_RAW) or run the debug build with sufficient "
                                    "privileges.");
}

} // namespace

namespace packet_session {

Error socketCreationError(int errorNumber, bool sandboxed) {
    if (errorNumber == EPERM || errorNumber == EACCES) {
        return Error::permissionDenied(permissionText(sandboxed));
    }
    return Error::bpfUnavailable();
}

Error configurationError(int errorNumber) {
    if (errorNumber == EPERM || errorNumber == EACCES) {
        return Error::permissionDenied(systemText(errorNumber));
    }
    return Error::receiveFailed(systemText(errorNumber));
}

std::optional<Error> readError(int errorNumber) {
    if (errorNumber == EAGAIN || errorNumber == EWOULDBLOCK || errorNumber == EINTR ||
        errorNumber == ENETDOWN) {
        return std::nullopt;
    }
    return Error::receiveFailed(systemText(errorNumber));
}

void restoreVLANTag(std::vector<uint8_t>& frame, const VLANAuxiliaryData& auxiliary) {
    if ((auxiliary.status & TP_STATUS_VLAN_VALID) == 0 || frame.size() < 12) {
        return;
    }
    const uint16_t protocol = (auxiliary.status & TP_STATUS_VLAN_TPID_VALID) != 0
                                  ? auxiliary.tagProtocol
                                  : uint16_t{ETH_P_8021Q};
    const uint8_t tag[] = {static_cast<uint8_t>(protocol >> 8),
                           static_cast<uint8_t>(protocol & 0xFF),
                           static_cast<uint8_t>(auxiliary.tagControl >> 8),
                           static_cast<uint8_t>(auxiliary.tagControl & 0xFF)};
    frame.insert(frame.begin() + 12, std::begin(tag), std::end(tag));
}

} // namespace packet_session

namespace ProfinetDCPBPFScanner {

bool isSandboxed() {
    return std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr;
}

} // namespace ProfinetDCPBPFScanner

int PacketSession::attachFrameFilter(int descriptor) {
    const sock_fprog program{static_cast<unsigned short>(std::size(frameFilter)),
                             const_cast<sock_filter*>(frameFilter)};
    return setOption(descriptor, SOL_SOCKET, SO_ATTACH_FILTER, program);
}

tl::expected<PacketSession, ProfinetDCPDiscoveryError>
PacketSession::open(std::string_view adapterName) {
    // Protocol 0: the socket receives nothing until it is bound, so no frame slips in before
    // the filter is attached.
    const int descriptor = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return tl::unexpected(
            packet_session::socketCreationError(errno, ProfinetDCPBPFScanner::isSandboxed()));
    }
    PacketSession session(descriptor, std::string(adapterName), 0);

    if (adapterName.size() > maximumAdapterNameLength ||
        adapterName.find('\0') != std::string_view::npos) {
        return tl::unexpected(Error::interfaceUnavailable(std::string(adapterName)));
    }
    // Index 0 would bind the socket to every adapter.
    const unsigned index = ::if_nametoindex(session.adapterName_.c_str());
    if (index == 0) {
        return tl::unexpected(packet_session::configurationError(errno));
    }
    session.adapterIndex_ = static_cast<int>(index);

    if (const int failure = attachFrameFilter(descriptor); failure != 0) {
        return tl::unexpected(packet_session::configurationError(failure));
    }
    if (setOption(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, receiveBufferBytes) != 0) {
        setOption(descriptor, SOL_SOCKET, SO_RCVBUF, receiveBufferBytes);
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = session.adapterIndex_;
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return tl::unexpected(packet_session::configurationError(errno));
    }
    // The host's own frames (its ARP requests among them) must not look like a device. Kernels
    // before 4.20 lack the option; the reader drops outgoing frames itself as well.
    setOption(descriptor, SOL_PACKET, PACKET_IGNORE_OUTGOING, 1);
    // Promiscuous mode lets unicast answers to other stations through; an adapter that refuses
    // it still delivers its own, broadcast and multicast frames. The membership ends with the
    // socket.
    packet_mreq membership{};
    membership.mr_ifindex = session.adapterIndex_;
    membership.mr_type = PACKET_MR_PROMISC;
    setOption(descriptor, SOL_PACKET, PACKET_ADD_MEMBERSHIP, membership);
    // Without the auxiliary data a tag the kernel took off would be lost.
    if (const int failure = setOption(descriptor, SOL_PACKET, PACKET_AUXDATA, 1); failure != 0) {
        return tl::unexpected(packet_session::configurationError(failure));
    }
    return session;
}

PacketSession::PacketSession(int descriptor, std::string adapterName, int adapterIndex)
    : descriptor_(descriptor), adapterName_(std::move(adapterName)), adapterIndex_(adapterIndex) {}

PacketSession::PacketSession(PacketSession&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      adapterName_(std::move(other.adapterName_)), adapterIndex_(other.adapterIndex_),
      readBuffer_(std::move(other.readBuffer_)) {}

PacketSession& PacketSession::operator=(PacketSession&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
        adapterName_ = std::move(other.adapterName_);
        adapterIndex_ = other.adapterIndex_;
        readBuffer_ = std::move(other.readBuffer_);
    }
    return *this;
}

PacketSession::~PacketSession() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

tl::expected<std::array<uint8_t, 6>, ProfinetDCPDiscoveryError>
PacketSession::sourceMACAddress() const {
    const auto address = boundAddress(descriptor_);
    if (!address) {
        return tl::unexpected(Error::sendFailed(systemText(address.error())));
    }
    if (address->sll_ifindex != adapterIndex_) {
        return tl::unexpected(Error::sendFailed(systemText(ENODEV)));
    }
    std::array<uint8_t, 6> mac{};
    if (address->sll_halen != mac.size()) {
        return tl::unexpected(Error::sendFailed(systemText(EADDRNOTAVAIL)));
    }
    std::copy_n(std::begin(address->sll_addr), mac.size(), mac.begin());
    return mac;
}

tl::expected<void, ProfinetDCPDiscoveryError>
PacketSession::send(std::span<const uint8_t> frame) const {
    std::vector<uint8_t> bytes(frame.begin(), frame.end());
    // The adapter's MAC may change while the session is open (`ip link set ... address`), and
    // the frame must leave from the one the adapter has now, as a fresh look-up reports it.
    // Reading it is one system call beside the send, and it names the adapter by the index the
    // socket is bound to, so a renamed adapter stays the same one.
    if (bytes.size() >= 12) {
        const auto source = sourceMACAddress();
        if (!source) {
            return tl::unexpected(source.error());
        }
        std::copy(source->begin(), source->end(), bytes.begin() + 6);
    }
    while (true) {
        const auto written = ::send(descriptor_, bytes.data(), bytes.size(), 0);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // An event loop that waits for the socket to become readable makes it non-blocking;
        // a full send buffer then asks to wait for room, as a blocking send would have.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry{descriptor_, POLLOUT, 0};
            const int ready = ::poll(&entry, 1, sendRoomWaitMilliseconds);
            if (ready > 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
            return tl::unexpected(Error::sendFailed(systemText(ready == 0 ? EAGAIN : errno)));
        }
        if (written < 0) {
            return tl::unexpected(Error::sendFailed(systemText(errno)));
        }
        if (static_cast<std::size_t>(written) != bytes.size()) {
            return tl::unexpected(Error::sendFailed(systemText(EIO)));
        }
        return {};
    }
}

tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError>
PacketSession::receive(double timeoutSeconds) const {
    const double window = timeoutSeconds >= 0.01 ? timeoutSeconds : 0.01;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(window));
    readBuffer_.resize(maximumFrameLength);
    std::vector<Frame> frames;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        const double remaining = std::chrono::duration<double>(end - now).count();
        if (auto failure = readInto(remaining, frames, readBuffer_)) {
            return tl::unexpected(std::move(*failure));
        }
    }
    return frames;
}

tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError>
PacketSession::readAvailable(double waitSeconds) const {
    readBuffer_.resize(maximumFrameLength);
    std::vector<Frame> frames;
    if (auto failure = readInto(waitSeconds, frames, readBuffer_)) {
        return tl::unexpected(std::move(*failure));
    }
    return frames;
}

std::optional<ProfinetDCPDiscoveryError>
PacketSession::readInto(double waitSeconds, std::vector<Frame>& frames,
                        std::vector<uint8_t>& buffer) const {
    const double wait = std::clamp(waitSeconds, 0.0, readTimeoutSeconds);
    pollfd entry{descriptor_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::ceil(wait * 1000)));
    if (ready < 0) {
        return packet_session::readError(errno);
    }
    if (ready == 0) {
        // A removed adapter that was already down reports nothing more; ask the socket.
        return adapterRemovedError();
    }
    for (std::size_t count = 0; count < maximumFramesPerRead; ++count) {
        sockaddr_ll source{};
        alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(tpacket_auxdata))];
        iovec vector{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = &source;
        message.msg_namelen = sizeof source;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const auto length = ::recvmsg(descriptor_, &message, MSG_DONTWAIT | MSG_TRUNC);
        if (length < 0) {
            const int errorNumber = errno;
            if (auto failure = packet_session::readError(errorNumber)) {
                return failure;
            }
            // Set down: the read yields nothing, and reading resumes when the adapter comes
            // up again. Removed: the socket is bound to nothing any more.
            return errorNumber == ENETDOWN ? adapterRemovedError() : std::nullopt;
        }
        const auto size = static_cast<std::size_t>(length);
        if ((message.msg_flags & MSG_TRUNC) != 0 || size > buffer.size() ||
            source.sll_pkttype == PACKET_OUTGOING) {
            continue;
        }
        // Room for a tag the kernel took off, so that putting it back does not move the frame.
        Frame frame;
        frame.reserve(size + 4);
        frame.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
        for (auto* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_PACKET && header->cmsg_type == PACKET_AUXDATA &&
                header->cmsg_len >= CMSG_LEN(sizeof(tpacket_auxdata))) {
                tpacket_auxdata auxiliary{};
                std::memcpy(&auxiliary, CMSG_DATA(header), sizeof auxiliary);
                packet_session::restoreVLANTag(
                    frame, {auxiliary.tp_status, auxiliary.tp_vlan_tci, auxiliary.tp_vlan_tpid});
            }
        }
        frames.push_back(std::move(frame));
    }
    return std::nullopt;
}

std::uint64_t PacketSession::takeDroppedFrameCount() const {
    tpacket_stats statistics{};
    socklen_t length = sizeof statistics;
    if (::getsockopt(descriptor_, SOL_PACKET, PACKET_STATISTICS, &statistics, &length) != 0) {
        return 0;
    }
    return statistics.tp_drops;
}

int PacketSession::receiveBufferSize() const {
    int size = 0;
    socklen_t length = sizeof size;
    return ::getsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &size, &length) == 0 ? size : 0;
}

std::optional<ProfinetDCPDiscoveryError> PacketSession::adapterRemovedError() const {
    const auto address = boundAddress(descriptor_);
    if (!address) {
        return Error::receiveFailed(systemText(address.error()));
    }
    // The kernel unbinds the socket (index -1) when its adapter is unregistered.
    if (address->sll_ifindex != adapterIndex_) {
        return Error::receiveFailed(systemText(ENODEV));
    }
    return std::nullopt;
}

} // namespace profinet
