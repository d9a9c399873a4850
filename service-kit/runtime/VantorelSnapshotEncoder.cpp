#include "runtime/VantorelSnapshotEncoder.hpp"

#include "protocol/VantorelEvent.hpp"

#include <string_view>
#include <unordered_map>

namespace profinet {

namespace {

// What finds a record's earlier text when the list's order changed; equality still decides.
const std::string& lookupKey(const ProfinetDCPDevice& device) {
    return device.macAddress;
}
const std::string& lookupKey(const ProfinetStation& station) {
    return station.id;
}

// Replaces the empty list `"name":[]` in `text` by the records' texts; false when it is absent.
bool spliceList(std::string& text, std::string_view name, const std::vector<std::string>& items) {
    const std::string emptyList = "\"" + std::string(name) + "\":[]";
    const auto position = text.find(emptyList);
    if (position == std::string::npos) {
        return false;
    }
    std::size_t length = 0;
    for (const auto& item : items) {
        length += item.size() + 1;
    }
    std::string joined;
    joined.reserve(length);
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index > 0) {
            joined.push_back(',');
        }
        joined.append(items[index]);
    }
    text.insert(position + emptyList.size() - 1, joined);
    return true;
}

} // namespace

template <class Record>
tl::expected<void, VantorelCodec::EncodeError>
VantorelSnapshotEncoder::update(EncodedRecords<Record>& cache,
                                const SharedRecords<Record>& records) {
    EncodedRecords<Record> next;
    next.records.reserve(records.size());
    next.texts.reserve(records.size());
    std::vector<bool> taken(cache.records.size(), false);
    std::unordered_map<std::string_view, std::size_t> earlierPositions;
    const auto earlierPosition = [&](const Record& record) -> std::optional<std::size_t> {
        if (earlierPositions.empty()) {
            for (std::size_t index = 0; index < cache.records.size(); ++index) {
                earlierPositions.emplace(lookupKey(*cache.records[index]), index);
            }
        }
        const auto found = earlierPositions.find(lookupKey(record));
        return found == earlierPositions.end() ? std::nullopt : std::optional(found->second);
    };
    const auto same = [](const auto& earlier, const auto& record) {
        return earlier == record || *earlier == *record;
    };
    for (std::size_t index = 0; index < records.size(); ++index) {
        const auto& record = records.record(index);
        // Mostly the same record stands at the same place; otherwise its key finds it.
        std::optional<std::size_t> earlier;
        if (index < cache.records.size() && !taken[index] && same(cache.records[index], record)) {
            earlier = index;
        } else if (const auto position = earlierPosition(*record);
                   position && !taken[*position] && same(cache.records[*position], record)) {
            earlier = position;
        }
        if (earlier) {
            taken[*earlier] = true;
            next.records.push_back(cache.records[*earlier]);
            next.texts.push_back(std::move(cache.texts[*earlier]));
            continue;
        }
        auto text = VantorelCodec::encode(*record);
        if (!text) {
            cache = {};
            return tl::unexpected(text.error());
        }
        next.records.push_back(record);
        next.texts.push_back(std::move(*text));
    }
    cache = std::move(next);
    return {};
}

tl::expected<std::string, VantorelCodec::EncodeError>
VantorelSnapshotEncoder::encode(uint64_t sequence, Date timestamp,
                                const SharedRecords<ProfinetDCPDevice>& deviceList,
                                const SharedRecords<ProfinetStation>& stationList) {
    // The codec writes the envelope (sequence, time, case), so it has one definition; the lists
    // go into its empty ones. Member names are written in order, and no other member of the
    // envelope holds a list.
    auto text = VantorelCodec::encode(
        VantorelEvent{sequence, timestamp, VantorelEventValue::snapshot({}, {})});
    if (!text) {
        return text;
    }
    if (auto updated = update(devices, deviceList); !updated) {
        return tl::unexpected(updated.error());
    }
    if (auto updated = update(stations, stationList); !updated) {
        return tl::unexpected(updated.error());
    }
    // Stations follow devices in the text, so splicing them first keeps the devices' place.
    if (!spliceList(*text, "stations", stations.texts) ||
        !spliceList(*text, "devices", devices.texts)) {
        return tl::unexpected(VantorelCodec::EncodeError{"The snapshot envelope has no lists."});
    }
    return text;
}

} // namespace profinet
