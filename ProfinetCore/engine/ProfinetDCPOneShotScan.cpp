/*
 * Finds PROFINET devices on one adapter by alternating bursts of DCP Identify and ARP frames with
 * timed listening windows. Both entry points open a packet session and wrap it in callbacks: a
 * scan hands them to the phase sequence in scanWith, while a sniff only reads. Frames that are
 * read pass through ingestFrame, which counts them and merges the devices they describe into one
 * keyed map that is moved from window to window. VLAN IDs heard in the first window decide the
 * tags of the later bursts, so listening has to come first. With a timeout, the windows share one
 * deadline and shrink or drop out as it nears. A failed read or write ends the run with that
 * error.
 */
#include "engine/ProfinetDCPOneShotScan.hpp"

#include "codec/ProfinetDCPParser.hpp"
#include "engine/ProfinetARPSweep.hpp"
#include "model/ProfinetDCPDeviceClassification.hpp"
#include "platform/linux/PacketSession.hpp"
#include "platform/linux/ProfinetLocalARPTable.hpp"
#include "session/ProfinetPassiveFrameAccumulator.hpp"
#include "support/Hasher.hpp"

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <thread>
#include <unordered_set>

namespace profinet::ProfinetDCPBPFScanner {

namespace {

using Error = ProfinetDCPDiscoveryError;

constexpr uint16_t etherTypeARP = 0x0806;
constexpr uint16_t etherTypeLLDP = 0x88CC;
constexpr uint16_t etherTypeDCP = 0x8892;
/// IEC 61158-6-10: FrameID of an Identify response, ServiceID Identify, ServiceType response.
constexpr uint16_t identifyResponseFrameID = 0xFEFF;
constexpr uint8_t identifyServiceID = 5;
constexpr uint8_t responseServiceType = 1;

/// Every window skips when less than this is left before the deadline.
constexpr double minimumWindow = 0.1;

// Negative once `end` has passed. The listening loops read the clock again after their own check,
// so they clamp the result to 0 before waiting.
double secondsUntil(Clock::time_point end) {
    return std::chrono::duration<double>(end - Clock::now()).count();
}

// The cast is needed because a duration in fractional seconds does not convert implicitly to the
// integer ticks of the steady clock.
Clock::time_point after(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// `format` must consume exactly one double. snprintf bounds the write, so a longer text is cut to
// 63 characters plus the terminator.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string joinedIDs(const std::vector<uint16_t>& vlanIDs) {
    std::string text;
    for (const auto id : vlanIDs) {
        if (!text.empty()) {
            text += ", ";
        }
        text += std::to_string(id);
    }
    return text;
}

// Copies the records in key order, which is why progress handlers and the directed step can keep
// their list while the map goes on changing.
std::vector<ProfinetDCPDevice> devicesOf(const DeviceMap& devicesByID) {
    std::vector<ProfinetDCPDevice> devices;
    devices.reserve(devicesByID.size());
    for (const auto& [key, device] : devicesByID) {
        devices.push_back(device);
    }
    return devices;
}

// Keeps one record per device ID: the first sighting is inserted as it is, each later one is
// folded into the stored record, so a poorer frame does not simply replace a richer one.
void store(DeviceMap& devicesByID, const ProfinetDCPDevice& device) {
    auto key = device.id();
    const auto stored = devicesByID.find(key);
    if (stored == devicesByID.end()) {
        devicesByID.emplace(std::move(key), device);
    } else {
        stored->second = mergedObservation(stored->second, device);
    }
}

// Looks at the first four bytes of the DCP payload: a big-endian FrameID, then ServiceID and
// ServiceType. FE FF 05 01 is a response; any other combination counts only as a DCP frame.
bool isIdentifyResponse(std::span<const uint8_t> frame, std::size_t payloadOffset) {
    // Keeps the four reads below inside the frame; a shorter frame is no response.
    if (frame.size() < payloadOffset + 4) {
        return false;
    }
    const auto frameID = static_cast<uint16_t>((frame[payloadOffset] << 8) | frame[payloadOffset + 1]);
    return frameID == identifyResponseFrameID && frame[payloadOffset + 2] == identifyServiceID &&
           frame[payloadOffset + 3] == responseServiceType;
}

uint32_t randomTransactionID() {
    // One generator per thread, so scans running on different threads neither share state nor need
    // a lock. It is seeded once, at the thread's first call.
    static thread_local std::mt19937 generator(std::random_device{}());
    return std::uniform_int_distribution<uint32_t>(1, 0xFFFFFFFFU)(generator);
}

// The send callback holds a reference to the session, so the session must outlive the returned
// sender.
FrameSender sessionSender(const PacketSession& session) {
    return FrameSender{
        [&session](std::span<const uint8_t> frame) { return session.send(frame); },
        [] { std::this_thread::sleep_for(burstPause); }, &randomTransactionID};
}

// Borrows the session just as the sender does; it must stay alive as long as the reader is used.
FrameReader sessionReader(const PacketSession& session) {
    return [&session](double wait) { return session.readAvailable(wait); };
}

} // namespace

FrameCounts& FrameCounts::operator+=(const FrameCounts& other) {
    dcpFrames += other.dcpFrames;
    identifyResponses += other.identifyResponses;
    lldpFrames += other.lldpFrames;
    arpFrames += other.arpFrames;
    return *this;
}

std::optional<double> phaseWindow(std::optional<Clock::time_point> deadline, double preferred,
                                  double minimumRemaining, double fallback, Clock::time_point now) {
    if (!deadline) {
        return fallback;
    }
    const double remaining = std::chrono::duration<double>(*deadline - now).count();
    // A deadline already passed gives a negative remainder and ends here too. With a minimum of
    // 0.1 and a preference of 1.0, 0.05 s left gives no window, 0.3 s left gives 0.3, and 5 s left
    // gives 1.0.
    if (remaining < minimumRemaining) {
        return std::nullopt;
    }
    return std::min(remaining, preferred);
}

// Each window is a share of the timeout held within bounds. For t = 4 and a profile other than
// exhaustive: passive 0.8 is cut to 0.35, responses are 1.0, final is 1.4 and directed 0.6 is cut
// to 0.25, 3.0 s in all. For t = 0.5 the lower bounds apply (0.15, 0.25, 0.2, 0.1) and add up to
// 0.7 s, more than the timeout; phaseWindow then trims or skips the later windows.
ScanWindows preferredWindows(double t, ProfinetDCPScanProfile profile) {
    // Only the final window depends on the profile, here and in the fallback lengths.
    const double finalShare = profile == ProfinetDCPScanProfile::exhaustive ? 0.45 : 0.35;
    return ScanWindows{std::clamp(0.2 * t, 0.15, 0.35), std::clamp(0.25 * t, 0.25, 1.0),
                       std::max(finalShare * t, 0.2), std::clamp(0.15 * t, 0.1, 0.25)};
}

ScanWindows fallbackWindows(ProfinetDCPScanProfile profile) {
    return ScanWindows{2.0, 1.0, profile == ProfinetDCPScanProfile::exhaustive ? 8.0 : 4.0, 2.0};
}

// Counting and storing are independent: a frame can raise a counter without yielding a device.
// Frames without a readable envelope, or with another EtherType, are not counted but still reach
// the parsers.
void ingestFrame(std::span<const uint8_t> frame, const std::string& interfaceName,
                 DeviceMap& devicesByID, FrameCounts& counts) {
    if (const auto envelope = ProfinetDCPParser::ethernetEnvelope(frame)) {
        switch (envelope->etherType) {
        case etherTypeARP:
            ++counts.arpFrames;
            break;
        case etherTypeLLDP:
            ++counts.lldpFrames;
            break;
        case etherTypeDCP:
            ++counts.dcpFrames;
            // Responses are a subset of the DCP count, so both counters rise for the same frame.
            if (isIdentifyResponse(frame, envelope->payloadOffset)) {
                ++counts.identifyResponses;
            }
            break;
        default:
            break;
        }
    }
    // The parsers check the frame themselves, whatever the envelope said.
    if (auto device = ProfinetDCPParser::parseIdentifyResponseFrame(frame, interfaceName)) {
        store(devicesByID, *device);
    } else if (auto lldp = ProfinetDCPParser::parseLLDPFrame(frame, interfaceName)) {
        store(devicesByID, *lldp);
    } else {
        // Reached only when the frame is neither an Identify response nor LLDP. The ARP parser
        // returns a list, so one frame may store several devices or none.
        for (const auto& arp : ProfinetDCPParser::parseARPFrame(frame, interfaceName)) {
            store(devicesByID, arp);
        }
    }
}

// Delegates to the passive accumulator, so the one-shot scan and that accumulator follow one merge
// rule; a change there changes scan results as well.
ProfinetDCPDevice mergedObservation(const std::optional<ProfinetDCPDevice>& stored,
                                    const ProfinetDCPDevice& newRecord) {
    return ProfinetPassiveFrameAccumulator::accumulatedDevice(stored, newRecord);
}

// The map iterates in key order, so equal maps feed the hasher the same sequence. It visits the
// whole map, which makes it linear in the number of devices.
std::size_t deviceFingerprint(const DeviceMap& devicesByID) {
    Hasher hasher;
    hasher.combine(devicesByID.size());
    for (const auto& [key, device] : devicesByID) {
        hasher.combine(device.hashValue());
    }
    return hasher.finalize();
}

std::vector<std::string> identifyDestinations(const ProfinetDCPScanOptions& options) {
    if (options.targetMAC) {
        return {*options.targetMAC};
    }
    switch (options.destination) {
    case ProfinetDCPScanDestination::broadcast:
        return {identifyBroadcastMAC};
    case ProfinetDCPScanDestination::multicast:
        return {identifyMulticastMAC};
    case ProfinetDCPScanDestination::both:
        // `both` leaves the switch for the shared return below, which also gives the function a
        // result for every path.
        break;
    }
    return {identifyBroadcastMAC, identifyMulticastMAC};
}

tl::expected<int, Error> sendIdentifyBurst(const FrameSender& sender, const std::string& sourceMAC,
                                           const std::vector<std::string>& destinations,
                                           const std::vector<std::optional<uint16_t>>& tags) {
    int total = 0;
    for (const auto& destination : destinations) {
        // Counts per destination, so the pacing starts afresh with each one. With 70 tags and two
        // destinations, and no request refused, there are pauses after frames 32 and 64 of each
        // destination and the total is 140.
        std::size_t written = 0;
        for (const auto& tag : tags) {
            const auto frame =
                ProfinetDCPParser::identifyAllFrame(sourceMAC, destination, tag, sender.transactionID());
            if (!frame) {
                continue;
            }
            // Stops at the first failed write. Frames already sent stay sent, but their count is
            // not returned.
            if (auto sent = sender.send(*frame); !sent) {
                return tl::unexpected(std::move(sent.error()));
            }
            ++written;
            if (written % burstGroupSize == 0 && written < tags.size()) {
                sender.pause();
            }
        }
        total += static_cast<int>(written);
    }
    return total;
}

tl::expected<int, Error> sendARPProbes(const FrameSender& sender,
                                       const ProfinetDCPNetworkInterface& interface,
                                       const std::vector<uint16_t>& vlanIDs,
                                       const std::vector<ProfinetIPv4CIDR>& additionalARPSubnets,
                                       int64_t maximumAdditionalARPHosts) {
    // All probes are built before the first is written, so the list's size is known for the pacing
    // and equals the number written when the loop completes.
    const auto frames =
        arpProbeFrames(interface, vlanIDs, additionalARPSubnets, maximumAdditionalARPHosts);
    for (std::size_t index = 0; index < frames.size(); ++index) {
        if (auto sent = sender.send(frames[index]); !sent) {
            return tl::unexpected(std::move(sent.error()));
        }
        const std::size_t written = index + 1;
        // With 64 frames the only pause is after the 32nd; the last frame needs none, as nothing
        // follows it.
        if (written % burstGroupSize == 0 && written < frames.size()) {
            sender.pause();
        }
    }
    return static_cast<int>(frames.size());
}

tl::expected<int, Error> sendDirectedIdentify(const FrameSender& sender,
                                              const ProfinetDCPNetworkInterface& interface,
                                              const std::vector<ProfinetDCPDevice>& devices,
                                              const std::vector<uint16_t>& vlanIDs) {
    // No source address means nothing can be built; this counts as zero requests, not as a
    // failure.
    if (!interface.macAddress) {
        return 0;
    }
    // Used for devices whose VLAN is unknown: VLANs 10 and 20 give untagged, 10 and 20, three
    // requests per device.
    std::vector<std::optional<uint16_t>> generalTags{std::nullopt};
    generalTags.insert(generalTags.end(), vlanIDs.begin(), vlanIDs.end());

    int count = 0;
    std::set<std::string> usedKeys;
    for (const auto& device : devices) {
        // A device with a Siemens MAC that stayed silent to the broadcast may still answer a
        // request addressed to it (some stacks ignore Identify-All while they are busy).
        if (classification(device) != ProfinetDCPDeviceClassification::siemensMACVendor ||
            device.hasSource(ProfinetDCPDiscoverySource::dcpIdentify)) {
            continue;
        }
        // A known VLAN replaces the general list, so such a device gets a single request instead
        // of one per VLAN.
        const auto tags =
            device.vlanID ? std::vector<std::optional<uint16_t>>{device.vlanID} : generalTags;
        for (const auto& tag : tags) {
            const auto key =
                device.macAddress + "-" + (tag ? std::to_string(*tag) : std::string("untagged"));
            // The key is recorded before the frame is built, so a repeated device or VLAN ID costs
            // no second request, even if the first was refused. VLAN 0 gives "-0" and stays
            // distinct from "-untagged".
            if (!usedKeys.insert(key).second) {
                continue;
            }
            const auto frame = ProfinetDCPParser::identifyAllFrame(
                *interface.macAddress, device.macAddress, tag, sender.transactionID());
            if (!frame) {
                continue;
            }
            if (auto sent = sender.send(*frame); !sent) {
                return tl::unexpected(std::move(sent.error()));
            }
            ++count;
        }
    }
    return count;
}

tl::expected<PassiveObservation, Error>
passiveObservation(const FrameReader& read, const std::string& interfaceName, double duration) {
    const auto end = after(duration);
    PassiveObservation observation;
    std::set<uint16_t> vlanIDs;
    while (Clock::now() < end) {
        // Each read may wait for all the time left, but the loop goes on after an early return
        // until the window is over.
        auto frames = read(std::max(secondsUntil(end), 0.0));
        if (!frames) {
            return tl::unexpected(std::move(frames.error()));
        }
        // One stamp serves the whole batch: it is the time the read returned, not the arrival time
        // of each frame.
        const Date readAt = now();
        for (auto& frame : *frames) {
            // An 802.1Q tag puts 81 00 at bytes 12 and 13, after the two MAC addresses. The 18
            // bytes cover addresses (12), tag (4) and the inner EtherType (2).
            if (frame.size() >= 18 && frame[12] == 0x81 && frame[13] == 0x00) {
                // The low 12 bits hold the VLAN ID, the upper four priority and drop eligibility.
                // Bytes 60 0A give 0x600A, masked to 0x00A, VLAN 10.
                const auto vid = static_cast<uint16_t>(((frame[14] << 8) | frame[15]) & 0x0FFF);
                // ID 0 marks a frame that carries only a priority, so it names no VLAN to probe.
                if (vid != 0) {
                    vlanIDs.insert(vid);
                }
            }
            ingestFrame(frame, interfaceName, observation.devicesByID, observation.counts);
            // The move must come after ingestFrame, which reads the same bytes through a span.
            observation.capturedFrames.push_back({readAt, std::move(frame)});
        }
    }
    // The set has already removed duplicates and sorted the IDs, so the vector is distinct and
    // ascending.
    observation.vlanIDs.assign(vlanIDs.begin(), vlanIDs.end());
    return observation;
}

tl::expected<WindowResult, Error> collectResponses(const FrameReader& read,
                                                   const std::string& interfaceName,
                                                   DeviceMap devicesByID,
                                                   const ProgressHandler& progress,
                                                   double duration) {
    const auto end = after(duration);
    // Takes over the caller's map and starts its own counts and captures at zero; the caller adds
    // those to its totals.
    WindowResult result{std::move(devicesByID), {}, {}};
    while (Clock::now() < end) {
        auto frames = read(std::max(secondsUntil(end), 0.0));
        if (!frames) {
            return tl::unexpected(std::move(frames.error()));
        }
        // Nothing was read, so the map cannot have changed; this skips two fingerprint passes.
        if (frames->empty()) {
            continue;
        }
        const Date readAt = now();
        std::size_t countBefore = 0;
        std::size_t fingerprintBefore = 0;
        // The snapshot is needed only to decide whether to report, so without a handler no hashing
        // is done.
        if (progress) {
            countBefore = result.devicesByID.size();
            fingerprintBefore = deviceFingerprint(result.devicesByID);
        }
        for (auto& frame : *frames) {
            ingestFrame(frame, interfaceName, result.devicesByID, result.counts);
            result.capturedFrames.push_back({readAt, std::move(frame)});
        }
        // A new device shows in the size, which spares the second hash; an update to a known
        // device shows only in the fingerprint. Repeated answers that leave the records as they
        // were cause no call.
        if (progress && (result.devicesByID.size() != countBefore ||
                         deviceFingerprint(result.devicesByID) != fingerprintBefore)) {
            progress(devicesOf(result.devicesByID));
        }
    }
    return result;
}

std::string vlanDiagnostic(const std::string& interfaceName, const std::vector<uint16_t>& vlanIDs) {
    if (vlanIDs.empty()) {
        return interfaceName + ": no VLAN tags observed";
    }
    return interfaceName + ": observed VLAN " + joinedIDs(vlanIDs);
}

// Of the counters, the line gives Identify responses, LLDP and ARP; the total of DCP frames does
// not appear.
std::string trafficDiagnostic(const std::string& interfaceName, int identifySent, int arpSent,
                              const FrameCounts& counts, std::optional<double> seconds) {
    auto line = interfaceName + ": sent " + std::to_string(identifySent) +
                " DCP Identify frame(s) and " + std::to_string(arpSent) +
                " raw ARP probe(s); received " + std::to_string(counts.identifyResponses) +
                " DCP Identify response frame(s), " + std::to_string(counts.lldpFrames) +
                " LLDP frame(s), and " + std::to_string(counts.arpFrames) + " ARP frame(s)";
    // Rounded to whole seconds, so 2.6 prints as "3s". The scan passes its timeout here, not the
    // time it took, which has its own line.
    if (seconds) {
        return line + " in " + formatted("%.0f", *seconds) + "s";
    }
    return line + " during the full discovery run";
}

std::string completionDiagnostic(const std::string& interfaceName, double elapsedSeconds) {
    return interfaceName + ": scan cycle completed in " + formatted("%.2f", elapsedSeconds) + "s";
}

std::string arpNeighbourDiagnostic(const std::string& interfaceName, std::size_t neighbours) {
    return interfaceName + ": merged " + std::to_string(neighbours) +
           " confirmed Linux ARP neighbor(s).";
}

tl::expected<ScanResult, Error> scan(const ProfinetDCPNetworkInterface& interface,
                                     std::optional<double> timeout, const ProgressHandler& progress,
                                     ProfinetDCPScanProfile profile,
                                     const ProfinetDCPScanOptions& options) {
    // Checked before the session is opened, so an adapter that cannot be scanned costs no socket.
    if (!interface.macAddress) {
        return tl::unexpected(Error::interfaceUnavailable(interface.name));
    }
    auto session = PacketSession::open(interface.name);
    if (!session) {
        return tl::unexpected(std::move(session.error()));
    }
    // The callbacks refer to the local session. That holds because scanWith runs to its end on
    // this thread before the session is destroyed.
    return scanWith(interface, timeout, progress, profile, options, sessionSender(*session),
                    sessionReader(*session),
                    [](const std::string& adapterName) { return systemARPNeighbors(adapterName); });
}

tl::expected<ScanResult, Error> scanWith(const ProfinetDCPNetworkInterface& interface,
                                         std::optional<double> timeout,
                                         const ProgressHandler& progress,
                                         ProfinetDCPScanProfile profile,
                                         const ProfinetDCPScanOptions& options,
                                         const FrameSender& sender, const FrameReader& read,
                                         const NeighbourReader& arpNeighbours) {
    // The deadline and the reported time both run from here; in `scan` the session is already open
    // by then, so opening it is not counted.
    const auto start = Clock::now();
    const std::string& name = interface.name;
    std::optional<double> effectiveTimeout;
    std::optional<Clock::time_point> deadline;
    if (timeout) {
        // A timeout of 0.2 becomes 0.5, and the traffic line shows the raised value. The deadline
        // limits the listening windows only; bursts, sweep and table read run even when it has
        // passed.
        effectiveTimeout = std::max(*timeout, 0.5);
        deadline = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(*effectiveTimeout));
    }
    // Repeated for callers that come here without going through `scan`; the bursts below
    // dereference the address.
    if (!interface.macAddress) {
        return tl::unexpected(Error::interfaceUnavailable(name));
    }
    // Without a timeout the 0.5 is a mere placeholder: phaseWindow then returns the fallback
    // lengths and ignores these.
    const auto preferred = preferredWindows(effectiveTimeout.value_or(0.5), profile);
    const auto fallback = fallbackWindows(profile);
    // Takes a pointer to the member of ScanWindows, so one call picks the same phase from both
    // sets. The clock is read at each call, so time spent sending shortens the next window.
    const auto window = [&](double ScanWindows::*length) {
        return phaseWindow(deadline, preferred.*length, minimumWindow, fallback.*length);
    };

