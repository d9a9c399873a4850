/*
 * Produces the JSON text of one snapshot event by letting the codec write an envelope with empty
 * lists and inserting the records' own texts into them. Each call runs the device list and then
 * the station list through the same update step, which moves over the text of an unchanged record
 * and encodes the others. The texts stay in the encoder as the starting point for the next call,
 * so calls on one encoder build on each other and must not overlap. Stations get a second
 * shortcut: a text cut at its dates, which is refilled when nothing but the dates changed.
 */
#include "runtime/VantorelSnapshotEncoder.hpp"

#include "protocol/VantorelEvent.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>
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
    // The quotes, colon and brackets are part of the search, so it matches only an empty list
    // written without spaces.
    const std::string emptyList = "\"" + std::string(name) + "\":[]";
    const auto position = text.find(emptyList);
    if (position == std::string::npos) {
        return false;
    }
    std::size_t length = 0;
    // Counts one comma per item, one more than is written, so the reserved room always suffices.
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
    // Inserts just before the closing bracket: `"devices":[]` has 12 characters, so the records go
    // in at offset 11 from its start. With no items the text stays as it is, which still counts as
    // success.
    text.insert(position + emptyList.size() - 1, joined);
    return true;
}

// Every date a station's text holds, in one fixed order.
template <class Station, class Visit> void forEachDate(Station& station, Visit visit) {
    // A date's index in this order links the collected dates, the markers and `dateOrder`, so all
    // of them must go through this one function.
    visit(station.firstSeen);
    forEachSightingDate(station, visit);
}

// Sets every date to the same default, so that two stations differing only in their dates compare
// equal.
ProfinetStation undated(const ProfinetStation& station) {
    ProfinetStation copy = station;
    forEachDate(copy, [](Date& date) { date = Date{}; });
    return copy;
}

// Dates no station carries, each written as a whole number of 13 digits (milliseconds around
// the year 2191), so that none is part of another and each is found where it stands.
constexpr double firstMarkerMilliseconds = 7'000'000'000'000.0;
constexpr std::size_t markerCount = 1000;

Date markerDate(std::size_t index) {
    return dateFromSecondsSince1970((firstMarkerMilliseconds + static_cast<double>(index)) /
                                    1000.0);
}

} // namespace

tl::expected<std::string, VantorelCodec::EncodeError>
VantorelSnapshotEncoder::encodeRecord(const ProfinetDCPDevice& device, std::vector<DatedText>&) {
    return VantorelCodec::encode(device);
}

// Devices have no cut texts; this empty overload lets the shared update template treat both record
// types alike.
void VantorelSnapshotEncoder::keepDatedText(const ProfinetDCPDevice&, std::vector<DatedText>&) {}

// A station whose whole text is reused skips encoding, so its cut text must be carried over here,
// or the end of the update would drop it and the next new date would need a full encoding.
void VantorelSnapshotEncoder::keepDatedText(const ProfinetStation& station,
                                            std::vector<DatedText>& nextDatedTexts) {
    if (const auto earlier = datedTexts.find(station.id); earlier != datedTexts.end()) {
        nextDatedTexts.push_back(earlier->second);
    }
}

