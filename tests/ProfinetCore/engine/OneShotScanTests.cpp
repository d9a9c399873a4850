// The pure parts of the one-shot scan: window lengths, burst pacing and destinations, the
// directed Identify's candidates, frame ingestion, progress reports and the diagnostic lines.

#include "engine/ProfinetARPSweep.hpp"
#include "engine/ProfinetDCPOneShotScan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace profinet::ProfinetDCPBPFScanner {
namespace {

using namespace std::chrono_literals;

// Checks the scan's building blocks one by one, then whole scans through scanWith, without
// touching a network. RecordingSender takes the place of the outgoing side and keeps frames and
// pauses in call order, while FrameReader lambdas supply the incoming frames. ScanRun joins the
// two, and its recorded frames are turned back into readable lines so that the order of bursts and
// sweep can be compared. Readers with nothing left to show sleep briefly, because a window may
// read many times before its time is up.
struct RecordingSender {
    std::vector<std::string> events; // "frame" or "pause"
    std::vector<std::vector<uint8_t>> frames;
    // The returned callables capture this, so the recorder must stay in place and outlive every
    // sender made from it. Senders from one recorder add to the same lists.
    FrameSender sender() {
        return FrameSender{[this](std::span<const uint8_t> frame)
                               -> tl::expected<void, ProfinetDCPDiscoveryError> {
                               events.push_back("frame");
                               // Copies the bytes, since the span only views memory that belongs
                               // to the caller.
                               frames.emplace_back(frame.begin(), frame.end());
                               return {};
                           },
                           [this] { events.push_back("pause"); }, [] { return 0x01020304U; }};
    }
    std::size_t pauses() const {
        return std::size_t(std::count(events.begin(), events.end(), "pause"));
    }
};

ProfinetDCPScanOptions options(ProfinetDCPScanDestination destination,
                               std::optional<std::string> targetMAC = std::nullopt) {
    // The first flag after 1024 switches the ARP sweep on; the sequence tests at the end pass it
    // both ways.
    return ProfinetDCPScanOptions(destination, std::move(targetMAC), {}, {}, 1024, true, false);
}

TEST(OneShotScan, PhaseWindowFallsBackCutsAndSkips) {
    const auto now = Clock::now();
    // Without a deadline there is nothing to cut, so the fallback of 2.0 s applies.
    EXPECT_EQ(phaseWindow(std::nullopt, 0.35, 0.1, 2.0, now), 2.0);
    // One second is left, more than the preferred 0.35 s, so the window gets its full length.
    EXPECT_DOUBLE_EQ(*phaseWindow(now + 1s, 0.35, 0.1, 2.0, now), 0.35);
    // Only 0.2 s is left: less than the preferred length but above the 0.1 s minimum, so the
    // window is cut to the remaining time. The tolerance absorbs the conversion from clock ticks.
    EXPECT_NEAR(*phaseWindow(now + 200ms, 0.35, 0.1, 2.0, now), 0.2, 1e-9);
    // With 0.05 s left the minimum cannot be met, and the phase is skipped instead of run too
    // short.
    EXPECT_EQ(phaseWindow(now + 50ms, 0.35, 0.1, 2.0, now), std::nullopt);
}

TEST(OneShotScan, WindowLengthsFollowTheTimeoutAndProfile) {
    struct Case {
        double t;
        ProfinetDCPScanProfile profile;
        ScanWindows expected;
    };
    // The third length follows the timeout and the profile: 0.45 of it for exhaustive (0.225, 0.45
    // and 4.5 s) and 0.35 for monitor (0.35 and 3.5 s). The other three are the same for both
    // profiles and grow more slowly than the timeout; from 1 s to 10 s the first only goes from
    // 0.2 to 0.35 s.
    const Case cases[] = {
        {1.0, ProfinetDCPScanProfile::exhaustive, {0.2, 0.25, 0.45, 0.15}},
        {1.0, ProfinetDCPScanProfile::monitor, {0.2, 0.25, 0.35, 0.15}},
        {10.0, ProfinetDCPScanProfile::exhaustive, {0.35, 1.0, 4.5, 0.25}},
        {10.0, ProfinetDCPScanProfile::monitor, {0.35, 1.0, 3.5, 0.25}},
        {0.5, ProfinetDCPScanProfile::exhaustive, {0.15, 0.25, 0.225, 0.1}},
    };
    for (const auto& c : cases) {
        const auto windows = preferredWindows(c.t, c.profile);
        EXPECT_NEAR(windows.passive, c.expected.passive, 1e-9) << c.t;
        EXPECT_NEAR(windows.responses, c.expected.responses, 1e-9) << c.t;
        EXPECT_NEAR(windows.final, c.expected.final, 1e-9) << c.t;
        EXPECT_NEAR(windows.directed, c.expected.directed, 1e-9) << c.t;
    }
    // Without a timeout the lengths are fixed, and again only the third depends on the profile: 8
    // s against 4 s.
    EXPECT_EQ(fallbackWindows(ProfinetDCPScanProfile::exhaustive), (ScanWindows{2, 1, 8, 2}));
    EXPECT_EQ(fallbackWindows(ProfinetDCPScanProfile::monitor), (ScanWindows{2, 1, 4, 2}));
}

TEST(OneShotScan, DestinationsFollowTheOptionsAndTargetMACWins) {
    // The order matters as well: broadcast goes out before multicast.
    EXPECT_EQ(identifyDestinations(options(ProfinetDCPScanDestination::both)),
              (std::vector<std::string>{"ff:ff:ff:ff:ff:ff", "01:0e:cf:00:00:00"}));
    EXPECT_EQ(identifyDestinations(options(ProfinetDCPScanDestination::multicast)),
              (std::vector<std::string>{"01:0e:cf:00:00:00"}));
    // A target MAC replaces both group addresses instead of being added to them.
    EXPECT_EQ(identifyDestinations(options(ProfinetDCPScanDestination::both, "28:63:36:a1:b2:c0")),
              (std::vector<std::string>{"28:63:36:a1:b2:c0"}));
}

TEST(OneShotScan, BurstPausesAfterEvery32ndFrameOfADestinationButNotAfterItsLast) {
    struct Case {
        std::size_t tags;
        std::size_t destinations;
        std::size_t pauses;
    };
    // Traced per destination: 40 tags pause once after frame 32, 65 pause after 32 and 64, but 64
    // pause only after 32 because frame 64 is the last. 32 tags therefore need no pause. Two
    // destinations with 40 tags pause once each, giving 2.
    const Case cases[] = {{40, 1, 1}, {32, 1, 0}, {65, 1, 2}, {64, 1, 1}, {40, 2, 2}, {2, 2, 0}};
    const std::vector<std::string> allDestinations{"ff:ff:ff:ff:ff:ff", "01:0e:cf:00:00:00"};
    for (const auto& c : cases) {
        RecordingSender recording;
        std::vector<std::optional<uint16_t>> tags;
        for (std::size_t index = 0; index < c.tags; ++index) {
            tags.emplace_back(static_cast<uint16_t>(index + 1));
        }
        // Takes the first entries of the list, so a case may ask for two destinations at most.
        const std::vector<std::string> destinations(
            allDestinations.begin(),
            allDestinations.begin() + static_cast<std::ptrdiff_t>(c.destinations));
        const auto sent =
            sendIdentifyBurst(recording.sender(), "02:00:00:5a:00:01", destinations, tags);
        ASSERT_TRUE(sent);
        EXPECT_EQ(std::size_t(*sent), c.tags * c.destinations);
        EXPECT_EQ(recording.pauses(), c.pauses) << c.tags << " tags";
        // A trailing pause would only use up scan time, as no frame follows it.
        EXPECT_NE(recording.events.back(), "pause");
    }
}

TEST(OneShotScan, BurstSkipsRequestsTheBuilderRefusesAndStopsAtAFailedWrite) {
    RecordingSender recording;
    // No tag and tag 0 are different requests: the first frame carries no VLAN header, the second
    // one with VLAN 0.
    const std::vector<std::optional<uint16_t>> tags{std::nullopt, uint16_t{0}};
    const auto sent = sendIdentifyBurst(recording.sender(), "02:00:00:5a:00:01",
                                        {"not a mac", "ff:ff:ff:ff:ff:ff"}, tags);
    // The unusable destination yields no frames and no error; the valid one gets both tags, hence
    // 2.
    EXPECT_EQ(sent, 2);

    auto failing = recording.sender();
    // Replaces only the write. The burst must then return the write error itself, not a count of
    // the frames sent so far.
    failing.send = [](std::span<const uint8_t>) -> tl::expected<void, ProfinetDCPDiscoveryError> {
        return tl::unexpected(ProfinetDCPDiscoveryError::sendFailed("Network is down"));
    };
    EXPECT_EQ(sendIdentifyBurst(failing, "02:00:00:5a:00:01", {"ff:ff:ff:ff:ff:ff"}, tags),
              tl::make_unexpected(ProfinetDCPDiscoveryError::sendFailed("Network is down")));
}

// Builds a device known from ARP alone, the state in which the directed Identify may consider it.
// Tests add further sources or fields to rule it out.
ProfinetDCPDevice arpSighting(std::string mac, std::optional<uint16_t> vlanID = std::nullopt) {
    ProfinetDCPDevice device;
    device.macAddress = std::move(mac);
    device.interfaceName = "eth1";
    device.ipAddress = "192.168.0.20";
    device.vlanID = vlanID;
    device.discoverySources = {ProfinetDCPDiscoverySource::arp};
    return device;
}

TEST(OneShotScan, DirectedIdentifyGoesOnlyToSilentSiemensMACs) {
    ProfinetDCPNetworkInterface adapter;
    adapter.name = "eth1";
    adapter.macAddress = "02:00:00:5a:00:01";

    auto answeredDCP = arpSighting("28:63:36:00:00:02");
    // Having answered DCP once, this device is no longer silent and needs no directed request.
    answeredDCP.discoverySources.insert(ProfinetDCPDiscoverySource::dcpIdentify);
    auto reportsSiemensVendor = arpSighting("28:63:36:00:00:03");
    // A known vendor ID excludes the device too, although its MAC has the same prefix as the ones
    // that are asked.
    reportsSiemensVendor.vendorID = 0x002A;
    const std::vector<ProfinetDCPDevice> devices{
        arpSighting("28:63:36:00:00:01"),     // untagged + VLAN 10 + VLAN 20
        arpSighting("28:63:36:00:00:01"),     // same MAC again: nothing new
        arpSighting("28:63:36:00:00:04", 20), // its own VLAN only
        answeredDCP,
        reportsSiemensVendor,
        arpSighting("02:00:00:00:00:05"), // not a Siemens OUI
    };
    RecordingSender recording;
    // The first MAC gets three frames (untagged, 10, 20), its duplicate none, and the device with
    // VLAN 20 one frame, which makes 4. The last three entries add nothing.
    EXPECT_EQ(sendDirectedIdentify(recording.sender(), adapter, devices, {10, 20}), 4);
    EXPECT_EQ(recording.pauses(), 0U);
    ASSERT_EQ(recording.frames.size(), 4U);
    // Destination of the last frame: the device with its own VLAN, tag 20.
    const auto& last = recording.frames.back();
    EXPECT_EQ(std::vector<uint8_t>(last.begin(), last.begin() + 6),
              (std::vector<uint8_t>{0x28, 0x63, 0x36, 0x00, 0x00, 0x04}));
    // In a tagged frame the tag starts at byte 12, right after the two MACs, and byte 15 holds the
    // low eight bits of the VLAN.
    EXPECT_EQ(last[12], 0x81);
    EXPECT_EQ(last[15], 20);

    // Without an adapter MAC there is no source address to send from; the result is a count of 0,
    // not an error.
    adapter.macAddress.reset();
    EXPECT_EQ(sendDirectedIdentify(recording.sender(), adapter, devices, {10}), 0);
}

TEST(OneShotScan, IngestCountsByKindAndMergesSightings) {
    // An ARP request from 28:63:36:00:00:07 (192.168.0.7) asking for 192.168.0.1.
    const auto request =
        arpRequestFrame({0x28, 0x63, 0x36, 0x00, 0x00, 0x07}, 0xC0A80007, 0xC0A80001, std::nullopt);
    DeviceMap devices;
    FrameCounts counts;
    ingestFrame(request, "eth1", devices, counts);
    ingestFrame(request, "eth1", devices, counts);
    // Each frame is counted, repeated or not, while the map keeps one entry for the sender. The
    // last of the four counters is the one for ARP.
    EXPECT_EQ(counts, (FrameCounts{0, 0, 0, 2}));
    ASSERT_EQ(devices.size(), 1U);
    // The key joins adapter name and MAC, so one MAC seen on two adapters gives two entries.
    EXPECT_EQ(devices.begin()->first, "eth1-28:63:36:00:00:07");
    EXPECT_EQ(devices.begin()->second.ipAddress, "192.168.0.7");
}

TEST(OneShotScan, ObservationMergeKeepsFirstProductDataAndUnitesSources) {
    auto lldp = arpSighting("28:63:36:00:00:01");
    lldp.discoverySources = {ProfinetDCPDiscoverySource::lldp};
    lldp.orderNumber = "6ES7 516-3AN01-0AB0";
    auto dcp = arpSighting("28:63:36:00:00:01");
    dcp.discoverySources = {ProfinetDCPDiscoverySource::dcpIdentify};
    dcp.ipAddress = "192.168.0.30";
    dcp.orderNumber = "other";
    // The argument order decides: the order number stays that of the first observation, while the
    // address comes from the second, later one.
    const auto merged = mergedObservation(lldp, dcp);
    EXPECT_EQ(merged.orderNumber, "6ES7 516-3AN01-0AB0");
    EXPECT_EQ(merged.ipAddress, "192.168.0.30");
    EXPECT_EQ(merged.discoverySources.size(), 2U);

    dcp.orderNumber.reset();
    // With the arguments swapped and no order number in the first, the result stays empty: the
    // second one's value is not used to fill the gap.
    EXPECT_EQ(mergedObservation(dcp, lldp).orderNumber, std::nullopt);
}

TEST(OneShotScan, ResponseWindowReportsProgressOnlyWhenTheMapChanges) {
    const auto request =
        arpRequestFrame({0x28, 0x63, 0x36, 0x00, 0x00, 0x07}, 0xC0A80007, 0xC0A80001, std::nullopt);
    // The same frame arrives in two separate reads, followed by an empty read, so the second one
    // brings traffic but no news.
    std::deque<std::vector<Frame>> reads{{request}, {request}, {}};
    const FrameReader read =
        [&](double) -> tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError> {
        if (reads.empty()) {
            // After the script runs out, the pause keeps the window from spinning until its 0.05 s
            // are over.
            std::this_thread::sleep_for(5ms);
            return std::vector<Frame>{};
        }
        auto frames = std::move(reads.front());
        reads.pop_front();
        return frames;
    };
    int reports = 0;
    const auto result = collectResponses(
        read, "eth1", {},
        [&](const auto& devices) {
            ++reports;
            EXPECT_EQ(devices.size(), 1U);
        },
        0.05);
    ASSERT_TRUE(result);
    // Only the first frame changes the map and triggers a report. The repeated one is still kept
    // among the captured frames and counted, so those two numbers are 2.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(result->capturedFrames.size(), 2U);
    EXPECT_EQ(result->counts.arpFrames, 2);
}

TEST(OneShotScan, WindowFailsWithTheReadError) {
    // The very first read fails, and the window must return that error instead of an empty
    // observation.
    const FrameReader read =
        [](double) -> tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError> {
        return tl::unexpected(ProfinetDCPDiscoveryError::receiveFailed("No such device"));
    };
    EXPECT_EQ(passiveObservation(read, "eth1", 0.05).error(),
              ProfinetDCPDiscoveryError::receiveFailed("No such device"));
}

TEST(OneShotScan, DiagnosticLinesReadAsDocumented) {
    EXPECT_EQ(vlanDiagnostic("en5", {}), "en5: no VLAN tags observed");
    EXPECT_EQ(vlanDiagnostic("en5", {10, 4095}), "en5: observed VLAN 10, 4095");
    // A whole number of seconds is printed without decimals, so 3.0 reads as 3s.
    EXPECT_EQ(trafficDiagnostic("en5", 4, 253, {2, 2, 5, 31}, 3.0),
              "en5: sent 4 DCP Identify frame(s) and 253 raw ARP probe(s); received 2 DCP "
              "Identify response frame(s), 5 LLDP frame(s), and 31 ARP frame(s) in 3s");
    // A missing duration selects the closing words about the full run; the zero duration checked
    // below is a real value and prints as 0s.
    EXPECT_EQ(trafficDiagnostic("en5", 0, 0, {}, std::nullopt),
              "en5: sent 0 DCP Identify frame(s) and 0 raw ARP probe(s); received 0 DCP "
              "Identify response frame(s), 0 LLDP frame(s), and 0 ARP frame(s) during the full "
              "discovery run");
    EXPECT_TRUE(trafficDiagnostic("en5", 0, 0, {}, 0.0).ends_with("ARP frame(s) in 0s"));
    // The cycle time is rounded to two decimals, here from 1.234 to 1.23.
    EXPECT_EQ(completionDiagnostic("en5", 1.234), "en5: scan cycle completed in 1.23s");
    EXPECT_EQ(arpNeighbourDiagnostic("en5", 2), "en5: merged 2 confirmed Linux ARP neighbor(s).");
}

TEST(OneShotScan, ScanOfAnAdapterWithoutMACFailsBeforeOpeningASession) {
    ProfinetDCPNetworkInterface adapter;
    adapter.name = "eth-none";
    EXPECT_EQ(scan(adapter, 1.0, {}, ProfinetDCPScanProfile::monitor,
                   options(ProfinetDCPScanDestination::both))
                  .error(),
              ProfinetDCPDiscoveryError::interfaceUnavailable("eth-none"));
}

} // namespace
} // namespace profinet::ProfinetDCPBPFScanner

