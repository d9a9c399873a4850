#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "protocol/VantorelCodec.hpp"
#include "station/ProfinetStation.hpp"
#include "support/Date.hpp"
#include "support/SharedRecords.hpp"

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace profinet {

/// Writes one adapter's snapshot events as the JSON text of the wire protocol, reusing the text
/// of every device and station of the previous snapshot: found as the very record (consecutive
/// snapshots of a session share the records that did not change), else as an equal one at the
/// same place or under the same MAC or station id.
///
/// A plant at rest repeats its snapshot with the same devices, and only the stations heard since
/// carry new times; writing a snapshot of a few hundred devices from scratch costs milliseconds,
/// a shared record a pointer comparison. The text is the same, byte for byte, as
/// `VantorelCodec::encode` of the whole event.
class VantorelSnapshotEncoder {
public:
    /// The text of the event {sequence, timestamp, snapshot(devices, stations)}; fails as the
    /// codec does, on a number that is not finite.
    tl::expected<std::string, VantorelCodec::EncodeError>
    encode(uint64_t sequence, Date timestamp, const SharedRecords<ProfinetDCPDevice>& devices,
           const SharedRecords<ProfinetStation>& stations);

private:
    /// The records of the previous snapshot with their texts, in its order.
    template <class Record> struct EncodedRecords {
        std::vector<std::shared_ptr<const Record>> records;
        std::vector<std::string> texts;
    };

    /// A station's text cut at its dates, with the station its dates taken out: a station
    /// that differs from it only in its dates (at rest, every station heard again has new ones)
    /// is written by putting the new dates' texts between the pieces.
    struct DatedText {
        std::shared_ptr<const ProfinetStation> undated;
        /// The text before, between and after the dates, in the order they stand.
        std::vector<std::string> pieces;
        /// Which date (in the encoder's order of a station's dates) stands in each gap.
        std::vector<std::size_t> dateOrder;
    };

    template <class Record>
    tl::expected<void, VantorelCodec::EncodeError>
    update(EncodedRecords<Record>& cache, const SharedRecords<Record>& records);

    tl::expected<std::string, VantorelCodec::EncodeError>
    encodeRecord(const ProfinetDCPDevice& device, std::vector<DatedText>& nextDatedTexts);
    tl::expected<std::string, VantorelCodec::EncodeError>
    encodeRecord(const ProfinetStation& station, std::vector<DatedText>& nextDatedTexts);
    /// Carries the cut text of a record written as it was into the next snapshot.
    void keepDatedText(const ProfinetDCPDevice& device, std::vector<DatedText>& nextDatedTexts);
    void keepDatedText(const ProfinetStation& station, std::vector<DatedText>& nextDatedTexts);

    EncodedRecords<ProfinetDCPDevice> devices;
    EncodedRecords<ProfinetStation> stations;
    /// By station id, for the stations of the previous snapshot.
    std::unordered_map<std::string, DatedText> datedTexts;
};

} // namespace profinet
