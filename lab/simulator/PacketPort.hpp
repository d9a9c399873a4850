#pragma once

// A raw Ethernet port (AF_PACKET) on one interface of the plant namespace.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace profinet::lab {

class PacketPort {
public:
    /// Opens the interface in promiscuous mode; the error text says which call failed.
    static std::optional<PacketPort> open(const std::string& interfaceName, std::string& error);

    PacketPort(PacketPort&& other) noexcept;
    PacketPort& operator=(PacketPort&&) = delete;
    ~PacketPort();

    int descriptor() const { return descriptor_; }
    /// The next frame received (not sent) on the port, with a VLAN tag the kernel took off put
    /// back in place; nullopt when nothing is waiting.
    std::optional<std::vector<uint8_t>> receive();
    bool send(std::span<const uint8_t> frame);

private:
    explicit PacketPort(int descriptor, int interfaceIndex)
        : descriptor_(descriptor), interfaceIndex_(interfaceIndex) {}

    int descriptor_ = -1;
    int interfaceIndex_ = 0;
};

} // namespace profinet::lab
