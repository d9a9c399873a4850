// The import of the benchmark's capture: the PCAP reader, the parsers and the passive
// accumulator together must give exactly the collection that parsing every frame afresh and
// joining record by record gives, and the collection it gave when the import was last changed on
// purpose.

#include "DiscoveryCapture.hpp"
#include "capture/ProfinetPCAPExporter.hpp"
#include "capture/ProfinetPCAPImporter.hpp"
#include "codec/ProfinetDCPParser.hpp"
#include "model/ProfinetDCPDeviceClassification.hpp"
#include "session/ProfinetPassiveFrameAccumulator.hpp"
#include "json/Json.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <unordered_map>

namespace profinet {
namespace {

const std::string captureAdapter = "eth0";

/// 64-bit FNV-1a: the same number for the same text on every platform.
uint64_t textDigest(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char character : text) {
        hash = (hash ^ uint8_t(character)) * 0x100000001b3ULL;
    }
    return hash;
}

/// What the import leaves behind.
struct Collection {
    std::vector<ProfinetDCPDevice> devices;
    ProfinetPassiveFrameAccumulator::FrameCounts counts;
    std::vector<uint16_t> vlanIDs;
    int64_t ignoredRecords = 0;
};

/// The collection the accumulator's rules give, one record at a time, every frame parsed on its
/// own: no remembered frames, no shared records, no kept order.
Collection referenceCollection(const std::vector<ProfinetCapturedFrame>& frames) {
    namespace Parser = ProfinetDCPParser;
    Collection collection;
    std::set<uint16_t> vlanIDs;
    std::unordered_map<std::string, ProfinetDCPDevice> devicesByID;
    // Parsing is a pure function of the bytes; each distinct frame is parsed once to keep the
    // test quick in a debug build.
    std::map<std::vector<uint8_t>, std::vector<ProfinetDCPDevice>> parsed;
    for (const auto& frame : frames) {
        const auto envelope = Parser::ethernetEnvelope(frame.bytes);
        if (!envelope) {
            continue;
        }
        if (envelope->vlanID && *envelope->vlanID != 0) {
            vlanIDs.insert(*envelope->vlanID);
        }
        collection.counts.dcp += envelope->etherType == Parser::etherType ? 1 : 0;
        collection.counts.lldp += envelope->etherType == Parser::lldpEtherType ? 1 : 0;
        collection.counts.arp += envelope->etherType == Parser::arpEtherType ? 1 : 0;
        auto [place, isNew] = parsed.try_emplace(frame.bytes);
        if (isNew) {
            if (auto device = Parser::parseIdentifyResponseFrame(frame.bytes, captureAdapter)) {
                place->second.push_back(std::move(*device));
            } else if (auto lldp = Parser::parseLLDPFrame(frame.bytes, captureAdapter)) {
                place->second.push_back(std::move(*lldp));
            } else {
                place->second = Parser::parseARPFrame(frame.bytes, captureAdapter);
            }
        }
        for (const auto& record : place->second) {
            const std::string key = record.interfaceName + "-" + record.macAddress;
            const auto stored = devicesByID.find(key);
            if (stored == devicesByID.end()) {
                if (devicesByID.size() >= ProfinetPassiveFrameAccumulator::defaultDeviceLimit) {
                    ++collection.ignoredRecords;
                    continue;
                }
                devicesByID.emplace(key, record);
                continue;
            }
            stored->second =
                ProfinetPassiveFrameAccumulator::accumulatedDevice(stored->second, record);
        }
    }
    for (auto& [key, device] : devicesByID) {
        collection.devices.push_back(std::move(device));
    }
    sortDevices(collection.devices);
    collection.vlanIDs.assign(vlanIDs.begin(), vlanIDs.end());
    return collection;
}

/// The collection the import gives: the file read back and every frame absorbed.
Collection importedCollection(const std::vector<uint8_t>& file) {
    const auto frames = ProfinetPCAPImporter::frameViews(file);
    EXPECT_TRUE(frames);
    ProfinetPassiveFrameAccumulator accumulator(captureAdapter, true, true, true);
    for (const auto& frame : frames.value_or(std::vector<ProfinetPCAPFrameView>{})) {
        accumulator.absorb(frame.bytes);
    }
    return {*accumulator.sortedDevices(), accumulator.frameCounts(), accumulator.observedVLANIDs(),
            accumulator.ignoredRecordCount()};
}

void expectSameCollection(const Collection& imported, const Collection& reference) {
    EXPECT_EQ(imported.counts, reference.counts);
    EXPECT_EQ(imported.vlanIDs, reference.vlanIDs);
    EXPECT_EQ(imported.ignoredRecords, reference.ignoredRecords);
    ASSERT_EQ(imported.devices.size(), reference.devices.size());
    for (std::size_t index = 0; index < reference.devices.size(); ++index) {
        ASSERT_EQ(imported.devices[index], reference.devices[index])
            << "device " << index << ": " << json::encodeText(imported.devices[index]) << "\n"
            << json::encodeText(reference.devices[index]);
    }
}

TEST(DiscoveryCaptureImport, GivesTheCollectionOfJoiningEveryFrameAfresh) {
    const auto frames = fixtures::discoveryCapture();
    expectSameCollection(importedCollection(ProfinetPCAPExporter::data(frames)),
                         referenceCollection(frames));
}

TEST(DiscoveryCaptureImport, GivesTheCollectionOfJoiningEveryFrameAfreshWithTextsPerDevice) {
    const auto frames = fixtures::discoveryCapture(true);
    expectSameCollection(importedCollection(ProfinetPCAPExporter::data(frames)),
                         referenceCollection(frames));
}

TEST(DiscoveryCaptureImport, GivesTheSameDevicesAsBefore) {
    const auto imported =
        importedCollection(ProfinetPCAPExporter::data(fixtures::discoveryCapture()));

    // 4,096 devices send as two MACs each, and three fixed MACs come from a block and ARP bodies:
    // the last three MACs find the collection full, and each of the eight rounds through the
    // devices drops their four records.
    EXPECT_EQ(imported.devices.size(), ProfinetPassiveFrameAccumulator::defaultDeviceLimit);
    EXPECT_EQ(imported.ignoredRecords, 32);
    EXPECT_EQ(imported.counts,
              (ProfinetPassiveFrameAccumulator::FrameCounts{66'668, 66'666, 66'666}));
    EXPECT_EQ(imported.vlanIDs, std::vector<uint16_t>{10});
    // The devices' JSON text as the import gave it before its caches and borrowed buffers.
    EXPECT_EQ(textDigest(json::encodeText(imported.devices)), 0xed775bb85b349290ULL);
}

} // namespace
} // namespace profinet
