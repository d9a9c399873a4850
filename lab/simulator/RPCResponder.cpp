/*
 * Plays the PROFINET RPC server of the simulated devices: it takes an IPv4 packet addressed to one
 * device and returns the frames to send, with the delay of each. The constructor lays out
 * submodules and neighbours per device, in the order of the device list, and receive is later
 * called with an index into that same order. A connect adds the AR's UUID to the device's open
 * ARs, an explicit read needs it there, and a release takes it out; implicit reads work without
 * one. RPC and NDR headers follow the configured byte order, while the PROFINET blocks inside them
 * are big-endian. Nothing is transmitted here.
 */
#include "RPCResponder.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace profinet::lab {

namespace {

using UUID = std::array<uint8_t, 16>; // in the order of the UUID's text form

// DCE 1.1 RPC connectionless packet types and the operations of the PROFINET IO device
// interface (IEC 61158-6-10).
constexpr uint8_t requestType = 0;
constexpr uint8_t responseType = 2;
constexpr uint8_t faultType = 3;
constexpr uint16_t connectOperation = 0;
constexpr uint16_t releaseOperation = 1;
constexpr uint16_t readOperation = 2;
constexpr uint16_t readImplicitOperation = 5;

// The fixed RPC header, followed in requests by five 32-bit NDR words: ArgsMaximum, ArgsLength,
// MaximumCount, Offset and ActualCount. A response has its status in place of the first word and
// ArgsLength as the second, so its NDR header is 20 bytes too.
constexpr size_t headerSize = 80;
constexpr size_t ndrHeaderSize = 20;

// Some boot time of the simulated stacks; answers carry it, clients may ignore it.
constexpr uint32_t serverBootTime = 0x5f5e1000;
// DCE 1.1 RPC: nca_s_fault_unspec, and nca_s_op_rng_error for an operation out of range.
constexpr uint32_t faultUnspecified = 0x1c000012;
constexpr uint32_t operationOutOfRange = 0x1c010002;

using Status = std::array<uint8_t, 4>; // PNIOStatus: ErrorCode, ErrorDecode, ErrorCode1, ErrorCode2
constexpr Status statusOK{0, 0, 0, 0};
// IODConnectRes / PNIO: the AR is refused (as many stacks answer a bare device-access AR).
constexpr Status connectRefused{0xdb, 0x81, 0x01, 0x04};
// IODReleaseRes / PNIO / CMRPC: no such AR.
constexpr Status releaseUnknownAR{0xdc, 0x81, 0x40, 0x04};
// IODReadRes / PNIORW: invalid index, invalid slot/subslot, state conflict (no such AR).
constexpr Status invalidIndex{0xde, 0x80, 0xb0, 0x0a};
constexpr Status invalidSlotSubslot{0xde, 0x80, 0xb2, 0x00};
constexpr Status stateConflict{0xde, 0x80, 0xb5, 0x00};

// Record indices.
constexpr uint16_t imFilterDataIndex = 0xf840;
constexpr uint16_t realIdentificationIndex = 0xf000;
constexpr uint16_t im0Index = 0xaff0;
constexpr uint16_t pdPortDataRealIndex = 0x802a;

// The UUIDs are held in text order whatever the request's byte order, so they can be written back
// in another one. The block is a view into the received datagram, so a Request must not outlive
// those bytes.
struct Request {
    bool littleEndian = false;
    UUID object{};
    UUID interface{};
    UUID activity{};
    uint32_t sequence = 0;
    uint16_t operation = 0;
    uint32_t argsMaximum = 0;
    std::span<const uint8_t> block; // the NDR arguments (the PROFINET IO blocks)
};

// Does no bounds check, so callers compare the size first. The bytes 12 34 give 0x3412 in
// little-endian and 0x1234 in big-endian order.
uint16_t read16(std::span<const uint8_t> bytes, size_t offset, bool littleEndian) {
    auto first = bytes[offset];
    auto second = bytes[offset + 1];
    return littleEndian ? static_cast<uint16_t>(second << 8 | first)
                        : static_cast<uint16_t>(first << 8 | second);
}

// Little-endian data has its low half first. For the bytes 78 56 34 12 the high half is read at
// offset + 2 as 0x1234 and the low half at offset as 0x5678, giving 0x12345678.
uint32_t read32(std::span<const uint8_t> bytes, size_t offset, bool littleEndian) {
    uint32_t high = read16(bytes, offset + (littleEndian ? 2 : 0), littleEndian);
    uint32_t low = read16(bytes, offset + (littleEndian ? 0 : 2), littleEndian);
    return high << 16 | low;
}

// DCE 1.1 RPC: the first three fields of a UUID (32, 16, 16 bits) follow the data
// representation; the last eight bytes are an array of octets.
UUID readUUID(std::span<const uint8_t> bytes, size_t offset, bool littleEndian) {
    UUID uuid{};
    std::copy_n(bytes.begin() + static_cast<long>(offset), 16, uuid.begin());
    // The bytes 04 03 02 01 06 05 08 07 become 01 to 08 in ascending order; the eight bytes after
    // them stay as they are.
    if (littleEndian) {
        std::reverse(uuid.begin(), uuid.begin() + 4);
        std::reverse(uuid.begin() + 4, uuid.begin() + 6);
        std::reverse(uuid.begin() + 6, uuid.begin() + 8);
    }
    return uuid;
}

// A writer in either byte order, for the RPC and NDR headers.
class OrderedWriter {
public:
    // The byte order is fixed for the life of the writer. It is that of the answer, which may
    // differ from the order the client used.
    explicit OrderedWriter(bool littleEndian) : littleEndian_(littleEndian) {}
    void u8(uint8_t value) { bytes_.push_back(value); }
    void u16(uint16_t value) {
        if (littleEndian_) {
            u8(static_cast<uint8_t>(value & 0xff));
            u8(static_cast<uint8_t>(value >> 8));
        } else {
            u8(static_cast<uint8_t>(value >> 8));
            u8(static_cast<uint8_t>(value & 0xff));
        }
    }
    // Orders the two halves and leaves the bytes within them to u16, so 0x12345678 comes out as 78
    // 56 34 12 in little-endian order.
    void u32(uint32_t value) {
        if (littleEndian_) {
            u16(static_cast<uint16_t>(value & 0xffff));
            u16(static_cast<uint16_t>(value >> 16));
        } else {
            u16(static_cast<uint16_t>(value >> 16));
            u16(static_cast<uint16_t>(value & 0xffff));
        }
    }
    // The counterpart of readUUID: the first three fields go through u32 and u16 so that they are
    // swapped when needed, and the last eight bytes are copied unchanged.
    void uuid(const UUID& value) {
        u32(static_cast<uint32_t>(value[0] << 24 | value[1] << 16 | value[2] << 8 | value[3]));
        u16(static_cast<uint16_t>(value[4] << 8 | value[5]));
        u16(static_cast<uint16_t>(value[6] << 8 | value[7]));
        raw(std::span<const uint8_t>(value).subspan(8));
    }
    void raw(std::span<const uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    // Moves the bytes out, so this is the last call on a writer.
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    bool littleEndian_;
    std::vector<uint8_t> bytes_;
};

// Packs the status with ErrorCode as the highest byte, so that the writer can apply the header's
// byte order. The refused connect gives 0xdb810104, sent as 04 01 81 db in little-endian order.
uint32_t statusValue(const Status& status) {
    return static_cast<uint32_t>(status[0]) << 24 | static_cast<uint32_t>(status[1]) << 16 |
           static_cast<uint32_t>(status[2]) << 8 | status[3];
}

// Returns nullopt for whatever is not a complete version 4 request. The length checks come in
// steps, and each one covers the reads that follow it.
std::optional<Request> parseRequest(std::span<const uint8_t> datagram) {
    if (datagram.size() < headerSize || datagram[0] != 4 || datagram[1] != requestType)
        return std::nullopt;
    Request request;
    // The high half of byte 4 names the integer format, where 1 is little-endian. It has to be
    // known before the multi-byte fields below can be read.
    request.littleEndian = (datagram[4] & 0xf0) == 0x10;
    bool littleEndian = request.littleEndian;
    request.object = readUUID(datagram, 8, littleEndian);
    request.interface = readUUID(datagram, 24, littleEndian);
    request.activity = readUUID(datagram, 40, littleEndian);
    request.sequence = read32(datagram, 64, littleEndian);
    request.operation = read16(datagram, 68, littleEndian);
    auto bodyLength = read16(datagram, 74, littleEndian);
    // Bytes after the announced body are tolerated and cut off, but a body shorter than its NDR
    // header is refused. This also keeps the subtraction below from going under zero.
    if (datagram.size() < headerSize + bodyLength || bodyLength < ndrHeaderSize)
        return std::nullopt;
    auto body = datagram.subspan(headerSize, bodyLength);
    request.argsMaximum = read32(body, 0, littleEndian);
    auto argsLength = read32(body, 4, littleEndian);
    // A body of 100 bytes leaves room for at most 80 bytes of arguments; a larger ArgsLength would
    // make the view reach past the body.
    if (argsLength > body.size() - ndrHeaderSize)
        return std::nullopt;
    request.block = body.subspan(ndrHeaderSize, argsLength);
    return request;
}

// Wraps a body in the 80-byte header, for responses and fault PDUs alike. The fields must stay in
// this order and size, since parseRequest and the stray answer in receive count on the same
// offsets.
std::vector<uint8_t> rpcDatagram(const Request& request, uint8_t type, bool littleEndian,
                                 std::span<const uint8_t> body) {
    OrderedWriter writer(littleEndian);
    writer.u8(4);
    writer.u8(type);
    writer.u8(0x0a); // last fragment, no fragment acknowledgement wanted
    writer.u8(0);
    writer.u8(littleEndian ? 0x10 : 0x00); // integers; ASCII characters
    writer.u8(0);                          // IEEE floating point
    writer.u8(0);
    writer.u8(0); // serial number, high byte
    // The three UUIDs, the sequence number and the operation are taken back from the request,
    // because a client matches an answer to its call by them.
    writer.uuid(request.object);
    writer.uuid(request.interface);
    writer.uuid(request.activity);
    writer.u32(serverBootTime);
    writer.u32(1); // interface version
    writer.u32(request.sequence);
    writer.u16(request.operation);
    writer.u16(0xffff); // interface hint
    writer.u16(0xffff); // activity hint
    // The length counts the body alone: a body of 20 bytes gives the value 20 in a datagram of 100
    // bytes.
    writer.u16(static_cast<uint16_t>(body.size()));
    writer.u16(0); // fragment number
    writer.u8(0);  // no authentication
    writer.u8(0);  // serial number, low byte
    writer.raw(body);
    return writer.take();
}

// The NDR part of a response: PNIOStatus, then the conformant array of the arguments.
std::vector<uint8_t> ndrResponse(const Request& request, bool littleEndian, const Status& status,
                                 std::span<const uint8_t> arguments) {
    // Empty arguments are valid and give the bare 20 bytes with both counts at 0, which is how a
    // refusal is sent.
    OrderedWriter writer(littleEndian);
    writer.u32(statusValue(status));
    writer.u32(static_cast<uint32_t>(arguments.size())); // ArgsLength
    writer.u32(request.argsMaximum);                     // MaximumCount
    writer.u32(0);                                       // Offset
    writer.u32(static_cast<uint32_t>(arguments.size())); // ActualCount
    writer.raw(arguments);
    return writer.take();
}

// A PROFINET IO block: type, length (patched), version; blocks are always big-endian.
size_t beginBlock(FrameWriter& writer, uint16_t type, uint8_t versionHigh, uint8_t versionLow) {
    // The start is returned because one writer may hold several blocks; endBlock and alignBlock
    // need it to measure their own block.
    auto start = writer.size();
    writer.u16(type);
    writer.u16(0);
    writer.u8(versionHigh);
    writer.u8(versionLow);
    return start;
}

void endBlock(FrameWriter& writer, size_t start) {
    // The length leaves out the type and the length field itself but includes the two version
    // bytes. A block with no content is 6 bytes long and gets the length 2. Call this before
    // anything that does not belong to the block is appended.
    writer.patchU16(start + 2, static_cast<uint16_t>(writer.size() - start - 4));
}

// IEC 61158-6-10 aligns fields of some blocks to four bytes, counted from the BlockType.
void alignBlock(FrameWriter& writer, size_t start) {
    // With 22 bytes written since the start, two zero bytes follow; at a multiple of four nothing
    // is added.
    while ((writer.size() - start) % 4 != 0)
        writer.u8(0);
}

// Writes exactly size bytes. A longer text is cut off at the end, which keeps the fields behind it
// in place.
void writeVisibleString(FrameWriter& writer, const std::string& text, size_t size) {
    // I&M texts are padded with blanks to their field size.
    for (size_t index = 0; index < size; ++index)
        writer.u8(index < text.size() ? static_cast<uint8_t>(text[index]) : ' ');
}

// Regroups the flat submodule list as a tree of APIs, slots and subslots. The counts come before
// their entries in the block, so each group is collected in full before it is written.
template <class Submodules>
void writeFilterBlock(FrameWriter& writer, uint16_t type, const Submodules& submodules) {
    // NumberOfAPIs, then per API the modules, per module the submodules, in the list's order.
    auto start = beginBlock(writer, type, 1, 0);
    // Collects the distinct APIs in the order of their first appearance; the slots below are
    // collected in the same way within one API.
    std::vector<uint32_t> apis;
    for (const auto& submodule : submodules)
        if (std::find(apis.begin(), apis.end(), submodule.api) == apis.end())
            apis.push_back(submodule.api);
    writer.u16(static_cast<uint16_t>(apis.size()));
    for (auto api : apis) {
        std::vector<uint16_t> slots;
        for (const auto& submodule : submodules)
            if (submodule.api == api &&
                std::find(slots.begin(), slots.end(), submodule.slot) == slots.end())
                slots.push_back(submodule.slot);
        writer.u32(api);
        writer.u16(static_cast<uint16_t>(slots.size()));
        for (auto slot : slots) {
            std::vector<const typename Submodules::value_type*> inSlot;
            for (const auto& submodule : submodules)
                if (submodule.api == api && submodule.slot == slot)
                    inSlot.push_back(&submodule);
            writer.u16(slot);
            // There is at least one entry, because the slot was taken from the same list. The
            // module ident is read from the first one, so submodules that share a slot must carry
            // the same value.
            writer.u32(inSlot.front()->moduleIdent);
            writer.u16(static_cast<uint16_t>(inSlot.size()));
            for (const auto* submodule : inSlot) {
                writer.u16(submodule->subslot);
                writer.u32(submodule->submoduleIdent);
            }
        }
    }
    endBlock(writer, start);
}

// The software revision as I&M0 carries it: one letter and three single-byte numbers. Parts that
// the text does not give stay 0.
struct Revision {
    uint8_t prefix = 'V';
    std::array<uint8_t, 3> numbers{};
};

// "V2.9.4" → 'V', 2, 9, 4; a text without a prefix letter gets 'V'.
Revision revision(const std::string& text) {
    Revision result;
    size_t position = 0;
    if (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0]))) {
        result.prefix = static_cast<uint8_t>(text[0]);
        position = 1;
    }
    // Stops after three numbers, at the end of the text, or at a number not followed by a dot.
    // "V4.5" gives 4, 5, 0.
    for (size_t part = 0; part < 3 && position < text.size(); ++part) {
        char* end = nullptr;
        auto value = std::strtoul(text.c_str() + position, &end, 10);
        // A number above 255 is held at 255, since a plain cast would wrap 300 to 44.
        result.numbers[part] = static_cast<uint8_t>(std::min<unsigned long>(value, 255));
        // Without digits strtoul yields 0 and leaves the position where it was, so "V2..4" passes
        // over the second dot and gives 2, 0, 4.
        position = static_cast<size_t>(end - text.c_str());
        if (position < text.size() && text[position] == '.')
            ++position;
        else
            break;
    }
    return result;
}

} // namespace

