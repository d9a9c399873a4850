#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPDiscoveryResult.hpp"

#include <set>
#include <string>
#include <vector>

namespace profinet {

/// One device list kept up to date while discovery results arrive, and the ids of the records
/// the last final result no longer contained.
struct ProfinetDeviceMonitorState {
    /// Merged records, in device order after every merge.
    std::vector<ProfinetDCPDevice> devices;
    /// Ids of records the last final result did not contain (may name an id no record carries
    /// any more once a join changed a record's MAC; rebuilt on the next final result).
    std::set<std::string> staleDeviceIDs;

    bool operator==(const ProfinetDeviceMonitorState&) const = default;

    /// Folds the result's devices in: each joins the record with its id, else an ARP sighting
    /// of the same device seen by DCP or LLDP through another MAC, else it is appended. A final
    /// result marks every record it did not contain as stale. Errors, diagnostics and frames of
    /// the result are ignored.
    void merge(const ProfinetDCPDiscoveryResult& result);

    /// The joined record: the incoming values where present, the union of the sources, and the
    /// MAC of a DCP responder over that of a sighting without DCP.
    static ProfinetDCPDevice mergedDevice(const ProfinetDCPDevice& existing,
                                          const ProfinetDCPDevice& incoming);
};

} // namespace profinet
