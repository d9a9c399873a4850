/*
 * Reads, changes and rewrites the saved topology views of all workspaces as one JSON text. Each
 * storage operation decodes the whole text, works on the map in memory and, if it changes
 * something, returns a newly encoded text; no state is kept between calls. The codecs in the
 * second half define the JSON form, from a single point up to the map of workspaces. A failure at
 * any depth travels up and makes the whole map unreadable, which the storage functions report as
 * an empty optional.
 */
#include "core/topology/TopologyWorkspaceSettings.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillmont {

namespace TopologyWorkspaceSettingsStorage {

namespace {

// JSON has no NaN or infinity; writing one would store a null that makes the map unreadable.
bool hasOnlyFiniteNumbers(const TopologyWorkspaceSettings& settings) {
    if (!std::isfinite(settings.scale) || !std::isfinite(settings.offsetX) ||
        !std::isfinite(settings.offsetY)) {
        return false;
    }
    // An empty position map passes, so a view without dragged nodes can be saved.
    return std::all_of(settings.positions.begin(), settings.positions.end(), [](const auto& entry) {
        return std::isfinite(entry.second.x) && std::isfinite(entry.second.y);
    });
}

} // namespace

std::optional<TopologyWorkspaceSettingsMap> decode(const std::optional<std::string>& stored) {
    if (!stored) {
        return std::nullopt;
    }
    auto map = profinet::json::decodeText<TopologyWorkspaceSettingsMap>(*stored);
    if (!map) {
        return std::nullopt;
    }
    return std::move(*map);
}

std::optional<std::string> encode(const TopologyWorkspaceSettingsMap& map) {
    // Checks every record before anything is written: one number that is not finite in any
    // workspace rejects the whole map, so the caller gets either a complete text or none.
    for (const auto& [workspaceID, settings] : map) {
        if (!hasOnlyFiniteNumbers(settings)) {
            return std::nullopt;
        }
    }
    return profinet::json::encodeText(map);
}

std::optional<TopologyWorkspaceSettings> load(const std::optional<std::string>& stored,
                                              std::string_view workspaceID) {
    // Decodes the full map to fetch one record, so a damaged record of another workspace also
    // makes this one come back as nothing.
    const auto map = decode(stored);
    if (!map) {
        return std::nullopt;
    }
    const auto entry = map->find(std::string(workspaceID));
    if (entry == map->end()) {
        return std::nullopt;
    }
    return entry->second;
}

void limitWorkspaceCount(TopologyWorkspaceSettingsMap& map, std::string_view keptWorkspaceID) {
    if (map.size() <= maximumWorkspaceCount) {
        return;
    }
    // The map's keys already come in plain character-code order (std::string compares bytes
    // as unsigned, which for UTF-8 is code point order). The record just saved always stays:
    // dropping it would lose the view the user is looking at the moment it is saved.
    std::size_t excess = map.size() - maximumWorkspaceCount;
    // Walks from the smallest key and erases until the excess is used up. With 32 records the
    // excess is 2; if the smallest key is the kept one, it is skipped and the second and third are
    // erased. Age plays no part, only the order of the ids.
    for (auto entry = map.begin(); entry != map.end() && excess > 0;) {
        if (entry->first == keptWorkspaceID) {
            ++entry;
            continue;
        }
        // erase returns the entry after the removed one, so the loop header must not advance the
        // iterator as well.
        entry = map.erase(entry);
        --excess;
    }
}

std::optional<std::string> saving(const std::optional<std::string>& stored,
                                  const TopologyWorkspaceSettings& settings,
                                  std::string_view workspaceID) {
    // Absent and unreadable text both start an empty map, so a save over unreadable text replaces
    // it with this single record.
    TopologyWorkspaceSettingsMap map = decode(stored).value_or(TopologyWorkspaceSettingsMap{});
    map.insert_or_assign(std::string(workspaceID), settings);
    // Must follow the insertion, so that the new record is counted: 30 stored workspaces plus a
    // new one make 31 and one is dropped, while overwriting an existing record keeps 30 and drops
    // none.
    limitWorkspaceCount(map, workspaceID);
    return encode(map);
}

std::optional<std::string> removing(const std::optional<std::string>& stored,
                                    std::string_view workspaceID) {
    // Unlike saving, this does not start over with an empty map: unreadable text yields nothing to
    // write, so the stored value stays as it is.
    auto map = decode(stored);
    if (!map) {
        return std::nullopt;
    }
    map->erase(std::string(workspaceID));
    return encode(*map);
}

} // namespace TopologyWorkspaceSettingsStorage

} // namespace quillmont