// The layout is computed once from the descriptions and not updated later. The devices must keep
// their order afterwards, because receive finds its entry by index.
RPCResponder::RPCResponder(const std::vector<SimulatedDevice>& devices) {
    devices_.resize(devices.size());
    for (size_t index = 0; index < devices.size(); ++index) {
        const auto& description = devices[index].description();
        auto& rpc = devices_[index];
        // The device ID fills the low 16 bits, so device ID 0x0102 gives the ident 0x00010102.
        uint32_t accessPointIdent = 0x00010000u | description.deviceID;
        // The access point has to stay the first entry: the I&M0 filter record takes it with
        // front(). The fields are API, slot, subslot, module ident and submodule ident.
        rpc.submodules.push_back({0, 0, 1, accessPointIdent, 0x00000001});
        rpc.submodules.push_back({0, 0, 0x8000, accessPointIdent, 0x00000002});
        // Subslots 0x8001 and up stand for the ports, in slot 0 beside the access point. A read of
        // the port record subtracts 0x8001 again to get the port's index.
        for (size_t port = 0; port < description.ports.size(); ++port)
            rpc.submodules.push_back(
                {0, 0, static_cast<uint16_t>(0x8001 + port), accessPointIdent, 0x00000003});
        // Slots are numbered from 1 because slot 0 is the access point's. The module in slot 3
        // gets the ident 0x23 and a single submodule in subslot 1.
        for (uint16_t slot = 1; slot <= description.rpc.extraModules; ++slot)
            rpc.submodules.push_back({0, slot, 1, 0x00000020u + slot, 0x00000001});

        // A neighbour's port MAC, when the plant plays that neighbour too.
        auto neighbourMAC = [&](const std::string& chassisID, const std::string& portID) {
            // Stays all zero when nothing matches, also for an empty chassis ID. The port may be
            // given alone or with the station name, as "port-001" or "port-001.drive". If several
            // ports match, the last one found counts.
            MAC found{};
            for (const auto& other : devices) {
                const auto& otherDescription = other.description();
                if (chassisID.empty() || otherDescription.stationName != chassisID)
                    continue;
                for (const auto& otherPort : otherDescription.ports)
                    if (otherPort.portID == portID ||
                        otherPort.portID + "." + otherDescription.stationName == portID)
                        found = otherPort.mac;
            }
            return found;
        };
        for (size_t port = 0; port < description.ports.size(); ++port) {
            std::vector<Peer> peers;
            if (description.rpc.portPeers) {
                // Ports beyond the end of the configured list report no neighbour. A configured
                // MAC takes precedence over the one looked up in the plant.
                if (port < description.rpc.portPeers->size())
                    for (const auto& given : (*description.rpc.portPeers)[port])
                        peers.push_back({given.portID, given.chassisID,
                                         given.mac.value_or(
                                             neighbourMAC(given.chassisID, given.portID)),
                                         given.lineDelayNanoseconds});
            } else if (const auto& neighbour = description.ports[port].neighbour) {
                peers.push_back({neighbour->portID, neighbour->chassisID,
                                 neighbourMAC(neighbour->chassisID, neighbour->portID), 0});
            }
            // One entry is added per port, even an empty one, so that portPeers and the
            // description's ports share their indices.
            rpc.portPeers.push_back(std::move(peers));
        }
    }
}

