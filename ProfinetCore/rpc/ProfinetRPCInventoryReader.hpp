#pragma once

#include "rpc/ProfinetRPCInventorySnapshot.hpp"
#include "rpc/ProfinetRPCServiceError.hpp"
#include "rpc/ProfinetRPCTransport.hpp"
#include "support/UUID.hpp"

#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace profinet {

/// What one inventory read needs besides its datagram path.
struct ProfinetRPCReadRequest {
    /// The device's IPv4 address as the caller gave it (for the snapshot and the messages).
    std::string host;
    UUID objectUUID;
    /// Fresh for every read, so that no datagram of another read can pass for an answer.
    UUID activityUUID;
    std::array<uint8_t, 6> sourceMAC{};
    int64_t maxInventoryReads = 16;
};

/// One inventory read over `transport`: Connect, I&M0 filter data, I&M0 of each listed
/// submodule, PDPortDataReal of each port, Release of an accepted AR. Problems with single
/// records become warnings of the snapshot; the read fails only when nothing could be read.
tl::expected<ProfinetRPCInventorySnapshot, ProfinetRPCServiceError>
readInventory(ProfinetRPCTransport& transport, const ProfinetRPCReadRequest& request);

} // namespace profinet
