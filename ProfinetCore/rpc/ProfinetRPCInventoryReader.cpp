#include "rpc/ProfinetRPCInventoryReader.hpp"

#include "rpc/ProfinetRPCConnection.hpp"
#include "rpc/ProfinetRPCPackets.hpp"
#include "rpc/ProfinetRPCService.hpp"
#include "text/L10n.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace profinet {

namespace {

namespace packets = ProfinetRPCPackets;
using Error = ProfinetRPCServiceError;
using Location = std::tuple<uint32_t, uint16_t, uint16_t>; // api, slot, subslot

std::string locationKey(uint32_t api, uint16_t slot, uint16_t subslot) {
    return std::to_string(api) + "-" + std::to_string(slot) + "-" + std::to_string(subslot);
}

std::string locationContext(const char* record, uint32_t api, uint16_t slot, uint16_t subslot) {
    return std::string(record) + " API " + std::to_string(api) + ", Slot " + std::to_string(slot) +
           ", Subslot " + std::to_string(subslot);
}

bool isRefusal(const Error& error) {
    return error.kind == Error::Case::unsupportedRecord;
}

// IEC 61158-6-10 numbers port submodules 0x8ipp: interface i, port pp from 1; pp = 0 is the
// interface submodule itself, which has no PDPortDataReal.
bool isPortSubslot(uint16_t subslot) {
    return subslot >= 0x8000 && (subslot & 0x00FF) != 0;
}

// The exchanges of one read over its connection: the AR while the device serves reads on it,
// Read Implicit otherwise.
class Exchanges {
public:
    Exchanges(ProfinetRPCTransport& transport, const ProfinetRPCReadRequest& request)
        : connection(transport, request.objectUUID, request.activityUUID),
          sourceMAC(request.sourceMAC) {}

    // Opens the device-access AR. Fails only when the Connect cannot be sent or gets no
    // answer; a refusal, a fault or a malformed answer leave the read to Read Implicit.
    tl::expected<void, Error> connect() {
        auto answer = connection.exchange(connection.connectRequest(sourceMAC));
        if (!answer)
            return tl::unexpected(answer.error());
        arOpen = packets::responseArguments(*answer).has_value();
        return {};
    }

    // Reads one record: on the AR while the device serves it there, else (and after a
    // refusal on the AR) with Read Implicit, which needs no AR.
    tl::expected<std::vector<uint8_t>, Error> read(uint32_t api, uint16_t slot, uint16_t subslot,
                                                   uint16_t index, bool implicitOnly = false) {
        if (arOpen && !readsImplicitly && !implicitOnly) {
            auto onAR = recordData(connection.readRequest(api, slot, subslot, index));
            if (onAR || !isRefusal(onAR.error()))
                return onAR;
            auto implicit = recordData(connection.readImplicitRequest(api, slot, subslot, index));
            // The device refuses reads on this AR but serves them implicitly: stay implicit.
            if (implicit)
                readsImplicitly = true;
            return implicit;
        }
        return recordData(connection.readImplicitRequest(api, slot, subslot, index));
    }

    // Ends an accepted AR, so that the device takes the next Connect at once instead of
    // after its activity time-out. Whatever it answers, the read is over.
    void release() {
        if (!arOpen)
            return;
        arOpen = false;
        (void)connection.exchange(connection.releaseRequest());
    }

private:
    tl::expected<std::vector<uint8_t>, Error> recordData(const std::vector<uint8_t>& request) {
        return connection.exchange(request).and_then([](const std::vector<uint8_t>& answer) {
            return packets::responseRecordData(answer);
        });
    }

    ProfinetRPCConnection connection;
    std::array<uint8_t, 6> sourceMAC;
    bool arOpen = false;
    bool readsImplicitly = false;
};

} // namespace

