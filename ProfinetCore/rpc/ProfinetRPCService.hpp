#pragma once

#include "rpc/ProfinetRPCIdentity.hpp"
#include "rpc/ProfinetRPCInventoryEntry.hpp"
#include "rpc/ProfinetRPCInventorySnapshot.hpp"
#include "rpc/ProfinetRPCPackets.hpp"
#include "rpc/ProfinetRPCPortRecord.hpp"
#include "rpc/ProfinetRPCRecordParsers.hpp"
#include "rpc/ProfinetRPCServiceError.hpp"
#include "rpc/ProfinetRPCTransport.hpp"
#include "support/UUID.hpp"

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace profinet {

/// Reads a device's inventory (I&M0 identity, module list, port neighbours) over PROFINET
/// RPC, from the application, with one ordinary UDP socket: no raw Ethernet, no privileges.
/// The value holds only the reader's settings; reads are independent of each other.
struct ProfinetRPCService {
    /// Receive time-out of every exchange of a read, in seconds.
    double timeout = 2.0;
    /// At most this many I&M0 reads, and separately this many port-record reads, per read.
    int64_t maxInventoryReads = 16;

    ProfinetRPCService() = default;
    ProfinetRPCService(double timeout, int64_t maxInventoryReads)
        : timeout(timeout), maxInventoryReads(maxInventoryReads) {}

    /// Reads the inventory of the device at `host` (dotted-quad IPv4) with the vendor and
    /// device IDs DCP reported; `sourceMAC` is the local adapter's MAC ("02:00:00:5a:00:01").
    /// Blocks the calling thread until the read ends.
    tl::expected<ProfinetRPCInventorySnapshot, ProfinetRPCServiceError>
    readInventory(const std::string& host, uint16_t vendorID, uint16_t deviceID,
                  const std::string& sourceMAC) const;

    /// Opens the datagram path of one read to `host` with the receive time-out in seconds.
    using TransportOpener =
        std::function<tl::expected<std::unique_ptr<ProfinetRPCTransport>, ProfinetRPCServiceError>(
            const std::string& host, double timeout)>;

    /// The same read over the path `open` makes (the UDP socket above, a scripted device in
    /// tests); `open` is called only once the source MAC has been accepted.
    tl::expected<ProfinetRPCInventorySnapshot, ProfinetRPCServiceError>
    readInventory(const std::string& host, uint16_t vendorID, uint16_t deviceID,
                  const std::string& sourceMAC, const TransportOpener& open) const;

    /// The same read on a thread of its own; the awaiting coroutine resumes on its executor
    /// when the read has ended (cancelling it does not stop a read that has started).
    asio::awaitable<tl::expected<ProfinetRPCInventorySnapshot, ProfinetRPCServiceError>>
    loadInventory(std::string host, uint16_t vendorID, uint16_t deviceID,
                  std::string sourceMAC) const;

    /// The device's object UUID for the RPC header.
    static UUID remoteObjectUUID(uint16_t vendorID, uint16_t deviceID) {
        return ProfinetRPCPackets::remoteObjectUUID(vendorID, deviceID);
    }

    /// The record parsers (ProfinetRPCRecordParsers), usable without a service value.
    static auto parseInM0FilterRecord(std::span<const uint8_t> recordData) {
        return ProfinetRPCRecordParsers::parseInM0FilterRecord(recordData);
    }
    static auto parseRealIdentificationData(std::span<const uint8_t> recordData) {
        return ProfinetRPCRecordParsers::parseRealIdentificationData(recordData);
    }
    static auto parseInM0Record(std::span<const uint8_t> recordData) {
        return ProfinetRPCRecordParsers::parseInM0Record(recordData);
    }
    static auto parseRecordBlocks(std::span<const uint8_t> recordData) {
        return ProfinetRPCRecordParsers::parseRecordBlocks(recordData);
    }
    static auto parsePDPortDataReal(const ProfinetRPCRecordBlock& block) {
        return ProfinetRPCRecordParsers::parsePDPortDataReal(block);
    }
};

} // namespace profinet
