// The correlator looks stations up through indexes; this checks it against the plain reading of
// its rules (walk the working list for every device, score every station) on random inputs
// built to collide: few adapters, MACs side by side, shared addresses, names and products.

#include "StationTestSupport.hpp"

#include "station/ProfinetStationCorrelator.hpp"
#include "text/L10n.hpp"
#include "text/Text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace profinet {
namespace {

using namespace stationtest;
using namespace ProfinetStationCorrelator;

// position is an index into the working list. It survives appending, which could invalidate a
// reference, but not reordering.
struct ScoredCandidate {
    std::size_t position;
    MatchScore match;
};

/// Stations of the device's adapter with a positive score, best first, ties in list order.
std::vector<ScoredCandidate> scoredCandidates(const ProfinetDCPDevice& device,
                                              const std::vector<ProfinetStation>& stations,
                                              bool onlyWithoutIdentity) {
    std::vector<ScoredCandidate> candidates;
    for (std::size_t position = 0; position < stations.size(); ++position) {
        const auto& station = stations[position];
        // A station on another adapter is no candidate, however much agrees. With
        // onlyWithoutIdentity, stations that already have an interface identity are skipped too,
        // so two DCP devices with different MACs are not joined through a shared address or name.
        if (station.interfaceName != device.interfaceName ||
            (onlyWithoutIdentity && station.interfaceIdentity)) {
            continue;
        }
        auto match = score(device, station);
        if (match.score >= 1) {
            candidates.push_back({position, std::move(match)});
        }
    }
    std::ranges::stable_sort(candidates, std::greater<>(),
                             [](const ScoredCandidate& c) { return c.match.score; });
    return candidates;
}

// The best score must reach the threshold and lead the second by requiredLead. With a required
// lead of 15, for example, 60 against 45 passes and 60 against 50 does not; a single candidate
// needs only the threshold.
bool accepted(const std::vector<ScoredCandidate>& candidates, int threshold) {
    return !candidates.empty() && candidates[0].match.score >= threshold &&
           (candidates.size() < 2 ||
            candidates[0].match.score - candidates[1].match.score >= requiredLead);
}

// Works on its own copy of the list in four passes: DCP, LLDP, ARP alone, routed IP. A device sees
// what earlier devices merged or appended, so the order of passes and devices is part of the
// rules.
std::vector<ProfinetStation> referenceCorrelate(const std::vector<ProfinetDCPDevice>& devices,
                                                std::vector<ProfinetStation> stations, Date now) {
    // Scans the list afresh at each call, because merges change stations and new ones are
    // appended. Positions come back in list order, so matches[0] is the first such station.
    const auto onAdapter = [&](const ProfinetDCPDevice& device, auto predicate) {
        std::vector<std::size_t> found;
        for (std::size_t position = 0; position < stations.size(); ++position) {
            if (stations[position].interfaceName == device.interfaceName &&
                predicate(stations[position])) {
                found.push_back(position);
            }
        }
        return found;
    };
    const auto identityMAC = [](const ProfinetDCPDevice& device) {
        return [&device](const ProfinetStation& station) {
            return station.interfaceIdentity &&
                   sameMACAddress(station.interfaceIdentity->macAddress, device.macAddress);
        };
    };
    for (const auto& device : devices) {
        if (!device.hasSource(Source::dcpIdentify)) {
            continue;
        }
        const auto observation = makeObservation(device, Source::dcpIdentify, now);
        // A known identity MAC settles the match without scoring, even if address or name changed.
        // When several stations have that MAC, the first in the list takes the sighting.
        if (const auto matches = onAdapter(device, identityMAC(device)); !matches.empty()) {
            merge(device, observation, stations[matches[0]], true, now);
            continue;
        }
        const auto candidates = scoredCandidates(device, stations, true);
        if (!accepted(candidates, dcpMatchThreshold)) {
            // A weak or ambiguous match gives a new station instead of a guess. The bool handed to
            // makeStation() and merge() is true in this pass and false in the other three.
            stations.push_back(makeStation(device, Source::dcpIdentify, true, now));
            continue;
        }
        merge(device, observation, stations[candidates[0].position], true, now);
        // score() collected this evidence before the merge, so it tells what device and station
        // had in common beforehand, not what the merge just copied.
        addEvidence(stations[candidates[0].position], candidates[0].match.evidence);
    }
    for (const auto& device : devices) {
        if (!device.hasSource(Source::lldp)) {
            continue;
        }
        // Stations with an identity are candidates here, since a port has to find the station that
        // the DCP pass made for its device.
        const auto candidates = scoredCandidates(device, stations, false);
        if (!accepted(candidates, lldpMatchThreshold)) {
            const auto knownPort = onAdapter(device, [&](const ProfinetStation& station) {
                return std::ranges::any_of(station.ports, [&](const ProfinetPort& port) {
                    return sameMACAddress(port.macAddress, device.macAddress);
                });
            });
            // A refused sighting whose MAC is already a port on this adapter is dropped
            // altogether: nothing is merged, and the port does not get a second station.
            if (knownPort.empty()) {
                stations.push_back(makeStation(device, Source::lldp, false, now));
            }
            continue;
        }
        merge(device, makeObservation(device, Source::lldp, now), stations[candidates[0].position],
              false, now);
        addEvidence(stations[candidates[0].position], candidates[0].match.evidence);
    }
    // Shared by the ARP and routed IP passes. The first MAC match wins; the address is tried only
    // when no MAC fits, and counts only if exactly one station has it, since a shared address does
    // not tell which one was seen.
    const auto addressSighting = [&](const ProfinetDCPDevice& device, Source source, auto macMatch,
                                     auto addressMatch) {
        auto matches = onAdapter(device, macMatch);
        if (matches.empty() && device.ipAddress) {
            matches = onAdapter(device, addressMatch);
            if (matches.size() != 1) {
                matches.clear();
            }
        }
        if (!matches.empty()) {
            merge(device, makeObservation(device, source, now), stations[matches[0]], false, now);
            return;
        }
        const std::string id = stationID(device, toString(source));
        // A station with this id was made earlier for the same MAC and source. The sighting is
        // then dropped without refreshing any date, so no second station with that id appears.
        if (std::ranges::none_of(stations, [&](const auto& station) { return station.id == id; })) {
            stations.push_back(makeStation(device, source, false, now));
        }
    };
    for (const auto& device : devices) {
        // The set must be exactly {arp}. A device that also has DCP or LLDP was handled above, and
        // one with ARP and routed IP is left to the next pass.
        if (device.discoverySources == std::set{Source::arp}) {
            addressSighting(device, Source::arp, identityMAC(device),
                            [&](const ProfinetStation& station) {
                                return station.interfaceIdentity &&
                                       station.interfaceIdentity->ipAddress == device.ipAddress;
                            });
        }
    }
    for (const auto& device : devices) {
        if (device.hasSource(Source::routedIP) && !device.hasSource(Source::dcpIdentify) &&
            !device.hasSource(Source::lldp)) {
            addressSighting(
                device, Source::routedIP,
                [&](const ProfinetStation& station) {
                    // Past sightings count as well, because a station made from a routed scan has
                    // no interface identity and could not be found again by that MAC alone.
                    return identityMAC(device)(station) ||
                           std::ranges::any_of(station.observations, [&](const auto& seen) {
                               return sameMACAddress(seen.sourceMAC, device.macAddress);
                           });
                },
                [&](const ProfinetStation& station) {
                    return station.primaryIPAddress() == device.ipAddress;
                });
        }
    }
    // Sorting waits until the end: the first match in the list decides above, and sorting midway
    // would change which one that is.
    sortStations(stations);
    return stations;
}

/// Devices whose values come from small pools, so that sightings collide in every way the
/// rules distinguish.
class DeviceGenerator {
public:
    // One seed fixes all devices and disturbances, so a failing seed can be run again. The
    // standard defines the numbers of mt19937 but not the algorithms of the distributions, so
    // another library may build other devices.
    explicit DeviceGenerator(unsigned seed) : random(seed) {}