// Every exchange waits at most the time-out for its answer. With M = maxInventoryReads a read
// makes: Connect, the filter read, up to M I&M0 reads, RealIdentificationData (only when the
// filter lists no port submodule), up to M port reads (listed ports, ports found in
// RealIdentificationData and the probe of ports 0x8001… together), and Release after an
// accepted AR. A read refused on the AR is repeated once as Read Implicit; the refusal is an
// answer, so at most one exchange per record waits out the time-out. Worst case: 4 + 2M
// time-outs (with 2.0 s and 16: 36 × 2 s = 72 s) in at most 5 + 4M exchanges. A silent device
// costs one time-out (the Connect), a device that answers only the Connect three (the filter
// and the two default I&M0 reads), after which the read fails.
tl::expected<ProfinetRPCInventorySnapshot, Error>
readInventory(ProfinetRPCTransport& transport, const ProfinetRPCReadRequest& request) {
    const auto maximumReads = static_cast<size_t>(std::max<int64_t>(0, request.maxInventoryReads));
    Exchanges exchanges(transport, request);
    if (auto connected = exchanges.connect(); !connected)
        return tl::unexpected(connected.error());

    std::vector<ProfinetRPCInventoryEntry> entries;
    std::optional<Error> filterFailure;
    auto filter = exchanges.read(0, 0, 0, packets::imFilterDataIndex)
                      .and_then([](const std::vector<uint8_t>& data) {
                          return ProfinetRPCService::parseInM0FilterRecord(data);
                      });
    if (filter)
        entries = std::move(*filter);
    else
        filterFailure = filter.error();

    // The submodules due for an I&M0 read: distinct, sorted; the access point when none.
    std::set<Location> distinct;
    for (const auto& entry : entries)
        distinct.insert({entry.api, entry.slot, entry.subslot});
    std::vector<Location> readList(distinct.begin(), distinct.end());
    if (readList.empty())
        readList = {{0, 0, 1}, {0, 0, 0}};
    bool truncated = readList.size() > maximumReads;
    readList.resize(std::min(readList.size(), maximumReads));

    std::vector<ProfinetRPCIssue> warnings;
    std::map<std::string, ProfinetRPCIdentity> identities;
    for (const auto& [api, slot, subslot] : readList) {
        auto identity = exchanges.read(api, slot, subslot, packets::im0Index)
                            .and_then([](const std::vector<uint8_t>& data) {
                                return ProfinetRPCService::parseInM0Record(data);
                            });
        if (identity)
            identities[locationKey(api, slot, subslot)] = *identity;
        else
            warnings.push_back(
                contextualIssue(identity.error(), locationContext("I&M0", api, slot, subslot)));
    }

    std::vector<ProfinetRPCPortRecord> portRecords;
    auto readPort = [&](uint32_t api, uint16_t slot,
                        uint16_t subslot) -> tl::expected<void, Error> {
        auto data = exchanges.read(api, slot, subslot, packets::pdPortDataRealIndex);
        auto blocks = data.and_then([](const std::vector<uint8_t>& recordData) {
            return ProfinetRPCService::parseRecordBlocks(recordData);
        });
        if (!blocks)
            return tl::unexpected(blocks.error());
        ProfinetRPCPortRecord record;
        record.api = api;
        record.slot = slot;
        record.subslot = subslot;
        record.index = packets::pdPortDataRealIndex;
        for (const auto& block : *blocks)
            if (auto port = ProfinetRPCService::parsePDPortDataReal(block)) {
                record.portData = std::move(*port);
                break;
            }
        record.blocks = std::move(*blocks);
        record.rawData = std::move(*data);
        portRecords.push_back(std::move(record));
        return {};
    };
    auto warnAboutPort = [&](const Error& error, uint32_t api, uint16_t slot, uint16_t subslot) {
        warnings.push_back(
            contextualIssue(error, locationContext("PDPortDataReal", api, slot, subslot)));
    };

    // Every listed submodule at 0x8000 or above, interface submodules included, in record order.
    std::vector<Location> ports;
    for (const auto& entry : entries)
        if (entry.subslot >= 0x8000)
            ports.push_back({entry.api, entry.slot, entry.subslot});
    ports.resize(std::min(ports.size(), maximumReads));
    for (const auto& [api, slot, subslot] : ports)
        if (auto read = readPort(api, slot, subslot); !read)
            warnAboutPort(read.error(), api, slot, subslot);

    // A failed filter read with no identity ends the read with that failure whatever the ports
    // hold, so the port search below could only cost time-outs.
    const bool outcomeSettled = filterFailure && identities.empty();
    const bool listsAPort = std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
        return isPortSubslot(entry.subslot);
    });
    size_t portReadsLeft = maximumReads - ports.size();
    if (!outcomeSettled && !listsAPort && portReadsLeft > 0) {
        // Standard stacks list only the access point in the filter data, some the interface
        // submodule as well. Their RealIdentificationData lists every plugged submodule, ports
        // included; a device without it is probed port by port on interface 1 until it refuses.
        auto real = exchanges.read(0, 0, 0, packets::realIdentificationDataIndex, true)
                        .and_then([](const std::vector<uint8_t>& data) {
                            return ProfinetRPCService::parseRealIdentificationData(data);
                        });
        if (real) {
            for (const auto& entry : *real) {
                if (portReadsLeft == 0)
                    break;
                if (!isPortSubslot(entry.subslot))
                    continue;
                --portReadsLeft;
                if (auto read = readPort(entry.api, entry.slot, entry.subslot); !read)
                    warnAboutPort(read.error(), entry.api, entry.slot, entry.subslot);
            }
        } else {
            for (size_t probe = 0; probe < portReadsLeft && probe < 0xFF; ++probe) {
                auto subslot = static_cast<uint16_t>(0x8001 + probe);
                auto read = readPort(0, 0, subslot);
                if (read)
                    continue;
                if (!isRefusal(read.error()))
                    warnAboutPort(read.error(), 0, 0, subslot);
                break;
            }
        }
    }

    exchanges.release();

    if (filterFailure) {
        if (entries.empty() && identities.empty())
            return tl::unexpected(*filterFailure);
        warnings.insert(warnings.begin(), contextualIssue(*filterFailure, "I&M0Filter"));
    }

    ProfinetRPCInventorySnapshot snapshot;
    snapshot.host = request.host;
    for (const auto& entry : entries) {
        ProfinetRPCModuleSnapshot module{entry.api, entry.slot, entry.subslot,
                                         entry.moduleIdentNumber, entry.submoduleIdentNumber};
        auto found = identities.find(locationKey(entry.api, entry.slot, entry.subslot));
        if (found != identities.end()) {
            module.orderNumber = found->second.orderNumber;
            module.serialNumber = found->second.serialNumber;
            module.hardwareRevision = found->second.hardwareRevision;
            module.firmwareVersion = found->second.firmwareVersion;
        }
        snapshot.modules.push_back(std::move(module));
    }
    // The device's identity: the access point's, else slot 0's own, else the first read (in
    // the sorted order of the read list).
    for (const auto& key : {locationKey(0, 0, 1), locationKey(0, 0, 0)})
        if (!snapshot.identity && identities.count(key))
            snapshot.identity = identities[key];
    if (!snapshot.identity)
        for (const auto& [api, slot, subslot] : readList)
            if (auto found = identities.find(locationKey(api, slot, subslot));
                found != identities.end()) {
                snapshot.identity = found->second;
                break;
            }

    std::set<std::pair<uint32_t, uint16_t>> modules;
    for (const auto& entry : entries)
        modules.insert({entry.api, entry.slot});
    snapshot.totalModuleCount = static_cast<int64_t>(modules.size());
    snapshot.totalSubslotCount = static_cast<int64_t>(entries.size());
    snapshot.truncated = truncated;
    snapshot.portRecords = std::move(portRecords);
    snapshot.warnings = std::move(warnings);
    if (!entries.empty())
        snapshot.message = L10n::format("Read PROFINET RPC inventory from %@: %lld modules, "
                                        "%lld subslots.",
                                        {request.host, snapshot.totalModuleCount,
                                         snapshot.totalSubslotCount});
    else if (!snapshot.identity)
        snapshot.message = L10n::format(
            "PROFINET RPC reached %@, but the device returned no parsable I&M records.",
            {request.host});
    else
        snapshot.message = L10n::format("Read PROFINET RPC I&M data from %@.", {request.host});
    snapshot.loadedAt = now();
    return snapshot;
}

} // namespace profinet
