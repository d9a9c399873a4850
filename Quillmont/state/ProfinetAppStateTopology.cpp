// The topology of the selected adapter, kept in step with the stations, the RPC inventories and
// the loaded reference. The main thread only hashes the inputs; the graph and the comparison
// are built on copies in the background and applied only while no newer rebuild started.

#include "state/ProfinetAppState.hpp"
#include "state/ProfinetAppStateTasks.hpp"

#include "support/Hasher.hpp"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string_view>
#include <unordered_map>

namespace quillmont {

/// One background rebuild; a newer one cancels it, and it stops at its next check.
struct TopologyRebuildRun {
    std::atomic<bool> cancelled = false;
};

namespace {

/// The adapter name and the MAC in lower case: MACs match ignoring letter case, adapter names
/// exactly. A NUL cannot occur in either, so it separates them.
std::string macKey(const std::string& interfaceName, const std::string& mac) {
    std::string key = interfaceName;
    key.push_back('\0');
    for (const char character : mac)
        key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(character))));
    return key;
}

/// Hashes the bytes as one block: a port record carries a few hundred of them, and feeding
/// them one by one would make the signature walk the slow part of the main thread's share.
std::size_t hashBytes(const std::vector<uint8_t>& bytes) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return std::hash<std::string_view>{}(view);
}

} // namespace

void ProfinetAppState::setTopology(std::optional<profinet::ProfinetTopologySnapshot> value) {
    if (topology_ == value)
        return;
    topology_ = std::move(value);
    emit topologyChanged();
}

void ProfinetAppState::setTopologyReference(
    std::optional<profinet::ProfinetTopologySnapshot> value) {
    if (topologyReference_ == value)
        return;
    topologyReference_ = std::move(value);
    emit topologyReferenceChanged();
}

void ProfinetAppState::setTopologyDifferences(
    std::vector<profinet::ProfinetTopologyDifference> value) {
    if (topologyDifferences_ == value)
        return;
    topologyDifferences_ = std::move(value);
    emit topologyDifferencesChanged();
}

void ProfinetAppState::setRPCInventoryByDeviceID(RPCInventoryMap value) {
    // Every set notifies: a re-read inventory equal to the old one is still news to the card.
    rpcInventoryByDeviceID_ = std::move(value);
    emit rpcInventoryByDeviceIDChanged();
}

QStringList ProfinetAppState::rpcLoadingDeviceIDList() const {
    QStringList list;
    for (const auto& id : rpcLoadingDeviceIDs_)
        list << QString::fromStdString(id);
    return list;
}

