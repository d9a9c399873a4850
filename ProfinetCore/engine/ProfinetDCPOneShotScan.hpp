#pragma once

// The one-shot scan of one adapter: listen, DCP Identify on the untagged network and on every
// VLAN seen, an ARP sweep of the local subnets, Identify on the configured VLANs, listen again,
// the local ARP table, and a directed Identify to Siemens devices that did not answer DCP.
// Everything runs on the calling thread, which it blocks for the whole scan (a few seconds);
// nothing is shared with other scans, so two scans of different adapters may run at once.

#include "engine/ProfinetDCPScanOptions.hpp"
#include "engine/ProfinetFrameIO.hpp"
#include "model/ProfinetCapturedFrame.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPDiscoveryError.hpp"
#include "model/ProfinetDCPNetworkInterface.hpp"

#include <tl/expected.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace profinet::ProfinetDCPBPFScanner {

/// Devices by their key (adapter name, "-", MAC).
using DeviceMap = std::map<std::string, ProfinetDCPDevice>;

/// Receives all devices known so far (in no particular order), on the scanning thread.
using ProgressHandler = std::function<void(const std::vector<ProfinetDCPDevice>&)>;

/// Received frames by kind.
struct FrameCounts {
    int64_t dcpFrames = 0;
    int64_t identifyResponses = 0;
    int64_t lldpFrames = 0;
    int64_t arpFrames = 0;

    bool operator==(const FrameCounts&) const = default;
    FrameCounts& operator+=(const FrameCounts& other);
};

/// What a passive listening window saw.
struct PassiveObservation {
    /// Non-zero VLAN IDs of tagged frames (4095 included), distinct, ascending.
    std::vector<uint16_t> vlanIDs;
    DeviceMap devicesByID;
    FrameCounts counts;
    std::vector<ProfinetCapturedFrame> capturedFrames;
};

/// What a response window collected: the device map it was given, grown.
struct WindowResult {
    DeviceMap devicesByID;
    FrameCounts counts;
    std::vector<ProfinetCapturedFrame> capturedFrames;
};

/// The outcome of a scan or a listen.
struct ScanResult {
    /// In device order.
    std::vector<ProfinetDCPDevice> devices;
    std::vector<std::string> diagnostics;
    /// In reading order, each stamped with the time it was read.
    std::vector<ProfinetCapturedFrame> capturedFrames;
};

using Clock = std::chrono::steady_clock;

/// The length of the next listening window: `fallback` without a deadline, nothing when less
/// than `minimumRemaining` seconds are left, else the smaller of what is left and `preferred`.
std::optional<double> phaseWindow(std::optional<Clock::time_point> deadline, double preferred,
                                  double minimumRemaining, double fallback,
                                  Clock::time_point now = Clock::now());

/// The four listening windows of a scan, in seconds.
struct ScanWindows {
    double passive = 0;
    double responses = 0;
    double final = 0;
    double directed = 0;
    bool operator==(const ScanWindows&) const = default;
};

/// The preferred window lengths for the effective timeout `t` (at least 0.5 s).
ScanWindows preferredWindows(double t, ProfinetDCPScanProfile profile);
/// The window lengths of a scan without a timeout.
ScanWindows fallbackWindows(ProfinetDCPScanProfile profile);

/// Counts the frame by kind and stores the devices it describes (DCP Identify response, else
/// LLDP, else ARP) under their keys, merged with what is stored.
void ingestFrame(std::span<const uint8_t> frame, const std::string& interfaceName,
                 DeviceMap& devicesByID, FrameCounts& counts);

/// The stored record with the new record's values where it has them; the product fields stay
/// as first stored and the discovery sources are united.
ProfinetDCPDevice mergedObservation(const std::optional<ProfinetDCPDevice>& stored,
                                    const ProfinetDCPDevice& newRecord);

/// A hash over every record of the map; equal maps give equal fingerprints within a process.
std::size_t deviceFingerprint(const DeviceMap& devicesByID);

/// How a scan writes frames; tests put in fakes.
struct FrameSender {
    /// Writes one frame; `sendFailed` when the write fails or is short.
    std::function<tl::expected<void, ProfinetDCPDiscoveryError>(std::span<const uint8_t>)> send;
    /// The pause between groups of 32 frames of a burst.
    std::function<void()> pause;
    /// A transaction ID, uniform over 1 to 4294967295.
    std::function<uint32_t()> transactionID;
};

/// Frames a burst sends before it pauses: switches and small device stacks drop frames of
/// longer bursts.
inline constexpr int burstGroupSize = 32;
inline constexpr std::chrono::milliseconds burstPause{10};