    ProfinetDCPDevice next() {
        ProfinetDCPDevice device;
        device.interfaceName = chance(0.85) ? "eth0" : "eth1";
        device.macAddress = macAddress();
        for (const auto source :
             {Source::dcpIdentify, Source::lldp, Source::arp, Source::routedIP}) {
            // Each source is drawn on its own, so a device can have several or none. None comes up
            // in 0.65^4, about 18 % of devices, and no pass takes those up.
            if (chance(0.35)) {
                device.discoverySources.insert(source);
            }
        }
        device.ipAddress = pick<std::optional<std::string>>(
            {std::nullopt, "10.0.0.1", "10.0.0.2", "10.0.0.3", " 10.0.0.1", ""});
        device.subnetMask = pick<std::optional<std::string>>({std::nullopt, "255.255.255.0"});
        // The three names are drawn separately and may contradict each other. Absence is listed
        // twice, so a name is missing in 2 of 8 draws.
        const std::vector<std::optional<std::string>> names{
            std::nullopt, std::nullopt, "plc-1", "PLC-1", "plc-2", " plc-1 ", "", "10.0.0.1"};
        device.dcpDeviceName = pick(names);
        device.deviceName = pick(names);
        device.lldpSystemName = pick(names);
        device.lldpPortID = pick<std::optional<std::string>>({std::nullopt, "p1", "p2", ""});
        device.lldpManagementAddress =
            pick<std::optional<std::string>>({std::nullopt, std::nullopt, "10.0.0.1", "10.0.0.2"});
        device.serialNumber =
            pick<std::optional<std::string>>({std::nullopt, std::nullopt, "SN1", "sn1 ", " "});
        device.orderNumber = pick<std::optional<std::string>>({std::nullopt, "6ES7", "6GK5"});
        device.deviceType =
            pick<std::optional<std::string>>({std::nullopt, "ET 200SP", "et 200sp", ""});
        device.vendorID = pick<std::optional<uint16_t>>({std::nullopt, 42, 43});
        device.deviceID = pick<std::optional<uint16_t>>({std::nullopt, 1, 2});
        device.aliasName = pick<std::optional<std::string>>({std::nullopt, "alias"});
        device.vlanID = pick<std::optional<uint16_t>>({std::nullopt, 0, 100});
        return device;
    }