    // Listen first: the VLANs seen here are probed in the first burst and swept with ARP.
    PassiveObservation observation;
    if (const auto length = window(&ScanWindows::passive)) {
        auto observed = passiveObservation(read, name, *length);
        if (!observed) {
            return tl::unexpected(std::move(observed.error()));
        }
        observation = std::move(*observed);
    }
    // Only the map and the captures are moved out; the counts and VLAN IDs of `observation` are
    // still read below.
    DeviceMap devicesByID = std::move(observation.devicesByID);
    auto capturedFrames = std::move(observation.capturedFrames);
    FrameCounts received = observation.counts;
    if (progress && !devicesByID.empty()) {
        progress(devicesOf(devicesByID));
    }

    const auto observed = normalizedVLANIDs(observation.vlanIDs);
    const auto configured = normalizedVLANIDs(options.vlanIDs);
    auto combined = observed;
    combined.insert(combined.end(), configured.begin(), configured.end());
    // Normalized again after joining, because an ID may be both seen and configured. Seen {10, 20}
    // and configured {20, 30} are meant to give {10, 20, 30}.
    const auto all = normalizedVLANIDs(combined);
    const auto destinations = identifyDestinations(options);

    // Untagged, priority-tagged (VLAN 0: some devices answer only tagged frames), then every
    // VLAN seen.
    std::vector<std::optional<uint16_t>> firstTags{std::nullopt, uint16_t{0}};
    firstTags.insert(firstTags.end(), observed.begin(), observed.end());
    // With VLANs 10 and 20 seen, the tags are untagged, 0, 10 and 20: up to 8 frames for two
    // destinations.
    auto firstBurst = sendIdentifyBurst(sender, *interface.macAddress, destinations, firstTags);
    if (!firstBurst) {
        return tl::unexpected(std::move(firstBurst.error()));
    }
    int sent = *firstBurst;