namespace profinet::json {

// The member names are part of the stored form; they must match those in decode, or views already
// saved become unreadable.
Value Codec<quillmont::TopologyPoint>::encode(const quillmont::TopologyPoint& point,
                                              const Style& style) {
    return ObjectWriter(style).field("x", point.x).field("y", point.y).take();
}

Decoded<quillmont::TopologyPoint> Codec<quillmont::TopologyPoint>::decode(const Value& value,
                                                                          const Style& style) {
    quillmont::TopologyPoint point;
    ObjectReader reader(value, style);
    reader.required("x", point.x).required("y", point.y);
    return reader.finish(std::move(point));
}

namespace {

// An object of values of one type, keyed by text.
template <class T>
Value encodeTextKeyedObject(const std::map<std::string, T>& map, const Style& style) {
    // Starts from an explicit object, so that an empty map is still written as an object, the only
    // kind decodeTextKeyedObject accepts.
    Value object = Value::object();
    for (const auto& [key, element] : map) {
        object[key] = json::encode(element, style);
    }
    return object;
}

template <class T>
Decoded<std::map<std::string, T>> decodeTextKeyedObject(const Value& value, const Style& style) {
    if (!value.is_object()) {
        return failure("expected an object");
    }
    std::map<std::string, T> map;
    for (const auto& [key, member] : value.items()) {
        auto element = json::decode<T>(member, style);
        if (!element) {
            // The first element that fails ends the reading, and its key goes into the error to
            // show which entry was at fault.
            return tl::unexpected(nested(element.error(), key));
        }
        map.insert_or_assign(key, std::move(*element));
    }
    return map;
}

} // namespace

// Gives the `positions` member its JSON form. It has to stay above the settings codec, because a
// specialization must be declared before the first use that would instantiate it.
template <> struct Codec<std::map<std::string, quillmont::TopologyPoint>> {
    static Value encode(const std::map<std::string, quillmont::TopologyPoint>& map,
                        const Style& style) {
        return encodeTextKeyedObject(map, style);
    }
    static Decoded<std::map<std::string, quillmont::TopologyPoint>> decode(const Value& value,
                                                                           const Style& style) {
        return decodeTextKeyedObject<quillmont::TopologyPoint>(value, style);
    }
};

Value Codec<quillmont::TopologyWorkspaceSettings>::encode(
    const quillmont::TopologyWorkspaceSettings& settings, const Style& style) {
    return ObjectWriter(style)
        .field("positions", settings.positions)
        .field("scale", settings.scale)
        .field("offsetX", settings.offsetX)
        .field("offsetY", settings.offsetY)
        .field("visibility", settings.visibility)
        .field("manufacturer", settings.manufacturer)
        .field("stationStatus", settings.stationStatus)
        .field("evidence", settings.evidence)
        .field("vlanID", settings.vlanID)
        .take();
}

Decoded<quillmont::TopologyWorkspaceSettings>
Codec<quillmont::TopologyWorkspaceSettings>::decode(const Value& value, const Style& style) {
    quillmont::TopologyWorkspaceSettings settings;
    ObjectReader reader(value, style);
    // Must mirror encode above: a member that encode may leave out has to be optional here. The
    // three filter choices are read as plain text, so an unknown choice does not fail at this
    // point.
    reader.required("positions", settings.positions)
        .required("scale", settings.scale)
        .required("offsetX", settings.offsetX)
        .required("offsetY", settings.offsetY)
        .required("visibility", settings.visibility)
        .optional("manufacturer", settings.manufacturer)
        .required("stationStatus", settings.stationStatus)
        .required("evidence", settings.evidence)
        .optional("vlanID", settings.vlanID);
    return reader.finish(std::move(settings));
}

Value Codec<quillmont::TopologyWorkspaceSettingsMap>::encode(
    const quillmont::TopologyWorkspaceSettingsMap& map, const Style& style) {
    return encodeTextKeyedObject(map, style);
}

Decoded<quillmont::TopologyWorkspaceSettingsMap>
Codec<quillmont::TopologyWorkspaceSettingsMap>::decode(const Value& value, const Style& style) {
    // A single unreadable record fails the whole map; it is not skipped.
    return decodeTextKeyedObject<quillmont::TopologyWorkspaceSettings>(value, style);
}

} // namespace profinet::json