    /// Stations as another writer may have left them: MACs in upper case, a duplicate id.
    void disturb(std::vector<ProfinetStation>& stations) {
        for (auto& station : stations) {
            if (chance(0.2) && station.interfaceIdentity) {
                station.interfaceIdentity->macAddress =
                    text::uppercased(station.interfaceIdentity->macAddress);
            }
            for (auto& port : station.ports) {
                if (chance(0.2)) {
                    port.macAddress = text::uppercased(port.macAddress);
                }
            }
            for (auto& observation : station.observations) {
                if (chance(0.2)) {
                    observation.sourceMAC = text::uppercased(observation.sourceMAC);
                }
            }
        }
        if (stations.size() >= 2 && chance(0.3)) {
            stations.back().id = stations.front().id;
        }
        // Correlated lists come back sorted; the shuffle makes inputs in which the first match in
        // the list is not the first in sort order.
        std::ranges::shuffle(stations, random);
    }

private:
    bool chance(double probability) { return std::bernoulli_distribution(probability)(random); }

    // Braces that mix std::nullopt and literals give no single type to deduce, so callers name T.
    template <class T> T pick(std::initializer_list<T> values) {
        return pick(std::vector<T>(values));
    }
    // The list must not be empty, as size() - 1 would wrap around.
    template <class T> T pick(const std::vector<T>& values) {
        return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
    }

    std::string macAddress() {
        // Last bytes 12 and 13 apart (the edge of the MAC window), an OUI boundary, and
        // non-canonical forms.
        static const std::vector<std::string> prefixes{
            "00:1b:1b:00:00:", "00:1b:1b:00:01:", "00:1B:1B:00:00:", "02:00:00:00:00:"};
        static const std::vector<std::string> lastBytes{"00", "04", "0c", "10", "11",
                                                        "1c", "1d", "1E", "28", "f4"};
        // 0x1c - 0x10 = 12 and 0x1d - 0x10 = 13 give both sides of the edge. It also occurs across
        // prefixes: 00:01:00 is 12 above 00:00:f4.
        std::string mac = pick(prefixes) + pick(lastBytes);
        if (chance(0.05)) {
            mac = " " + mac;
        } else if (chance(0.05)) {
            std::ranges::replace(mac, ':', '-');
        } else if (chance(0.03)) {
            // These lie 12, 8 and 1 below 00:1b:1b:00:00:00, so the distance borrows through to
            // the third byte.
            mac = "00:1b:1a:ff:ff:f" + pick<std::string>({"4", "8", "f"});
        }
        return mac;
    }

    std::mt19937 random;
};

TEST(ProfinetStationCorrelatorReference, IndexedCorrelationEqualsThePlainWalk) {
    // Every other seed with translations whose placeholders are not the plain "%@".
    const L10n::Table unusual{{"Matching management IP %@", "Management-IP %1$@ stimmt"},
                              {"Matching station name %@", "%@%%"},
                              {"Matching serial number %@", "Seriennummer"}};
    for (unsigned seed = 1; seed <= 60; ++seed) {
        L10n::useTable(seed % 2 == 0 ? unusual : L10n::Table{});
        DeviceGenerator generator(seed);
        std::vector<ProfinetStation> stations;
        for (int round = 1; round <= 4; ++round) {
            std::vector<ProfinetDCPDevice> devices;
            // seed % 7 runs from 0 to 6, which gives 5 to 35 devices per round.
            const int count = 5 + int(seed % 7) * 5;
            for (int index = 0; index < count; ++index) {
                devices.push_back(generator.next());
            }
            generator.disturb(stations);
            const Date now = at(100.0 * round);
            auto expected = referenceCorrelate(devices, stations, now);
            auto actual = correlate(devices, stations, now);
            ASSERT_EQ(actual, expected) << "seed " << seed << ", round " << round;
            // The result feeds the next round. Round 1 starts with an empty list, where disturb()
            // has nothing to change; later rounds meet stations with ports, sightings and evidence
            // already in place.
            stations = std::move(actual);
        }
    }
    // Seed 60 is even, so the loop ends with the translated table in force.
    L10n::useTable({});
}

} // namespace
} // namespace profinet