    // Runs one response window and folds its map, captures and counts into the scan's own. The map
    // is moved into the call, so after a failure `devicesByID` no longer holds the devices and the
    // caller has to return, as each use below does.
    const auto collect = [&](double length) -> std::optional<Error> {
        auto collected = collectResponses(read, name, std::move(devicesByID), progress, length);
        if (!collected) {
            return std::move(collected.error());
        }
        devicesByID = std::move(collected->devicesByID);
        // Appending window after window keeps the captures in reading order.
        capturedFrames.insert(capturedFrames.end(),
                              std::make_move_iterator(collected->capturedFrames.begin()),
                              std::make_move_iterator(collected->capturedFrames.end()));
        received += collected->counts;
        return std::nullopt;
    };

    if (const auto length = window(&ScanWindows::responses)) {
        if (auto failure = collect(*length)) {
            return tl::unexpected(std::move(*failure));
        }
    }

    int arpSent = 0;
    if (options.includeARPSweep) {
        // Takes the first entries of the seen list, up to the limit; the minimum keeps the end
        // iterator within a shorter list. VLANs that were only configured are not swept.
        const std::vector<uint16_t> sweptVLANs(
            observed.begin(),
            observed.begin() + static_cast<std::ptrdiff_t>(std::min(observed.size(), maximumSweepVLANs)));
        auto swept = sendARPProbes(sender, interface, sweptVLANs, options.additionalARPSubnets,
                                   options.maximumAdditionalARPHosts);
        if (!swept) {
            return tl::unexpected(std::move(swept.error()));
        }
        arpSent = *swept;
    }