namespace profinet::ProfinetDCPBPFScanner {
namespace {

/// The 802.1Q VLAN of a sent frame; nothing for an untagged one.
std::optional<uint16_t> vlanOf(const std::vector<uint8_t>& frame) {
    // Bytes 12 to 15 are read below, so a shorter frame counts as untagged.
    if (frame.size() >= 16 && frame[12] == 0x81 && frame[13] == 0x00) {
        // The mask drops the priority bits in the upper half of byte 14 and leaves the 12-bit VLAN
        // number. Bytes 0x00 and 0x0b give 11; a priority tag gives 0, which differs from no
        // value.
        return static_cast<uint16_t>((frame[14] & 0x0f) << 8 | frame[15]);
    }
    return std::nullopt;
}

uint16_t etherTypeOf(const std::vector<uint8_t>& frame) {
    // A tag moves the EtherType four bytes back, from offset 12 to 16. The caller must pass a
    // frame long enough to hold both bytes at that offset.
    const std::size_t offset = vlanOf(frame) || (frame[12] == 0x81 && frame[13] == 0x00) ? 16 : 12;
    return static_cast<uint16_t>(frame[offset] << 8 | frame[offset + 1]);
}

/// An LLDP frame tagged with `vlan`, as a device on that VLAN sends it while the scan listens.
std::vector<uint8_t> taggedLLDP(uint16_t vlan) {
    // The VLAN also fills the last byte of the source MAC, so VLANs 11 to 20 look like ten
    // different devices.
    std::vector<uint8_t> frame{0x01,
                               0x80,
                               0xc2,
                               0x00,
                               0x00,
                               0x0e,
                               0x02,
                               0x00,
                               0x00,
                               0x00,
                               0x10,
                               static_cast<uint8_t>(vlan),
                               0x81,
                               0x00,
                               static_cast<uint8_t>(vlan >> 8),
                               static_cast<uint8_t>(vlan),
                               0x88,
                               0xcc,
                               0x02,
                               0x05,
                               0x07,
                               'p',
                               'l',
                               'c',
                               '1',
                               0x00,
                               0x00};
    // Pads with zeros to 60 bytes, the smallest Ethernet frame without its checksum.
    frame.resize(60);
    return frame;
}

/// Runs a whole scan over a recording sender and a reader that shows frames of ten VLANs
/// (11 to 20) in its first read and nothing after.
struct ScanRun {
    // Filled during run and read afterwards through sequence. Nothing clears it, so each test uses
    // a fresh ScanRun.
    RecordingSender recording;
    int neighbourReads = 0;