// An empty result means that the device stays quiet. The log is filled in step by step, so packets
// that get no answer still leave their protocol, port and operation in it.
std::vector<RPCResponder::Outgoing> RPCResponder::receive(size_t index,
                                                          const SimulatedDevice& device,
                                                          const EthernetFrame& ethernet,
                                                          const IPv4Packet& packet,
                                                          nlohmann::json& log) {
    log["kind"] = "ipv4";
    log["protocol"] = packet.protocol;
    if (packet.protocol != udpProtocol)
        return {};
    auto udp = parseUDP(packet.payload);
    if (!udp)
        return {};
    log["port"] = udp->destinationPort;
    if (udp->destinationPort != rpcPort)
        return {};
    log["kind"] = "rpc";

    const auto& description = device.description();
    const auto& behaviour = description.rpc;
    // A reference, since the counters and open ARs changed below have to last until the next
    // packet.
    auto& rpc = deviceRPC(index);
    auto request = parseRequest(udp->payload);
    if (request) {
        log["opnum"] = request->operation;
        log["sequence"] = request->sequence;
    }
    // Comes after the logging, so a silent device still shows what it was asked, but before its
    // counters and ARs are touched.
    if (behaviour.fault == RPCFault::silent)
        return {};
    // Stands before the check for a valid request, because a closed port rejects datagrams
    // whatever they contain.
    if (behaviour.fault == RPCFault::closedPort)
        return {{std::chrono::milliseconds(0),
                 icmpPortUnreachable(ethernet.source, description.mac, device.ip().address, packet,
                                     identification_++)}};
    if (!request)
        return {};
    bool littleEndian = behaviour.littleEndian;

    // The answer runs the other way: it goes to the MAC, IP address and UDP port the request came
    // from. The device's side uses the interface MAC, even when DCP is answered from another one.
    UDPEndpoints endpoints{ethernet.source, description.mac, device.ip().address, rpcPort,
                           packet.source,   udp->sourcePort};
    // Uses up one value of identification_ per frame, so two frames made from the same datagram
    // still differ in it.
    auto frame = [&](std::span<const uint8_t> datagram) {
        return udpFrame(endpoints, datagram, identification_++);
    };

    std::vector<uint8_t> datagram;
    // Takes the place of the operation, so neither the counters nor the open ARs change.
    if (behaviour.fault == RPCFault::faultPDU) {
        OrderedWriter body(littleEndian);
        body.u32(faultUnspecified);
        datagram = rpcDatagram(*request, faultType, littleEndian, body.take());
    } else if (request->operation == connectOperation) {
        // Counts the attempts, including those that are refused or dropped below.
        ++rpc.connects;
        FrameReader reader(request->block);
        auto type = reader.u16();
        // Skips the block length and version.
        reader.skip(4);
        auto arType = reader.u16();
        auto arUUID = reader.take(16);
        auto sessionKey = reader.u16();
        // The fields arrive as optionals and are checked together here, before the first one is
        // used. A request that is too short or starts with another block gets no answer.
        if (!type || *type != 0x0101 || !arType || !arUUID || !sessionKey)
            return {};
        // The refusal carries its status without a block and does not record the AR, so a later
        // explicit read with this UUID meets a state conflict.
        if (!behaviour.acceptConnect) {
            datagram = rpcDatagram(*request, responseType, littleEndian,
                                   ndrResponse(*request, littleEndian, connectRefused, {}));
        } else {
            UUID ar{};
            std::copy(arUUID->begin(), arUUID->end(), ar.begin());
            // A repeated connect with the same UUID is accepted again but not stored twice. The
            // release erases a single entry, so a duplicate would leave the AR open.
            if (std::find(rpc.openARs.begin(), rpc.openARs.end(), ar) == rpc.openARs.end())
                rpc.openARs.push_back(ar);
            // ARBlockRes: ARType, ARUUID, SessionKey, CMResponderMacAdd, CMResponderUDPRTPort.
            FrameWriter block;
            auto start = beginBlock(block, 0x8101, 1, 0);
            block.u16(*arType);
            block.raw(*arUUID);
            block.u16(*sessionKey);
            block.raw(description.mac);
            block.u16(0x8892);
            endBlock(block, start);
            datagram = rpcDatagram(*request, responseType, littleEndian,
                                   ndrResponse(*request, littleEndian, statusOK, block.take()));
        }
    } else if (request->operation == releaseOperation) {
        // IODReleaseReq: a ReleaseBlock (0x0114): reserved, ARUUID, SessionKey, reserved,
        // ControlCommand (bit 2: release), ControlBlockProperties.
        FrameReader reader(request->block);
        auto type = reader.u16();
        // Two bytes more than in the connect, for the reserved field ahead of the UUID.
        reader.skip(6);
        auto arUUID = reader.take(16);
        auto sessionKey = reader.u16();
        if (!type || *type != 0x0114 || !arUUID || !sessionKey)
            return {};
        UUID ar{};
        std::copy(arUUID->begin(), arUUID->end(), ar.begin());
        auto open = std::find(rpc.openARs.begin(), rpc.openARs.end(), ar);
        // Also the answer to a second release of the same AR, as the first one has removed it.
        // This case is not counted as a release.
        if (open == rpc.openARs.end()) {
            datagram = rpcDatagram(*request, responseType, littleEndian,
                                   ndrResponse(*request, littleEndian, releaseUnknownAR, {}));
        } else {
            // The UUID is still at hand in the request, so the response can name the AR after its
            // entry is gone.
            rpc.openARs.erase(open);
            ++rpc.releases;
            FrameWriter block;
            auto start = beginBlock(block, 0x8114, 1, 0);
            block.u16(0);
            block.raw(*arUUID);
            block.u16(*sessionKey);
            block.u16(0);
            block.u16(0x0008); // ControlCommand: done
            block.u16(0);
            endBlock(block, start);
            datagram = rpcDatagram(*request, responseType, littleEndian,
                                   ndrResponse(*request, littleEndian, statusOK, block.take()));
        }
    } else if (request->operation == readOperation ||
               request->operation == readImplicitOperation) {
        // IODReadReqHeader: SeqNumber, ARUUID, API, SlotNumber, SubslotNumber, Padding, Index,
        // RecordDataLength, TargetARUUID, RWPadding.
        FrameReader reader(request->block);
        auto type = reader.u16();
        reader.skip(4);
        auto sequence = reader.u16();
        auto arUUID = reader.take(16);
        auto api = reader.u32();
        auto slot = reader.u16();
        auto subslot = reader.u16();
        reader.skip(2);
        auto recordIndex = reader.u16();
        // A read with missing fields is dropped before it is logged or counted.
        if (!type || *type != 0x0009 || !sequence || !arUUID || !api || !slot || !subslot ||
            !recordIndex)
            return {};
        log["index"] = *recordIndex;
        log["api"] = *api;
        log["slot"] = *slot;
        log["subslot"] = *subslot;
        bool implicit = request->operation == readImplicitOperation;
        // Counted before the record is looked at, so refused reads are included.
        implicit ? ++rpc.implicitReads : ++rpc.reads;

        Status status = statusOK;
        // Set for the configured refusal alone: that answer carries the read header with an empty
        // record, while the other refusals send just the status.
        bool headerOnRefusal = false;
        std::vector<uint8_t> data;
        UUID ar{};
        std::copy(arUUID->begin(), arUUID->end(), ar.begin());
        // The result matters to I&M0 and the port record. The filter and identification records
        // describe the whole device and are answered for whatever slot was named.
        auto submodule =
            std::find_if(rpc.submodules.begin(), rpc.submodules.end(), [&](const Submodule& each) {
                return each.api == *api && each.slot == *slot && each.subslot == *subslot;
            });
        bool exists = submodule != rpc.submodules.end();
        // Checked first, so an explicit read outside an open AR gets the state conflict whatever
        // record it asks for.
        if (!implicit && std::find(rpc.openARs.begin(), rpc.openARs.end(), ar) == rpc.openARs.end()) {
            status = stateConflict;
        } else if (behaviour.fault == RPCFault::refuseRecord &&
                   *recordIndex == behaviour.refusedIndex) {
            // Applies to the index in whichever slot it is read, and wins over the records that
            // could be answered below.
            status = invalidIndex;
            headerOnRefusal = true;
        } else if (*recordIndex == imFilterDataIndex) {
            // I&M0FilterData: the submodules with I&M data (0x0030), with "everything" also the
            // modules (0x0031), and the device representative (0x0032). Standard stacks list only
            // the access point and send no 0x0031.
            FrameWriter writer;
            // A list with one entry, so that writeFilterBlock can be used for the short form as
            // well.
            std::vector<Submodule> accessPoint{rpc.submodules.front()};
            if (behaviour.filterListsEverything) {
                writeFilterBlock(writer, 0x0030, rpc.submodules);
                // Keeps the first submodule of each API and slot, because this block lists
                // modules. Two extra modules give the slots 0, 1 and 2 with one entry each.
                std::vector<Submodule> modules;
                for (const auto& each : rpc.submodules)
                    if (std::none_of(modules.begin(), modules.end(), [&](const Submodule& known) {
                            return known.api == each.api && known.slot == each.slot;
                        }))
                        modules.push_back(each);
                writeFilterBlock(writer, 0x0031, modules);
            } else {
                writeFilterBlock(writer, 0x0030, accessPoint);
            }
            // Written in both forms and placed last. The blocks stand one after another in a
            // single record.
            writeFilterBlock(writer, 0x0032, accessPoint);
            data = writer.take();
        } else if (*recordIndex == realIdentificationIndex) {
            // A device set to "none" acts like a stack that does not know this record.
            if (!behaviour.realIdentificationVersionLow) {
                status = invalidIndex;
            } else {
                // RealIdentificationData: version 1.1 lists APIs; 1.0 only the slots of API 0.
                bool withAPIs = *behaviour.realIdentificationVersionLow == 1;
                FrameWriter writer;
                auto start = beginBlock(writer, 0x0013, 1, *behaviour.realIdentificationVersionLow);
                // Version 1.0 has no field for the API, so entries of other APIs are left out here
                // to keep them from being mistaken for API 0.
                std::vector<uint32_t> apis;
                for (const auto& each : rpc.submodules)
                    if ((withAPIs || each.api == 0) &&
                        std::find(apis.begin(), apis.end(), each.api) == apis.end())
                        apis.push_back(each.api);
                // The count and the API number below are written or left out together; with
                // version 1.0 the number of slots follows the block version directly.
                if (withAPIs)
                    writer.u16(static_cast<uint16_t>(apis.size()));
                for (auto apiNumber : apis) {
                    std::vector<uint16_t> slots;
                    for (const auto& each : rpc.submodules)
                        if (each.api == apiNumber &&
                            std::find(slots.begin(), slots.end(), each.slot) == slots.end())
                            slots.push_back(each.slot);
                    if (withAPIs)
                        writer.u32(apiNumber);
                    writer.u16(static_cast<uint16_t>(slots.size()));
                    for (auto slotNumber : slots) {
                        // Gathered before writing because the count comes ahead of the entries.
                        // The pointers stay valid, as the submodule list does not change while a
                        // request is handled.
                        std::vector<const Submodule*> inSlot;
                        for (const auto& each : rpc.submodules)
                            if (each.api == apiNumber && each.slot == slotNumber)
                                inSlot.push_back(&each);
                        writer.u16(slotNumber);
                        writer.u32(inSlot.front()->moduleIdent);
                        writer.u16(static_cast<uint16_t>(inSlot.size()));
                        for (const auto* each : inSlot) {
                            writer.u16(each->subslot);
                            writer.u32(each->submoduleIdent);
                        }
                    }
                }
                endBlock(writer, start);
                data = writer.take();
            }
        } else if (*recordIndex == im0Index) {
            // Submodules that exist all answer with the device's own data, extra modules included.
            if (!exists) {
                status = invalidSlotSubslot;
            } else {
                // I&M0: VendorID, OrderID, IM_Serial_Number, IM_Hardware_Revision,
                // IM_Software_Revision, IM_Revision_Counter, IM_Profile_ID,
                // IM_Profile_Specific_Type, IM_Version, IM_Supported.
                FrameWriter writer;
                auto start = beginBlock(writer, 0x0020, 1, 0);
                writer.u16(description.vendorID);
                writeVisibleString(writer, description.orderNumber, 20);
                writeVisibleString(writer, description.serialNumber, 16);
                // Takes the leading digits only: "3" gives 3, while a text that starts with a
                // letter, such as "V3", gives 0.
                writer.u16(static_cast<uint16_t>(
                    std::strtoul(description.hardwareVersion.c_str(), nullptr, 10)));
                // Unlike the hardware revision, this text may start with a letter, which becomes
                // the prefix byte.
                auto software = revision(description.firmwareVersion);
                writer.u8(software.prefix);
                for (auto number : software.numbers)
                    writer.u8(number);
                writer.u16(0);      // revision counter
                writer.u16(0);      // profile ID: none
                writer.u16(0x0003); // profile specific type: communication module
                writer.u16(0x0101); // I&M version 1.1
                writer.u16(0x001e); // I&M1 to I&M4 supported
                // The fixed fields make 54 bytes, and with the version the block length is 56,
                // whatever the texts hold.
                endBlock(writer, start);
                data = writer.take();
            }
        } else if (*recordIndex == pdPortDataRealIndex) {
            // Subslot 0x8002 gives port 1. A subslot below 0x8001 wraps to a huge value, so port
            // may be used as an index only after the checks below.
            size_t port = static_cast<size_t>(*subslot) - 0x8001;
            // Tells two refusals apart: a submodule that does not exist is a wrong slot, while an
            // existing one that is not a port, such as 0x8000, does not have this record.
            if (!exists) {
                status = invalidSlotSubslot;
            } else if (*api != 0 || *slot != 0 || *subslot < 0x8001 ||
                       port >= description.ports.size()) {
                status = invalidIndex;
            } else {
                // PDPortDataReal: the standard's variable layout, aligned from the BlockType.
                FrameWriter writer;
                auto start = beginBlock(writer, 0x020f, 1, 0);
                writer.u16(0); // padding
                writer.u16(*slot);
                writer.u16(*subslot);
                // Sent without the station name, after a byte with its length.
                const auto& ownPortID = description.ports[port].portID;
                writer.u8(static_cast<uint8_t>(ownPortID.size()));
                writer.text(ownPortID);
                const auto& peers = rpc.portPeers[port];
                writer.u8(static_cast<uint8_t>(peers.size()));
                // With the port ID "port-001", 12 bytes of fields, 9 for the name and 1 for the
                // peer count make 22, so two zero bytes bring the first peer to offset 24.
                alignBlock(writer, start);
                for (const auto& peer : peers) {
                    writer.u8(static_cast<uint8_t>(peer.portID.size()));
                    writer.text(peer.portID);
                    writer.u8(static_cast<uint8_t>(peer.chassisID.size()));
                    writer.text(peer.chassisID);
                    // Both names vary in length, so the line delay has to be aligned anew for each
                    // peer. A peer at offset 24 with the names "port-001" and "plc" ends at 37 and
                    // is padded to 40.
                    alignBlock(writer, start);
                    writer.u32(peer.lineDelay);
                    writer.raw(peer.mac);
                    // The 4-byte delay and the 6-byte MAC leave the offset two bytes short of a
                    // multiple of four, which is filled so that the next peer or the MAU type
                    // starts aligned.
                    alignBlock(writer, start);
                }
                writer.u16(0x0010); // MAUType 100BASE-TXFD
                alignBlock(writer, start);
                writer.u32(0);      // DomainBoundary
                writer.u32(0);      // MulticastBoundary
                writer.u16(0x0001); // LinkState: link up
                alignBlock(writer, start);
                writer.u32(1); // MediaType: copper
                endBlock(writer, start);
                data = writer.take();
            }
        } else {
            status = invalidIndex;
        }

        // Stays empty for an ordinary refusal, which then consists of the NDR header alone.
        std::vector<uint8_t> arguments;
        if (status == statusOK || headerOnRefusal) {
            // IODReadResHeader: SeqNumber, ARUUID, API, SlotNumber, SubslotNumber, Padding,
            // Index, RecordDataLength, AdditionalValue1, AdditionalValue2, RWPadding.
            FrameWriter writer;
            auto start = beginBlock(writer, 0x8009, 1, 0);
            // Sequence number, AR UUID and address are repeated from the request, so the client
            // can tell which read this belongs to.
            writer.u16(*sequence);
            writer.raw(*arUUID);
            writer.u32(*api);
            writer.u16(*slot);
            writer.u16(*subslot);
            writer.u16(0);
            writer.u16(*recordIndex);
            // The size of the record alone, which is 0 for a configured refusal.
            writer.u32(static_cast<uint32_t>(data.size()));
            writer.u16(0);
            writer.u16(0);
            for (int padding = 0; padding < 20; ++padding)
                writer.u8(0);
            // The block is closed before the record is added, because its length covers just the
            // header: 60, in a block of 64 bytes. An I&M0 record of 60 bytes then gives 124 bytes
            // of arguments.
            endBlock(writer, start);
            writer.raw(data);
            arguments = writer.take();
        }
        datagram = rpcDatagram(*request, responseType, littleEndian,
                               ndrResponse(*request, littleEndian, status, arguments));
    } else {
        // An operation that is not played here gets a fault PDU whose body is the 4-byte fault
        // code, with no NDR header.
        OrderedWriter body(littleEndian);
        body.u32(operationOutOfRange);
        datagram = rpcDatagram(*request, faultType, littleEndian, body.take());
    }

    // Decided after the request was carried out, so counters and ARs have changed as for a normal
    // answer.
    if (behaviour.fault == RPCFault::lateAfterStray) {
        // A datagram of another activity (a read that gave up earlier) comes first; the answer
        // itself follows late, but within the client's time-out.
        auto stray = datagram;
        // The activity UUID starts at byte 40, after 8 bytes of flags and two UUIDs. Its last byte
        // is not affected by the byte order, and the XOR is sure to change it, so the stray cannot
        // match the client's call.
        stray[40 + 15] ^= 0x5a; // the last byte of the activity UUID
        return {{std::chrono::milliseconds(0), frame(stray)}, {behaviour.lateBy, frame(datagram)}};
    }
    return {{std::chrono::milliseconds(0), frame(datagram)}};
}

// Lists the counters in the order of the devices given to the constructor. For the open ARs it
// gives their number, not their UUIDs.
nlohmann::json RPCResponder::state() const {
    auto list = nlohmann::json::array();
    for (const auto& rpc : devices_)
        list.push_back({{"connects", rpc.connects},
                        {"releases", rpc.releases},
                        {"reads", rpc.reads},
                        {"implicitReads", rpc.implicitReads},
                        {"openARs", rpc.openARs.size()}});
    return list;
}

} // namespace profinet::lab