    // Configured VLANs that stayed silent while listening get an Identify of their own.
    std::vector<std::optional<uint16_t>> secondTags;
    for (const auto id : all) {
        // The binary search relies on `observed` being in ascending order. With {10, 20} seen and
        // {10, 20, 30} in all, only 30 is left for the second burst.
        if (!std::binary_search(observed.begin(), observed.end(), id)) {
            secondTags.emplace_back(id);
        }
    }
    if (!secondTags.empty()) {
        auto secondBurst =
            sendIdentifyBurst(sender, *interface.macAddress, destinations, secondTags);
        if (!secondBurst) {
            return tl::unexpected(std::move(secondBurst.error()));
        }
        sent += *secondBurst;
    }

    if (const auto length = window(&ScanWindows::final)) {
        if (auto failure = collect(*length)) {
            return tl::unexpected(std::move(*failure));
        }
    }

    std::size_t neighbourCount = 0;
    // The option governs both the probes and the table read. Reading here, before the directed
    // step, lets a device known only from the table become a candidate for a directed Identify.
    if (options.includeARPSweep) {
        const auto neighbours = arpNeighbours(name);
        neighbourCount = neighbours.size();
        for (const auto& neighbour : neighbours) {
            store(devicesByID, neighbour);
        }
        // Reports whenever the table had entries, even if merging them changed no record.
        if (progress && !neighbours.empty()) {
            progress(devicesOf(devicesByID));
        }
    }

