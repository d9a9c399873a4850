#include "rpc/ProfinetRPCService.hpp"

#include "platform/linux/ProfinetRPCUDPSocket.hpp"
#include "rpc/ProfinetRPCInventoryReader.hpp"
#include "rpc/ProfinetRPCPackets.hpp"
#include "runtime/RunOn.hpp"

#include <asio/thread_pool.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>

namespace profinet {

namespace {

// The niceness of a read's thread: below the application's threads, above batch work.
constexpr int utilityNiceness = 5;

// Six hexadecimal byte values separated by ":" (empty pieces between colons are dropped).
std::optional<std::array<uint8_t, 6>> macBytes(const std::string& text) {
    std::array<uint8_t, 6> bytes{};
    size_t count = 0;
    size_t position = 0;
    while (position <= text.size()) {
        auto end = text.find(':', position);
        if (end == std::string::npos)
            end = text.size();
        auto piece = std::string_view(text).substr(position, end - position);
        position = end + 1;
        if (piece.empty())
            continue;
        unsigned value = 0;
        auto [stop, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value, 16);
        if (error != std::errc() || stop != piece.data() + piece.size() || value > 0xFF ||
            count == bytes.size())
            return std::nullopt;
        bytes[count++] = static_cast<uint8_t>(value);
    }
    if (count != bytes.size())
        return std::nullopt;
    return bytes;
}

} // namespace

tl::expected<ProfinetRPCInventorySnapshot, ProfinetRPCServiceError>
ProfinetRPCService::readInventory(const std::string& host, uint16_t vendorID, uint16_t deviceID,
                                  const std::string& sourceMAC) const {
    return readInventory(
        host, vendorID, deviceID, sourceMAC,
        [](const std::string& address, double seconds)
            -> tl::expected<std::unique_ptr<ProfinetRPCTransport>, ProfinetRPCServiceError> {
            auto socket = ProfinetRPCUDPSocket::open(address, seconds, ProfinetRPCPackets::udpPort);
            if (!socket)
                return tl::unexpected(socket.error());
            return std::move(*socket);
        });
}

tl::expected<ProfinetRPCInventorySnapshot, ProfinetRPCServiceError>
ProfinetRPCService::readInventory(const std::string& host, uint16_t vendorID, uint16_t deviceID,
                                  const std::string& sourceMAC,
                                  const TransportOpener& open) const {
    // The MAC is checked before any socket exists: a refusal leaves nothing to close.
    auto mac = macBytes(sourceMAC);
    if (!mac)
        return tl::unexpected(ProfinetRPCServiceError::missingSourceMAC(sourceMAC));
    auto transport = open(host, timeout);
    if (!transport)
        return tl::unexpected(transport.error());
    ProfinetRPCReadRequest request{host, ProfinetRPCPackets::remoteObjectUUID(vendorID, deviceID),
                                   UUID::random(), *mac, maxInventoryReads};
    return profinet::readInventory(**transport, request);
}

asio::awaitable<tl::expected<ProfinetRPCInventorySnapshot, ProfinetRPCServiceError>>
ProfinetRPCService::loadInventory(std::string host, uint16_t vendorID, uint16_t deviceID,
                                  std::string sourceMAC) const {
    // The read blocks on its socket, so it gets a thread of its own; reads run side by side.
    asio::thread_pool thread(1);
    auto read = [settings = *this, host = std::move(host), vendorID, deviceID,
                 sourceMAC = std::move(sourceMAC)] {
        // Background work: the thread yields to the application's own (a lower priority is
        // always allowed; where it is not, the read runs as it is).
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), utilityNiceness);
        return settings.readInventory(host, vendorID, deviceID, sourceMAC);
    };
    auto result = co_await runtime::runOn(thread.get_executor(), std::move(read));
    thread.join();
    co_return result;
}

} // namespace profinet
