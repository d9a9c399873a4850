// The RPC inventory read of one device, run in the application itself: an ordinary UDP socket,
// no privileges, on a thread of its own. It shares the device actions' busy flag, checks no
// cancellation and ends by its own time-outs; a result that arrives after the adapter changed
// or discovery was cleared only gives the busy flag back.

#include "state/ProfinetAppState.hpp"
#include "state/ProfinetAppStateTasks.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>

namespace quillmont {

// The equality check keeps an unchanged map from emitting. The member is assigned before the
// signal, so a slot that reads it back sees the new value.
void ProfinetAppState::setRPCIssuesByDeviceID(RPCIssueMap value) {
    if (rpcIssuesByDeviceID_ == value)
        return;
    rpcIssuesByDeviceID_ = std::move(value);
    emit rpcIssuesByDeviceIDChanged();
}

// Callers copy the set, edit the copy and hand it in. Editing the member in place would make the
// comparison find no difference and skip the signal.
void ProfinetAppState::setRPCLoadingDeviceIDs(std::set<std::string> value) {
    if (rpcLoadingDeviceIDs_ == value)
        return;
    rpcLoadingDeviceIDs_ = std::move(value);
    emit rpcLoadingDeviceIDsChanged();
}

// An empty issue removes the entry. Erasing an id that has none leaves the copy equal to the
// member, so the setter emits nothing.
void ProfinetAppState::storeRPCIssue(const std::string& deviceID,
                                     std::optional<profinet::ProfinetRPCIssue> issue) {
    auto issues = rpcIssuesByDeviceID_;
    if (issue)
        issues[deviceID] = std::move(*issue);
    else
        issues.erase(deviceID);
    setRPCIssuesByDeviceID(std::move(issues));
}

// An id that is not in the device list is ignored without a message.
void ProfinetAppState::loadRPCInventoryWithID(const QString& deviceID) {
    const std::string id = deviceID.toStdString();
    const auto device = std::find_if(devices_.begin(), devices_.end(),
                                     [&](const auto& entry) { return entry.id() == id; });
    if (device != devices_.end())
        loadRPCInventory(*device);
}

// Preconditions are checked first, then the busy flag and the loading mark are set, then the read
// is spawned. applyRPCInventoryOutcome takes the result on the main thread and gives the flag
// back.
void ProfinetAppState::loadRPCInventory(const profinet::ProfinetDCPDevice& device) {
    using Error = profinet::ProfinetRPCServiceError;
    const std::string id = device.id();
    if (isPerformingAction_ || rpcLoadingDeviceIDs_.contains(id))
        return;
    // Addressing problems become issue cards without a message; an earlier snapshot stays.
    if (!device.ipAddress || device.ipAddress->empty()) {
        storeRPCIssue(id, profinet::ProfinetRPCIssue::classify(Error::missingIPAddress()));
        return;
    }
    if (!device.vendorID || !device.deviceID) {
        storeRPCIssue(id, profinet::ProfinetRPCIssue::classify(Error::missingVendorOrDeviceID()));
        return;
    }
    // The adapter is found by the name stored in the device, not by the current selection. Its MAC
    // becomes the source MAC of the read, so an adapter without one counts as missing.
    const auto adapter =
        std::find_if(interfaces_.begin(), interfaces_.end(),
                     [&](const auto& entry) { return entry.name == device.interfaceName; });
    if (adapter == interfaces_.end() || !adapter->macAddress) {
        storeRPCIssue(id, profinet::ProfinetRPCIssue::classify(
                              Error::missingSourceMAC(device.interfaceName)));
        return;
    }
    // Checked before the busy flag is raised: returning later, with no coroutine to post an
    // outcome, would leave the flag set.
    if (!services_.discovery || !services_.readRPCInventory)
        return;

    setIsPerformingAction(true);
    auto loading = rpcLoadingDeviceIDs_;
    loading.insert(id);
    setRPCLoadingDeviceIDs(std::move(loading));
    // An issue left by an earlier attempt goes as soon as a new read starts, not when it ends.
    storeRPCIssue(id, std::nullopt);
    reportStatus(QStringLiteral("PROFINET-RPC-Inventar von ") +
                     QString::fromStdString(*device.ipAddress) + QStringLiteral(" wird gelesen…"),
                 ProfinetNotificationSeverity::info);

    // The coroutine outlives this call, so it holds copies of the host, the ids and the MAC. The
    // device and adapter used here may sit in lists that are replaced before the read ends.
    asio::co_spawn(
        services_.executor,
        [reader = services_.readRPCInventory, link = link_, id, generation = rpcGeneration_,
         host = *device.ipAddress, vendorID = *device.vendorID, deviceID = *device.deviceID,
         sourceMAC = *adapter->macAddress]() -> asio::awaitable<void> {
            auto outcome = co_await reader(host, vendorID, deviceID, sourceMAC);
            link->post([id, generation, outcome = std::move(outcome)](ProfinetAppState& state) {
                state.applyRPCInventoryOutcome(id, generation, outcome);
            });
        },
        asio::detached);
}

void ProfinetAppState::applyRPCInventoryOutcome(
    const std::string& deviceID, const QUuid& generation,
    const tl::expected<profinet::ProfinetRPCInventorySnapshot, profinet::ProfinetRPCServiceError>&
        outcome) {
    // The busy flag belongs to the application, not to the adapter: it is given back whatever
    // happened meanwhile.
    const bool current = rpcGeneration_ == generation;
    if (current) {
        auto inventories = rpcInventoryByDeviceID_.get();
        if (outcome) {
            inventories[deviceID] = *outcome;
            setRPCInventoryByDeviceID(std::move(inventories));
            storeRPCIssue(deviceID, std::nullopt);
            if (const auto& identity = outcome->identity)
                applyRPCIdentity(deviceID, *identity);
            reportStatus(QString::fromStdString(outcome->message),
                         ProfinetNotificationSeverity::info);
            scheduleTopologyRebuild();
        } else {
            // Unlike the addressing checks in loadRPCInventory, a failed read discards the earlier
            // snapshot. erase returns the number of entries removed, so the setter is skipped when
            // there was none.
            if (inventories.erase(deviceID) > 0)
                setRPCInventoryByDeviceID(std::move(inventories));
            storeRPCIssue(deviceID, profinet::ProfinetRPCIssue::classify(outcome.error()));
            reportStatus(QString::fromStdString(outcome.error().errorDescription()),
                         ProfinetNotificationSeverity::error);
        }
        // The loading mark goes on success and on failure alike, but a result of an older
        // generation leaves the set untouched.
        auto loading = rpcLoadingDeviceIDs_;
        loading.erase(deviceID);
        setRPCLoadingDeviceIDs(std::move(loading));
    }
    setIsPerformingAction(false);
}

// Edits a copy of the list and hands it to setDevices; a device that has left the list meanwhile
// is skipped. An identity with a firmware version but no serial number, for example, replaces
// firmwareVersion and keeps serialNumber.
void ProfinetAppState::applyRPCIdentity(const std::string& deviceID,
                                        const profinet::ProfinetRPCIdentity& identity) {
    auto devices = devices_;
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&](const auto& entry) { return entry.id() == deviceID; });
    if (device == devices.end())
        return;
    // An absent identity value keeps what discovery reported.
    device->vendorID = identity.vendorID;
    if (identity.orderNumber)
        device->orderNumber = identity.orderNumber;
    if (identity.serialNumber)
        device->serialNumber = identity.serialNumber;
    if (identity.hardwareRevision)
        device->hardwareVersion = identity.hardwareRevision;
    if (identity.firmwareVersion)
        device->firmwareVersion = identity.firmwareVersion;
    setDevices(std::move(devices));
}

} // namespace quillmont