    // Gets the seen and the configured VLANs, since a device without a known VLAN may be on
    // either.
    auto directed = sendDirectedIdentify(sender, interface, devicesOf(devicesByID), all);
    if (!directed) {
        return tl::unexpected(std::move(directed.error()));
    }
    sent += *directed;
    // Without a directed request there is no further answer to wait for, so the scan ends sooner.
    if (*directed > 0) {
        if (const auto length = window(&ScanWindows::directed)) {
            if (auto failure = collect(*length)) {
                return tl::unexpected(std::move(*failure));
            }
        }
    }

    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    ScanResult result;
    result.devices = devicesOf(devicesByID);
    // The map orders by key, so the list is put into device order before it is returned.
    sortDevices(result.devices);
    result.diagnostics = {vlanDiagnostic(name, observed),
                          trafficDiagnostic(name, sent, arpSent, received, effectiveTimeout),
                          completionDiagnostic(name, elapsed)};
    // The count is of the entries the table gave, including those for devices already found on the
    // wire.
    if (options.includeARPSweep) {
        result.diagnostics.push_back(arpNeighbourDiagnostic(name, neighbourCount));
    }
    result.capturedFrames = std::move(capturedFrames);
    return result;
}

tl::expected<ScanResult, Error> sniff(const ProfinetDCPNetworkInterface& interface,
                                      double duration) {
    // Taken before the session is opened, so unlike in a scan the reported time includes opening
    // it.
    const auto start = Clock::now();
    const std::string& name = interface.name;
    auto session = PacketSession::open(name);
    if (!session) {
        return tl::unexpected(std::move(session.error()));
    }
    // The temporary reader borrows the local session, which lives until the function returns. The
    // lower limit of 0.1 s gives a zero or negative duration a real window.
    auto observation = passiveObservation(sessionReader(*session), name, std::max(duration, 0.1));
    if (!observation) {
        return tl::unexpected(std::move(observation.error()));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    ScanResult result;
    result.devices = devicesOf(observation->devicesByID);
    sortDevices(result.devices);
    // Every tag seen, 4095 included: a listen reports what is on the wire.
    result.diagnostics = {vlanDiagnostic(name, observation->vlanIDs),
                          trafficDiagnostic(name, 0, 0, observation->counts, duration),
                          completionDiagnostic(name, elapsed)};
    result.capturedFrames = std::move(observation->capturedFrames);
    return result;
}

} // namespace profinet::ProfinetDCPBPFScanner
