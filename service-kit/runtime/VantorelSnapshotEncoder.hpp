#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "protocol/VantorelCodec.hpp"
#include "station/ProfinetStation.hpp"
#include "support/Date.hpp"

#include <tl/expected.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace profinet {

/// Writes one adapter's snapshot events as the JSON text of the wire protocol, reusing the text
/// of every device and station that equals the one at the same place in the previous snapshot.
///
/// A plant at rest repeats its snapshot with the same devices, and only the stations heard since
/// carry new times; writing a snapshot of a few hundred devices from scratch costs milliseconds,
/// comparing it with the previous one a small part of that. The text is the same, byte for byte,
/// as `VantorelCodec::encode` of the whole event.
class VantorelSnapshotEncoder {
public:
    /// The text of the event {sequence, timestamp, snapshot(devices, stations)}; fails as the
    /// codec does, on a number that is not finite.
    tl::expected<std::string, VantorelCodec::EncodeError>
    encode(uint64_t sequence, Date timestamp, std::span<const ProfinetDCPDevice> devices,
           std::span<const ProfinetStation> stations);

private:
    /// The records of the previous snapshot with their texts, in its order.
    template <class Record> struct EncodedRecords {
        std::vector<Record> records;
        std::vector<std::string> texts;
    };

    template <class Record>
    static tl::expected<void, VantorelCodec::EncodeError>
    update(EncodedRecords<Record>& cache, std::span<const Record> records);

    EncodedRecords<ProfinetDCPDevice> devices;
    EncodedRecords<ProfinetStation> stations;
};

} // namespace profinet