inline const std::string identifyBroadcastMAC = "ff:ff:ff:ff:ff:ff";
/// IEC 61158-6-10: the multicast address of DCP Identify requests.
inline const std::string identifyMulticastMAC = "01:0e:cf:00:00:00";

/// The Identify destinations of the options: the target MAC alone when present, else by
/// destination (both: broadcast, then multicast).
std::vector<std::string> identifyDestinations(const ProfinetDCPScanOptions& options);

/// One Identify-All per destination and tag (absent: untagged), pausing after every 32nd frame
/// of a destination unless it was its last. Requests the builder refuses are skipped; the count
/// holds the frames written.
tl::expected<int, ProfinetDCPDiscoveryError>
sendIdentifyBurst(const FrameSender& sender, const std::string& sourceMAC,
                  const std::vector<std::string>& destinations,
                  const std::vector<std::optional<uint16_t>>& tags);

/// The ARP sweep's frames, paced like a burst; the number written.
tl::expected<int, ProfinetDCPDiscoveryError>
sendARPProbes(const FrameSender& sender, const ProfinetDCPNetworkInterface& interface,
              const std::vector<uint16_t>& vlanIDs,
              const std::vector<ProfinetIPv4CIDR>& additionalARPSubnets,
              int64_t maximumAdditionalARPHosts);

/// An Identify-All to each device with a Siemens MAC that did not answer DCP: on its own VLAN
/// when it has one, else untagged and on each of `vlanIDs`; each MAC and tag once. Unpaced.
tl::expected<int, ProfinetDCPDiscoveryError>
sendDirectedIdentify(const FrameSender& sender, const ProfinetDCPNetworkInterface& interface,
                     const std::vector<ProfinetDCPDevice>& devices,
                     const std::vector<uint16_t>& vlanIDs);

/// Waits at most the given seconds for frames and returns those queued by then (a
/// `PacketSession::readAvailable`); tests put in fakes.
using FrameReader =
    std::function<tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError>(double)>;

/// Listens for `duration` seconds: every frame captured, VLAN tags noted, devices stored.
tl::expected<PassiveObservation, ProfinetDCPDiscoveryError>
passiveObservation(const FrameReader& read, const std::string& interfaceName, double duration);

/// Listens for `duration` seconds, growing the given map; calls `progress` with all devices
/// after each read that changed the map.
tl::expected<WindowResult, ProfinetDCPDiscoveryError>
collectResponses(const FrameReader& read, const std::string& interfaceName, DeviceMap devicesByID,
                 const ProgressHandler& progress, double duration);

/// "en5: observed VLAN 10, 20" or "en5: no VLAN tags observed".
std::string vlanDiagnostic(const std::string& interfaceName, const std::vector<uint16_t>& vlanIDs);
/// The line with the frames sent and received; `seconds` absent for a scan without a timeout.
std::string trafficDiagnostic(const std::string& interfaceName, int identifySent, int arpSent,
                              const FrameCounts& counts, std::optional<double> seconds);
std::string completionDiagnostic(const std::string& interfaceName, double elapsedSeconds);
std::string arpNeighbourDiagnostic(const std::string& interfaceName, std::size_t neighbours);

/// Scans the adapter on a session of its own; fails with `interfaceUnavailable` without a MAC
/// address, with the session's error when it cannot be opened, with `receiveFailed` or
/// `sendFailed` when a read or write fails (what was found so far is lost).
tl::expected<ScanResult, ProfinetDCPDiscoveryError>
scan(const ProfinetDCPNetworkInterface& interface, std::optional<double> timeout,
     const ProgressHandler& progress, ProfinetDCPScanProfile profile,
     const ProfinetDCPScanOptions& options);

/// The neighbours the host's ARP table holds on an adapter; tests put in fakes.
using NeighbourReader = std::function<std::vector<ProfinetDCPDevice>(const std::string&)>;

/// `scan` over the given frame I/O and ARP table, in this order: listen, first Identify burst
/// (untagged, priority-tagged, each VLAN seen), responses, ARP sweep (on at most 8 of the VLANs
/// seen; only when the options ask for it), second Identify burst (configured VLANs not seen),
/// responses, the ARP table, directed Identify and its responses.
tl::expected<ScanResult, ProfinetDCPDiscoveryError>
scanWith(const ProfinetDCPNetworkInterface& interface, std::optional<double> timeout,
         const ProgressHandler& progress, ProfinetDCPScanProfile profile,
         const ProfinetDCPScanOptions& options, const FrameSender& sender, const FrameReader& read,
         const NeighbourReader& arpNeighbours);

/// Only listens, for max(duration, 0.1) seconds; sends nothing.
tl::expected<ScanResult, ProfinetDCPDiscoveryError>
sniff(const ProfinetDCPNetworkInterface& interface, double duration);

} // namespace profinet::ProfinetDCPBPFScanner
