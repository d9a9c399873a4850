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
#include <string_view>

namespace quillmont {

/// One background rebuild; a newer one cancels it, and it stops at its next check.
struct TopologyRebuildRun {
    std::atomic<bool> cancelled = false;
};

namespace {

bool equalIgnoringCase(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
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
    if (!rpcLoadingDeviceIDs_.empty()) {
        rpcLoadingDeviceIDs_.clear();
        emit rpcLoadingDeviceIDsChanged();
    }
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
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* left, const auto* right) { return left->id < right->id; });
    std::vector<std::pair<std::string, const profinet::ProfinetPort*>> ports;
    for (const auto* station : sorted) {
        std::optional<std::string> identityMAC;
        std::optional<std::string> identityAddress;
        if (station->interfaceIdentity) {
            identityMAC = station->interfaceIdentity->macAddress;
            identityAddress = station->interfaceIdentity->ipAddress;
        }
        hasher.combineAll(station->id, station->displayName, station->deviceType, identityMAC,
                          identityAddress);
        ports.clear();
        for (const auto& port : station->ports)
            ports.emplace_back(port.id(), &port);
        std::sort(ports.begin(), ports.end(),
                  [](const auto& left, const auto& right) { return left.first < right.first; });
        hasher.combine(ports.size());
        for (const auto& [identity, port] : ports) {
            hasher.combineAll(identity, port->chassisID, port->managementAddress, port->vlanID);
        }
    }

    // The map iterates its keys in ascending order.
    hasher.combine(inventories.size());
    for (const auto& [deviceID, inventory] : inventories) {
        hasher.combine(deviceID);
        hasher.combine(inventory.portRecords.size());
        for (const auto& record : inventory.portRecords)
            hasher.combineAll(record.id(), hashBytes(record.rawData));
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
    for (const auto& [deviceID, inventory] : inventories) {
        if (cancelled && cancelled())
            continue;
        const auto device = std::find_if(devices.begin(), devices.end(),
                                         [&](const auto& entry) { return entry.id() == deviceID; });
        if (device == devices.end())
            continue;
        const auto station = std::find_if(stations.begin(), stations.end(), [&](const auto& entry) {
            if (entry.interfaceName != device->interfaceName)
                return false;
            if (entry.interfaceIdentity &&
                equalIgnoringCase(entry.interfaceIdentity->macAddress, device->macAddress)) {
                return true;
            }
            return std::any_of(entry.ports.begin(), entry.ports.end(), [&](const auto& port) {
                return equalIgnoringCase(port.macAddress, device->macAddress);
            });
        });
        if (station == stations.end())
            continue;
        auto& list = records[station->id];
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
