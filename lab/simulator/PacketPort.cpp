/*
 * Opens one interface as a raw packet socket and moves whole Ethernet frames through it, headers
 * included. A port comes from open, which hands back a fully configured socket or an error text,
 * and the object then owns that descriptor until its destructor closes it. Because receive does
 * not wait, a caller can watch descriptor() for readability and then call receive until it yields
 * nullopt. Both directions use the same socket, so receive has to sort out the copies of frames
 * that this host sent.
 */
#include "PacketPort.hpp"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace profinet::lab {

std::optional<PacketPort> PacketPort::open(const std::string& interfaceName, std::string& error) {
    // Reads errno for the text, so it must run straight after the failed call, before another call
    // can overwrite it.
    auto fail = [&](const std::string& call) {
        error = call + " on " + interfaceName + ": " + std::strerror(errno);
        return std::nullopt;
    };
    auto index = if_nametoindex(interfaceName.c_str());
    if (index == 0)
        return fail("if_nametoindex");
    int descriptor = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (descriptor < 0)
        return fail("socket(AF_PACKET)");
    // From here the port owns the descriptor, so the error returns below close it through the
    // destructor. The two returns above have no open socket to release.
    PacketPort port(descriptor, static_cast<int>(index));

    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = static_cast<int>(index);
    // Binding ties the socket to this interface; an unbound packet socket hears the frames of all
    // interfaces.
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail("bind");
    // The kernel strips 802.1Q tags before packet sockets see a frame and reports them
    // in the auxiliary data instead.
    int enable = 1;
    if (::setsockopt(descriptor, SOL_PACKET, PACKET_AUXDATA, &enable, sizeof enable) != 0)
        return fail("setsockopt(PACKET_AUXDATA)");
    // Simulated devices own many MACs; the port must hear all of them.
    packet_mreq membership{};
    membership.mr_ifindex = static_cast<int>(index);
    membership.mr_type = PACKET_MR_PROMISC;
    if (::setsockopt(descriptor, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership,
                     sizeof membership) != 0)
        return fail("setsockopt(PACKET_ADD_MEMBERSHIP)");
    // Bursts of hundreds of Identify requests or responses must not be dropped.
    int bufferSize = 8 << 20;
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &bufferSize, sizeof bufferSize);
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUFFORCE, &bufferSize, sizeof bufferSize);
    // The return moves port into the optional, which leaves the local with descriptor -1, so its
    // destructor does not close the socket just handed out.
    return port;
}

PacketPort::PacketPort(PacketPort&& other) noexcept
    : descriptor_(other.descriptor_), interfaceIndex_(other.interfaceIndex_) {
    other.descriptor_ = -1;
}

PacketPort::~PacketPort() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

std::optional<std::vector<uint8_t>> PacketPort::receive() {
    // Large enough for a 65535-byte length. The buffer keeps this size while the loop retries,
    // because it is shrunk only once a frame is accepted.
    std::vector<uint8_t> frame(65536);
    while (true) {
        // The address and message header are rebuilt on each pass because recvmsg overwrites their
        // length fields with what it used.
        sockaddr_ll from{};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(tpacket_auxdata))];
        iovec vector{frame.data(), frame.size()};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        auto length = ::recvmsg(descriptor_, &message, MSG_DONTWAIT);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        // Packet sockets also see what this host transmits, and without this skip the simulator
        // would take its own answers for incoming traffic.
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        frame.resize(static_cast<size_t>(length));
        for (auto* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_PACKET || header->cmsg_type != PACKET_AUXDATA)
                continue;
            tpacket_auxdata auxiliary;
            std::memcpy(&auxiliary, CMSG_DATA(header), sizeof auxiliary);
            // The tag goes behind the two 6-byte MAC addresses, so a frame shorter than 12 bytes
            // has no place for it.
            if ((auxiliary.tp_status & TP_STATUS_VLAN_VALID) == 0 || frame.size() < 12)
                continue;
            uint16_t protocol = (auxiliary.tp_status & TP_STATUS_VLAN_TPID_VALID) != 0
                                    ? auxiliary.tp_vlan_tpid
                                    : uint16_t{0x8100};
            uint8_t tag[4] = {static_cast<uint8_t>(protocol >> 8),
                              static_cast<uint8_t>(protocol & 0xff),
                              static_cast<uint8_t>(auxiliary.tp_vlan_tci >> 8),
                              static_cast<uint8_t>(auxiliary.tp_vlan_tci & 0xff)};
            // A 60-byte frame with tag control 0xC000 grows to 64 bytes and carries 81 00 C0 00 at
            // offset 12; the old EtherType moves to offset 16.
            frame.insert(frame.begin() + 12, tag, tag + 4);
        }
        return frame;
    }
}

// The frame must begin with its 6-byte destination MAC, which is copied into the socket address.
// Returns true once the kernel has taken the frame.
bool PacketPort::send(std::span<const uint8_t> frame) {
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = interfaceIndex_;
    address.sll_halen = 6;
    std::memcpy(address.sll_addr, frame.data(), 6);
    // A full transmit queue (ENOBUFS) drains within milliseconds; wait for it briefly.
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto sent = ::sendto(descriptor_, frame.data(), frame.size(), 0,
                             reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent >= 0)
            return true;
        // With 200 attempts of 1 ms the wait ends after roughly 200 ms and the frame is given up.
        // EINTR retries without a pause but uses up an attempt; other errors end the call at once.
        if (errno == ENOBUFS)
            ::usleep(1000);
        else if (errno != EINTR)
            return false;
    }
    return false;
}

} // namespace profinet::lab
