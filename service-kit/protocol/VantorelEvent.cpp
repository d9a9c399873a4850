/*
 * Translates discovery events to and from their JSON form. An event is written as its sequence,
 * timestamp and value, where the value is an object whose single case name wraps that case's
 * payload. One name table serves both directions: encoding picks the name by the variant's index,
 * and decoding looks for a member with one of those names, then chooses the payload type by
 * comparing it.
 */
#include "protocol/VantorelEvent.hpp"

#include <array>
#include <type_traits>

namespace profinet {

namespace {
// Indexed by payload.index(), so the order must match the Payload alternatives: a Snapshot has
// index 1 and gets "snapshot". Swapping two entries would still compile but mislabel events.
constexpr std::array<std::string_view, 7> eventCaseNames{
    "phase", "snapshot", "stations", "capturedFrames", "diagnostics", "failed", "finished"};
} // namespace

std::string_view VantorelEventValue::caseName() const {
    return eventCaseNames[payload.index()];
}

namespace json {

namespace {

// Reads a case whose one value sits under "_0". The value is decoded as a bare Payload and wrapped
// in Case only if reading succeeded; otherwise map passes the error on untouched.
template <class Case, class Payload>
Decoded<VantorelEventValue> decodeUnlabelled(const Value& value, const Style& style) {
    Payload payload{};
    return ObjectReader(value, style)
        .required("_0", payload)
        .finish(std::move(payload))
        .map([](Payload&& decoded) { return VantorelEventValue{Case{std::move(decoded)}}; });
}

} // namespace

Value Codec<VantorelEventValue>::encode(const VantorelEventValue& event, const Style& style) {
    using V = VantorelEventValue;
    Value payload = std::visit(
        [&](const auto& value) -> Value {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, V::Phase>) {
                return ObjectWriter(style).field("_0", value.phase).take();
            } else if constexpr (std::is_same_v<Case, V::Snapshot>) {
                return ObjectWriter(style)
                    .field("devices", value.devices)
                    .field("stations", value.stations)
                    .take();
            } else if constexpr (std::is_same_v<Case, V::Stations>) {
                return ObjectWriter(style).field("_0", value.stations).take();
            } else if constexpr (std::is_same_v<Case, V::CapturedFrames>) {
                return ObjectWriter(style).field("_0", value.frames).take();
            } else if constexpr (std::is_same_v<Case, V::Diagnostics>) {
                return ObjectWriter(style).field("_0", value.lines).take();
            } else if constexpr (std::is_same_v<Case, V::Failed>) {
                return ObjectWriter(style).field("_0", value.message).take();
            } else {
                // Only Finished gets here today. A new alternative without its own branch would
                // also land here and lose its contents without a compile error.
                return Value::object();
            }
        },
        event.payload);
    return caseObject(event.caseName(), std::move(payload));
}

Decoded<VantorelEventValue> Codec<VantorelEventValue>::decode(const Value& value,
                                                              const Style& style) {
    using V = VantorelEventValue;
    const auto found = caseAmong(value, eventCaseNames);
    if (!found) {
        return tl::unexpected(found.error());
    }
    const std::string_view caseName = found->first;
    const Value* payload = found->second;
    // "finished" has no branch below: this initial value stands and its payload is not looked at.
    // A name added to the table without a branch would therefore decode as finished.
    Decoded<VantorelEventValue> result = V::finished();
    if (caseName == "phase") {
        result = decodeUnlabelled<V::Phase, ProfinetDiscoveryPhase>(*payload, style);
    } else if (caseName == "snapshot") {
        V::Snapshot snapshot;
        ObjectReader reader(*payload, style);
        // Both lists are required, and they are read before the snapshot is moved into the result
        // below.
        reader.required("devices", snapshot.devices).required("stations", snapshot.stations);
        result = reader.finish(V{std::move(snapshot)});
    } else if (caseName == "stations") {
        result = decodeUnlabelled<V::Stations, std::vector<ProfinetStation>>(*payload, style);
    } else if (caseName == "capturedFrames") {
        result =
            decodeUnlabelled<V::CapturedFrames, std::vector<std::vector<uint8_t>>>(*payload, style);
    } else if (caseName == "diagnostics") {
        result = decodeUnlabelled<V::Diagnostics, std::vector<std::string>>(*payload, style);
    } else if (caseName == "failed") {
        result = decodeUnlabelled<V::Failed, std::string>(*payload, style);
    }
    // Passes a payload's error on together with the case name it occurred under.
    return result.map_error([&](DecodeError error) { return nested(std::move(error), caseName); });
}

Value Codec<VantorelEvent>::encode(const VantorelEvent& value, const Style& style) {
    return ObjectWriter(style)
        .field("sequence", value.sequence)
        .field("timestamp", value.timestamp)
        .field("value", value.value)
        .take();
}

Decoded<VantorelEvent> Codec<VantorelEvent>::decode(const Value& value, const Style& style) {
    VantorelEvent event;
    return ObjectReader(value, style)
        .required("sequence", event.sequence)
        .required("timestamp", event.timestamp)
        .required("value", event.value)
        .finish(std::move(event));
}

} // namespace json

} // namespace profinet