tl::expected<QByteArray, std::error_code> ProfinetAppState::topologyReferenceData() const {
    if (!topology_)
        return tl::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    const auto bytes = profinet::ProfinetTopologyBuilder::encodeReference(*topology_);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

void ProfinetAppState::cancelTopologyRebuild() {
    if (topologyRebuildTask_)
        topologyRebuildTask_->cancelled = true;
    topologyRebuildTask_.reset();
}

void ProfinetAppState::resetTopologyAndInventories() {
    cancelTopologyRebuild();
    setTopology(std::nullopt);
    setTopologyDifferences({});
    if (!rpcInventoryByDeviceID_.empty())
        setRPCInventoryByDeviceID({});
    setRPCIssuesByDeviceID({});
    setRPCLoadingDeviceIDs({});
    rpcGeneration_ = QUuid::createUuid();
    topologyGeneration_ = QUuid::createUuid();
    lastTopologyInputSignature_.reset();
}

std::int64_t ProfinetAppState::topologyInputSignature(
    const profinet::ProfinetDCPNetworkInterface& adapter,
    const std::vector<profinet::ProfinetStation>& stations, const RPCInventoryMap& inventories,
    const std::optional<profinet::ProfinetTopologySnapshot>& reference) {
    profinet::Hasher hasher;
    std::optional<std::string> firstAddress;
    if (!adapter.ipv4Addresses.empty())
        firstAddress = adapter.ipv4Addresses.front();
    hasher.combineAll(adapter.name, adapter.macAddress, firstAddress);

    // Stations and ports in a fixed order, so that a reordered list alone rebuilds nothing.
    std::vector<const profinet::ProfinetStation*> sorted;
    sorted.reserve(stations.size());
    for (const auto& station : stations)
        sorted.push_back(&station);
    const auto byID = [](const auto* left, const auto* right) { return left->id < right->id; };
    if (!std::is_sorted(sorted.begin(), sorted.end(), byID))
        std::sort(sorted.begin(), sorted.end(), byID);
    // A port's identity is its MAC and its port ID ("port" when absent), compared and fed
    // part by part so that the walk allocates nothing per port.
    const auto portID = [](const profinet::ProfinetPort* port) -> std::string_view {
        return port->portID ? std::string_view(*port->portID) : std::string_view("port");
    };
    std::vector<const profinet::ProfinetPort*> ports;
    for (const auto* station : sorted) {
        std::optional<std::string_view> identityMAC;
        std::optional<std::string_view> identityAddress;
        if (const auto& identity = station->interfaceIdentity) {
            identityMAC = identity->macAddress;
            if (identity->ipAddress)
                identityAddress = *identity->ipAddress;
        }
        hasher.combineAll(station->id, station->displayName, station->deviceType, identityMAC,
                          identityAddress);
        ports.clear();
        for (const auto& port : station->ports)
            ports.push_back(&port);
        std::sort(ports.begin(), ports.end(), [&](const auto* left, const auto* right) {
            return std::pair(std::string_view(left->macAddress), portID(left)) <
                   std::pair(std::string_view(right->macAddress), portID(right));
        });
        hasher.combine(ports.size());
        for (const auto* port : ports) {
            hasher.combineAll(port->macAddress, portID(port), port->chassisID,
                              port->managementAddress, port->vlanID);
        }
    }

    // The map iterates its keys in ascending order.
    hasher.combine(inventories.size());
    for (const auto& [deviceID, inventory] : inventories) {
        hasher.combine(deviceID);
        hasher.combine(inventory.portRecords.size());
        // A record's id is its api, slot, subslot and index: fed as numbers, not as text.
        for (const auto& record : inventory.portRecords) {
            hasher.combineAll(record.api, record.slot, record.subslot, record.index,
                              hashBytes(record.rawData));
        }
    }

    hasher.combine(reference.has_value());
    if (reference)
        hasher.combine(reference->hashValue());
    return static_cast<std::int64_t>(hasher.finalize());
}

profinet::ProfinetRPCPortRecordsByStation
ProfinetAppState::rpcPortRecordsByStation(const RPCInventoryMap& inventories,
                                          const std::vector<profinet::ProfinetDCPDevice>& devices,
                                          const std::vector<profinet::ProfinetStation>& stations,
                                          const std::function<bool()>& cancelled) {
    profinet::ProfinetRPCPortRecordsByStation records;
    if (inventories.empty())
        return records;
    // Indexes that keep the first device per id and the first station per adapter and MAC
    // (identity or port), so that a plant of thousands is one pass over each list.
    std::unordered_map<std::string, const profinet::ProfinetDCPDevice*> deviceByID;
    for (const auto& device : devices)
        deviceByID.emplace(device.id(), &device);
    std::unordered_map<std::string, const profinet::ProfinetStation*> stationByMAC;
    for (const auto& station : stations) {
        if (station.interfaceIdentity) {
            stationByMAC.emplace(
                macKey(station.interfaceName, station.interfaceIdentity->macAddress), &station);
        }
        for (const auto& port : station.ports)
            stationByMAC.emplace(macKey(station.interfaceName, port.macAddress), &station);
    }
    for (const auto& [deviceID, inventory] : inventories) {
        if (cancelled && cancelled())
            continue;
        const auto device = deviceByID.find(deviceID);
        if (device == deviceByID.end())
            continue;
        const auto station =
            stationByMAC.find(macKey(device->second->interfaceName, device->second->macAddress));
        if (station == stationByMAC.end())
            continue;
        auto& list = records[station->second->id];
        list.insert(list.end(), inventory.portRecords.begin(), inventory.portRecords.end());
    }
    return records;
}

void ProfinetAppState::scheduleTopologyRebuild() {
    const auto adapter = selectedInterface();
    if (!adapter)
        return;
    const std::int64_t signature =
        topologyInputSignature(*adapter, stations_, rpcInventoryByDeviceID_, topologyReference_);
    if (lastTopologyInputSignature_ == signature)
        return;
    lastTopologyInputSignature_ = signature;
    topologyGeneration_ = QUuid::createUuid();
    cancelTopologyRebuild();
    auto run = std::make_shared<TopologyRebuildRun>();
    topologyRebuildTask_ = run;

    if (!backgroundPool_) {
        backgroundPool_ = new QThreadPool(this);
        // Background work: it yields to the views and to the gateway's thread.
        backgroundPool_->setThreadPriority(QThread::LowPriority);
    }
    backgroundPool_->start([run, link = link_, generation = topologyGeneration_, adapter = *adapter,
                            stations = stations_, devices = devices_,
                            inventories = rpcInventoryByDeviceID_, reference = topologyReference_] {
        auto records = rpcPortRecordsByStation(inventories, devices, stations,
                                               [&run] { return run->cancelled.load(); });
        if (run->cancelled)
            return;
        auto snapshot = profinet::ProfinetTopologyBuilder::build(stations, adapter, records);
        std::vector<profinet::ProfinetTopologyDifference> differences;
        if (reference)
            differences = profinet::ProfinetTopologyBuilder::compare(snapshot, *reference);
        if (run->cancelled)
            return;
        link->post([generation, snapshot = std::move(snapshot),
                    differences = std::move(differences)](ProfinetAppState& state) mutable {
            if (state.topologyGeneration_ != generation)
                return;
            state.setTopology(std::move(snapshot));
            state.setTopologyDifferences(std::move(differences));
            state.topologyRebuildTask_.reset();
        });
    });
}

} // namespace quillmont