    tl::expected<ScanResult, ProfinetDCPDiscoveryError> run(const ProfinetDCPScanOptions& options) {
        ProfinetDCPNetworkInterface adapter;
        adapter.name = "en7";
        adapter.macAddress = "02:00:00:5a:00:01";
        adapter.ipv4Addresses = {"10.0.0.1"};
        adapter.ipv4SubnetMask = "255.255.255.252";
        adapter.ipv4AddressConfigurations =
            std::vector<ProfinetIPv4AddressConfiguration>{{"10.0.0.1", "255.255.255.252"}};
        bool shown = false;
        const FrameReader read =
            [&](double wait) -> tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError> {
            // The exchange returns the old flag and sets it in one step, so only the first read
            // delivers frames.
            if (!std::exchange(shown, true)) {
                std::vector<Frame> frames;
                for (uint16_t vlan = 11; vlan <= 20; ++vlan) {
                    frames.push_back(taggedLLDP(vlan));
                }
                return frames;
            }
            // Sleeps no longer than the wait the scan asked for, and at most 5 ms, so the windows
            // end on time without a busy loop.
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(wait, 0.005)));
            return std::vector<Frame>{};
        };
        // The neighbour reader finds no devices and only counts its calls, which shows whether the
        // scan consulted the ARP table.
        return scanWith(adapter, 0.5, {}, ProfinetDCPScanProfile::monitor, options,
                        recording.sender(), read, [this](const std::string&) {
                            ++neighbourReads;
                            return std::vector<ProfinetDCPDevice>{};
                        });
    }