tl::expected<std::string, VantorelCodec::EncodeError>
VantorelSnapshotEncoder::encodeRecord(const ProfinetStation& station,
                                      std::vector<DatedText>& nextDatedTexts) {
    std::vector<Date> dates;
    forEachDate(station, [&](const Date& date) { dates.push_back(date); });
    // Alternates pieces and dates: with two dates and `dateOrder` {1, 0} the text is piece 0, date
    // 1, piece 1, date 0, piece 2. The indices are valid only if there is one piece more than
    // there are dates.
    const auto renderedFrom =
        [&](const DatedText& dated) -> tl::expected<std::string, VantorelCodec::EncodeError> {
        std::string text = dated.pieces.front();
        for (std::size_t index = 0; index < dated.dateOrder.size(); ++index) {
            auto dateText = VantorelCodec::encode(dates[dated.dateOrder[index]]);
            if (!dateText) {
                return tl::unexpected(dateText.error());
            }
            text += *dateText;
            text += dated.pieces[index + 1];
        }
        return text;
    };
    // The cut text is reusable only if the station has as many dates as before and equals the
    // earlier one without them.
    auto withoutDates = std::make_shared<const ProfinetStation>(undated(station));
    if (const auto earlier = datedTexts.find(station.id);
        earlier != datedTexts.end() && earlier->second.pieces.size() == dates.size() + 1 &&
        *earlier->second.undated == *withoutDates) {
        nextDatedTexts.push_back(earlier->second);
        return renderedFrom(earlier->second);
    }
    if (dates.size() < markerCount) {
        // Written once with marker dates, and cut where each marker stands exactly once.
        ProfinetStation marked = station;
        std::size_t next = 0;
        forEachDate(marked, [&](Date& date) { date = markerDate(next++); });
        const auto markedText = VantorelCodec::encode(marked);
        if (!markedText) {
            return markedText;
        }
        struct Place {
            std::size_t position;
            std::size_t length;
            std::size_t date;
        };
        std::vector<Place> places;
        bool found = true;
        // Stops at the first marker that cannot be placed; the position stored for it is then
        // never used, because the cutting below requires `found`.
        for (std::size_t index = 0; index < dates.size() && found; ++index) {
            const auto marker = VantorelCodec::encode(markerDate(index)).value_or("");
            const auto position = markedText->find(marker);
            // A second occurrence means some other value of the station contains the same digits,
            // and cutting there could replace the wrong text.
            found = !marker.empty() && position != std::string::npos &&
                    markedText->find(marker, position + marker.size()) == std::string::npos;
            places.push_back({position, marker.size(), index});
        }
        if (found) {
            // The codec may write dates in another order than they are visited. With date 0 at
            // position 80, date 1 at 40 and markers of 13 characters, the pieces are 0 to 40, 53
            // to 80 and 93 to the end, and `dateOrder` is {1, 0}.
            std::sort(places.begin(), places.end(),
                      [](const Place& left, const Place& right) {
                          return left.position < right.position;
                      });
            DatedText dated{std::move(withoutDates), {}, {}};
            std::size_t from = 0;
            for (const auto& place : places) {
                dated.pieces.push_back(markedText->substr(from, place.position - from));
                dated.dateOrder.push_back(place.date);
                from = place.position + place.length;
            }
            // The rest after the last date makes the pieces one more than the dates; a station
            // without dates gets its whole text as the single piece.
            dated.pieces.push_back(markedText->substr(from));
            nextDatedTexts.push_back(dated);
            return renderedFrom(dated);
        }
    }
    // Reached with too many dates or an ambiguous marker. No cut text is stored, so such a station
    // is encoded whole whenever it changes.
    return VantorelCodec::encode(station);
}

template <class Record>
tl::expected<void, VantorelCodec::EncodeError>
VantorelSnapshotEncoder::update(EncodedRecords<Record>& cache,
                                const SharedRecords<Record>& records) {
    EncodedRecords<Record> next;
    next.records.reserve(records.size());
    next.texts.reserve(records.size());
    std::vector<DatedText> nextDatedTexts;
    // An earlier text is moved out at most once; if the new list holds the same record twice, the
    // second finds its match taken and is encoded anew.
    std::vector<bool> taken(cache.records.size(), false);
    std::unordered_map<std::string_view, std::size_t> earlierPositions;
    const auto earlierPosition = [&](const Record& record) -> std::optional<std::size_t> {
        // Filled only when a record is first missed at its own place, so an unchanged list never
        // pays for it. For a repeated key the first position stays.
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
        // If A, B, C becomes X, A, B, C, then X is encoded, while A, B and C are found by key at
        // 0, 1 and 2.
        if (index < cache.records.size() && !taken[index] && same(cache.records[index], record)) {
            earlier = index;
        } else if (const auto position = earlierPosition(*record);
                   position && !taken[*position] && same(cache.records[*position], record)) {
            earlier = position;
        }
        if (earlier) {
            keepDatedText(*record, nextDatedTexts);
            taken[*earlier] = true;
            // The pointer is copied, not moved, because the key map views strings inside the
            // cached records and may still be built from them later in this loop.
            next.records.push_back(cache.records[*earlier]);
            next.texts.push_back(std::move(cache.texts[*earlier]));
            continue;
        }
        auto text = encodeRecord(*record, nextDatedTexts);
        // Some texts have already been moved out of the cache by now, so it is emptied; the next
        // snapshot then encodes everything again.
        if (!text) {
            cache = {};
            datedTexts.clear();
            return tl::unexpected(text.error());
        }
        next.records.push_back(record);
        next.texts.push_back(std::move(*text));
    }
    cache = std::move(next);
    // The device pass runs first and must leave the stations' cut texts alone, since the station
    // pass still reads them.
    if constexpr (std::is_same_v<Record, ProfinetStation>) {
        // Kept for the stations of this snapshot only.
        datedTexts.clear();
        for (auto& dated : nextDatedTexts) {
            auto id = dated.undated->id;
            datedTexts.insert_or_assign(std::move(id), std::move(dated));
        }
    }
    return {};
}

// The envelope is encoded on every call, as sequence and time belong to it. If the stations fail,
// the devices' new cache remains usable, because each update replaces or empties its own list's
// cache as a whole.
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
