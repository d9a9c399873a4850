/*
 * Hashes stations and converts them to and from JSON. The station codec hands each field to the
 * codec of its type, and sourceLastSeen goes through the map codec defined here, which flattens
 * the pairs into one array. Only stored fields travel: answers such as confidence or stationName
 * are worked out again from them after reading.
 */
#include "station/ProfinetStation.hpp"

#include "support/Hasher.hpp"

namespace profinet {

// Takes in every field that the defaulted == compares, dates included. A station used as a key in
// a hashed container must therefore not be merged or restamped while it is there.
std::size_t ProfinetStation::hashValue() const {
    Hasher hasher;
    hasher.combineAll(id, interfaceName, interfaceIdentity, ports, observations, evidence,
                      displayName, deviceType, vendorName, vendorID, deviceID, deviceInstance,
                      aliasName, orderNumber, serialNumber, hardwareVersion, firmwareVersion,
                      secondsSince1970(firstSeen), secondsSince1970(lastSeen));
    // A std::map iterates in key order, so the order the entries were added plays no part.
    hasher.combine(sourceLastSeen.size());
    for (const auto& [source, date] : sourceLastSeen) {
        hasher.combineAll(source, secondsSince1970(date));
    }
    return hasher.finalize();
}

namespace json {

Value Codec<std::map<ProfinetDCPDiscoverySource, Date>>::encode(
    const std::map<ProfinetDCPDiscoverySource, Date>& map, const Style& style) {
    Value array = Value::array();
    // Key order makes the output repeatable: equal maps give equal arrays, and an empty map gives
    // an empty array, which decode accepts.
    for (const auto& [source, date] : map) {
        array.push_back(json::encode(source, style));
        array.push_back(json::encode(date, style));
    }
    return array;
}

Decoded<std::map<ProfinetDCPDiscoverySource, Date>>
Codec<std::map<ProfinetDCPDiscoverySource, Date>>::decode(const Value& value, const Style& style) {
    if (!value.is_array()) {
        return failure("expected an array alternating source and date");
    }
    // This check is what keeps value[index + 1] in range below: with three elements, the pass at
    // index 2 would reach for a fourth.
    if (value.size() % 2 != 0) {
        return failure("expected an even number of elements (source, date pairs)");
    }
    std::map<ProfinetDCPDiscoverySource, Date> map;
    for (std::size_t index = 0; index < value.size(); index += 2) {
        auto source = json::decode<ProfinetDCPDiscoverySource>(value[index], style);
        if (!source) {
            // The error carries the position in the flat array, not the number of the pair: in the
            // second pair a bad source is reported at "[2]" and a bad date at "[3]".
            return tl::unexpected(nested(source.error(), "[" + std::to_string(index) + "]"));
        }
        auto date = json::decode<Date>(value[index + 1], style);
        if (!date) {
            return tl::unexpected(nested(date.error(), "[" + std::to_string(index + 1) + "]"));
        }
        // Assigning lets the later pair win: ["lldp", d1, "lldp", d2] yields d2, where a plain
        // insert would keep d1. The dates are not compared, so the last one wins even if it is the
        // older.
        map.insert_or_assign(*source, *date);
    }
    return map;
}

// A field added to the struct needs a line here, one in decode and one in hashValue; without the
// first two it is silently lost on a round trip.
Value Codec<ProfinetStation>::encode(const ProfinetStation& station, const Style& style) {
    return ObjectWriter(style)
        .field("id", station.id)
        .field("interfaceName", station.interfaceName)
        .field("interfaceIdentity", station.interfaceIdentity)
        .field("ports", station.ports)
        .field("observations", station.observations)
        .field("evidence", station.evidence)
        .field("displayName", station.displayName)
        .field("deviceType", station.deviceType)
        .field("vendorName", station.vendorName)
        .field("vendorID", station.vendorID)
        .field("deviceID", station.deviceID)
        .field("deviceInstance", station.deviceInstance)
        .field("aliasName", station.aliasName)
        .field("orderNumber", station.orderNumber)
        .field("serialNumber", station.serialNumber)
        .field("hardwareVersion", station.hardwareVersion)
        .field("firmwareVersion", station.firmwareVersion)
        .field("firstSeen", station.firstSeen)
        .field("lastSeen", station.lastSeen)
        .field("sourceLastSeen", station.sourceLastSeen)
        .take();
}

// The required fields are those the struct always holds, the optional ones its std::optional
// members. The id is taken over as stored and not rebuilt from the other fields, so a station
// keeps its identity across saving and loading.
Decoded<ProfinetStation> Codec<ProfinetStation>::decode(const Value& value, const Style& style) {
    ProfinetStation station;
    // The chain fills the station before finish receives it, because the object expression is
    // evaluated ahead of the argument; the std::move therefore hands over a completed record.
    return ObjectReader(value, style)
        .required("id", station.id)
        .required("interfaceName", station.interfaceName)
        .optional("interfaceIdentity", station.interfaceIdentity)
        .required("ports", station.ports)
        .required("observations", station.observations)
        .required("evidence", station.evidence)
        .required("displayName", station.displayName)
        .optional("deviceType", station.deviceType)
        .optional("vendorName", station.vendorName)
        .optional("vendorID", station.vendorID)
        .optional("deviceID", station.deviceID)
        .optional("deviceInstance", station.deviceInstance)
        .optional("aliasName", station.aliasName)
        .optional("orderNumber", station.orderNumber)
        .optional("serialNumber", station.serialNumber)
        .optional("hardwareVersion", station.hardwareVersion)
        .optional("firmwareVersion", station.firmwareVersion)
        .required("firstSeen", station.firstSeen)
        .required("lastSeen", station.lastSeen)
        .required("sourceLastSeen", station.sourceLastSeen)
        .finish(std::move(station));
}

} // namespace json

} // namespace profinet