    /// The sent frames in order, as "identify <vlan>" or "arp <vlan>" (vlan "-" untagged).
    std::vector<std::string> sequence() const {
        std::vector<std::string> lines;
        for (const auto& frame : recording.frames) {
            const auto vlan = vlanOf(frame);
            // Anything that is not ARP is labelled as an Identify, which holds because the scan
            // sends just these two kinds here.
            lines.push_back(std::string(etherTypeOf(frame) == 0x0806 ? "arp " : "identify ") +
                            (vlan ? std::to_string(*vlan) : "-"));
        }
        return lines;
    }
};

TEST(OneShotScanSequence, BothIdentifyBurstsThenTheSweepOnAtMostEightVLANs) {
    ScanRun scan;
    // VLANs 100 and 11 configured: 11 is seen anyway, 100 only gets the second burst.
    const ProfinetDCPScanOptions withSweep(ProfinetDCPScanDestination::broadcast, std::nullopt,
                                           {100, 11}, {}, 1024, true, false);
    ASSERT_TRUE(scan.run(withSweep));
    // The first burst covers untagged, priority-tagged and the ten VLANs seen while listening, in
    // ascending order. VLAN 100 is not among them, because no frame showed it.
    std::vector<std::string> expected{"identify -", "identify 0"};
    for (int vlan = 11; vlan <= 20; ++vlan) {
        expected.push_back("identify " + std::to_string(vlan));
    }
    // The /30's other host, untagged and on the first eight VLANs seen.
    expected.push_back("arp -");
    for (int vlan = 11; vlan <= 18; ++vlan) {
        expected.push_back("arp " + std::to_string(vlan));
    }
    // The second burst asks only on configured VLANs the first one missed. VLAN 11 was already
    // covered, so 100 is the single frame left, sent after the sweep.
    expected.push_back("identify 100");
    EXPECT_EQ(scan.sequence(), expected);
    EXPECT_EQ(scan.neighbourReads, 1);
}

TEST(OneShotScanSequence, NoSweepAndNoARPTableWhenTheSweepIsOff) {
    ScanRun scan;
    const ProfinetDCPScanOptions withoutSweep(ProfinetDCPScanDestination::both, std::nullopt, {},
                                              {}, 1024, false, false);
    const auto result = scan.run(withoutSweep);
    ASSERT_TRUE(result);
    const auto sequence = scan.sequence();
    EXPECT_EQ(std::count_if(sequence.begin(), sequence.end(),
                            [](const std::string& line) { return line.starts_with("arp"); }),
              0);
    // Both destinations, untagged, priority-tagged and the ten VLANs seen; no second burst.
    EXPECT_EQ(sequence.size(), 2U * 12U);
    // The ARP table is tied to the sweep option: with the sweep off it is not read at all.
    EXPECT_EQ(scan.neighbourReads, 0);
    EXPECT_EQ(result->diagnostics.size(), 3U); // no ARP-table line
}

} // namespace
} // namespace profinet::ProfinetDCPBPFScanner
