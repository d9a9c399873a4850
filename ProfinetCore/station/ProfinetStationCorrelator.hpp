#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "station/ProfinetStation.hpp"
#include "station/ProfinetStationMatchRules.hpp"
#include "support/Date.hpp"
#include "support/SharedRecords.hpp"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The one place where devices become stations: folds the devices of one moment into the
// previous station list, one station per physical device and adapter.
namespace profinet::ProfinetStationCorrelator {

/// What one station keeps at most: observations (one per source and MAC), LLDP ports and
/// evidence items. A real device has a few MACs and at most a few hundred ports (a large
/// switch stack); a peer sending from random MACs must not grow one station, and the cost of
/// every later correlation, without bound. Sightings beyond are folded in without being kept.
inline constexpr std::size_t maximumObservationsPerStation = 256;
inline constexpr std::size_t maximumPortsPerStation = 256;
inline constexpr std::size_t maximumEvidencePerStation = 64;

/// The station holds as many observations or ports as it may: later ones are not kept.
bool isSaturated(const ProfinetStation& station);

/// Merges the devices into `previous` and returns the list in its final order (stations with an
/// interface identity first, then by display name as a file browser sorts names). No station is
/// removed; each keeps its id and firstSeen. Every date written is `observedAt`.
std::vector<ProfinetStation> correlate(std::span<const ProfinetDCPDevice> devices,
                                       std::vector<ProfinetStation> previous, Date observedAt);

/// What correlating the same devices into their own result again does, without the work: each
/// date at or after `since` (the dates the last correlation wrote) moves to `observedAt`; older
/// ones, left by sightings the devices no longer make, stay.
void restamp(std::vector<ProfinetStation>& stations, Date since, Date observedAt);
/// What an `IncrementalCorrelation` made: the stations, and which records of the previous list
/// it replaced by which new ones (changed copies and added stations), so that a caller can keep
/// sums over the stations in step without walking all of them.
struct SharedCorrelation {
    SharedRecords<ProfinetStation> stations;
    std::vector<std::shared_ptr<const ProfinetStation>> replaced;
    std::vector<std::shared_ptr<const ProfinetStation>> made;
};

/// `correlate` call after call over one list of shared records (a session's): a station the
/// devices leave unchanged stays the very record of the previous list, one they change is
/// copied first, and what the stations are looked up by is kept between calls while their
/// order stays. So a call costs in proportion to its devices, apart from a pointer copy per
/// station.
class IncrementalCorrelation {
public:
    IncrementalCorrelation();
    ~IncrementalCorrelation();
    IncrementalCorrelation(const IncrementalCorrelation&) = delete;
    IncrementalCorrelation& operator=(const IncrementalCorrelation&) = delete;

    /// `correlate` of the devices into the current stations, which become the result.
    SharedCorrelation correlate(const SharedRecords<ProfinetDCPDevice>& devices, Date observedAt);
    /// `restamp` of the current stations: those with a date to move become new records.
    void restamp(Date since, Date observedAt);
    const SharedRecords<ProfinetStation>& stations() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// The steps of `correlate`, public for tests and benchmarks.

/// A DCP device merges into the best-scoring candidate from this score on, an LLDP device from
/// the higher one, and only with this lead over the second candidate.
inline constexpr int dcpMatchThreshold = 35;
inline constexpr int lldpMatchThreshold = 50;
using ProfinetStationMatchRules::requiredLead;

/// How well a device fits a station (0 to 240) and why.
struct MatchScore {
    int score = 0;
    std::vector<ProfinetIdentityEvidence> evidence;

    bool operator==(const MatchScore&) const = default;
};

/// Management address, station name, serial, order number, device type, vendor/device ID and
/// a MAC within ±12 of an LLDP port MAC, in this order.
MatchScore score(const ProfinetDCPDevice& device, const ProfinetStation& station);

/// Both texts split at ":" into six parts whose first three are equal (after lower-casing).
bool hasSameOUI(std::string_view first, std::string_view second);

using ProfinetStationMatchRules::sameMACAddress;
using ProfinetStationMatchRules::stationID;

ProfinetObservation makeObservation(const ProfinetDCPDevice& device,
                                    ProfinetDCPDiscoverySource source, Date observedAt);
ProfinetInterfaceIdentity makeInterfaceIdentity(const ProfinetDCPDevice& device, Date observedAt);
ProfinetPort makePort(const ProfinetDCPDevice& device, Date observedAt);

/// A new station from one sighting; origin "dcp" for a DCP sighting, else the source.
ProfinetStation makeStation(const ProfinetDCPDevice& device, ProfinetDCPDiscoverySource source,
                            bool isDCPSighting, Date observedAt);

/// Folds one sighting into a station: times, the observation (one per source and MAC), the
/// identity (DCP sightings), the LLDP port, and every value the device knows. Leaves id,
/// interfaceName, firstSeen and evidence alone.
void merge(const ProfinetDCPDevice& device, const ProfinetObservation& observation,
           ProfinetStation& station, bool isDCPSighting, Date observedAt);

/// Appends each item the station did not have before (same kind, detail and confidence).
void addEvidence(ProfinetStation& station, const std::vector<ProfinetIdentityEvidence>& evidence);

/// Stable: DCP-identified stations first, then by display name in natural order.
void sortStations(std::vector<ProfinetStation>& stations);

} // namespace profinet::ProfinetStationCorrelator
