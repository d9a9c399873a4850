#pragma once

#include "rpc/ProfinetRPCPackets.hpp"
#include "rpc/ProfinetRPCServiceError.hpp"
#include "rpc/ProfinetRPCTransport.hpp"
#include "support/UUID.hpp"

#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace profinet {

/// The requests of one inventory read and their answers on its datagram path. Every request
/// gets the next sequence number of the read's own activity, so that an answer can be told
/// from strays and from late answers to earlier requests. One object per read, never shared.
class ProfinetRPCConnection {
public:
    using Operation = ProfinetRPCPackets::Operation;

    ProfinetRPCConnection(ProfinetRPCTransport& transport, const UUID& remoteObjectUUID,
                          const UUID& activityUUID)
        : transport(transport), remoteObjectUUID(remoteObjectUUID), activityUUID(activityUUID) {}

    /// Connect (operation 0): one ARBlockReq of a device-access AR whose initiator is
    /// `sourceMAC`, and nothing else (no IO, alarm or expected-submodule blocks).
    std::vector<uint8_t> connectRequest(const std::array<uint8_t, 6>& sourceMAC);
    /// Read (operation 2) of one record on the AR the Connect asked for.
    std::vector<uint8_t> readRequest(uint32_t api, uint16_t slot, uint16_t subslot,
                                     uint16_t index);
    /// Read Implicit (operation 5): the same IODReadReqHeader with a nil AR UUID; needs no AR.
    std::vector<uint8_t> readImplicitRequest(uint32_t api, uint16_t slot, uint16_t subslot,
                                             uint16_t index);
    /// Release (operation 1) of the AR the Connect asked for.
    std::vector<uint8_t> releaseRequest();
    /// The whole datagram of `body`: the connectionless header (this read's object and activity
    /// UUIDs, the next sequence number) and the NDR request header in front of it. The body
    /// must fit the header's 16-bit length (every body here is 64 bytes or less).
    std::vector<uint8_t> requestPacket(Operation operation, std::span<const uint8_t> body);

    /// Sends one whole datagram (`sendFailed` otherwise); `receive` then waits for its answer.
    tl::expected<void, ProfinetRPCServiceError> send(std::span<const uint8_t> datagram);
    /// The answer to the datagram sent last: the first datagram within the time-out that carries
    /// its activity, sequence number and operation. `receiveTimedOut` when none comes.
    tl::expected<std::vector<uint8_t>, ProfinetRPCServiceError> receive();
    /// `send`, then `receive`.
    tl::expected<std::vector<uint8_t>, ProfinetRPCServiceError>
    exchange(std::span<const uint8_t> datagram);

private:
    std::vector<uint8_t> readRequest(Operation operation, const UUID& ar, uint32_t api,
                                     uint16_t slot, uint16_t subslot, uint16_t index);

    ProfinetRPCTransport& transport;
    UUID remoteObjectUUID;
    UUID activityUUID;
    uint32_t nextSequence = 0;
    uint16_t nextReadSequence = 0;
    /// The request whose answer `receive` waits for.
    std::optional<ProfinetRPCPackets::AnswerHeader> awaited;
};

} // namespace profinet
