#pragma once

#include "model/ProfinetDCPNetworkInterface.hpp"
#include "rpc/ProfinetRPCPortRecord.hpp"
#include "rpc/ProfinetRPCServiceError.hpp"
#include "station/ProfinetStation.hpp"
#include "support/Date.hpp"
#include "topology/ProfinetTopologyDifference.hpp"
#include "topology/ProfinetTopologySnapshot.hpp"
#include "json/Json.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace profinet {

/// The port records read over PROFINET RPC, by the id of the station they were read from.
using ProfinetRPCPortRecordsByStation = std::map<std::string, std::vector<ProfinetRPCPortRecord>>;

/// Why a topology reference file could not be read: the JSON reader's error, or
/// ProfinetRPCServiceError::unsupportedRecord for another schema version.
struct ProfinetTopologyReferenceError {
    std::variant<json::DecodeError, ProfinetRPCServiceError> reason;

    /// The message for the user.
    std::string errorDescription() const;
    bool operator==(const ProfinetTopologyReferenceError&) const = default;
};

namespace ProfinetTopologyBuilder {

/// The settings of topology reference and inventory files: ISO 8601 dates in UTC with whole
/// seconds; the writer sorts keys and the caller picks pretty-printing.
inline constexpr json::Style fileStyle{json::DateStyle::internetDateTime};

/// The graph of one adapter: the host vertex, a vertex per station, a link from the host to
/// every LLDP port of a station, and a link for each neighbour a station reports in its
/// PDPortDataReal records (a neighbour matching no station becomes a vertex of its own).
/// `now` stamps the snapshot and every RPC link. Never fails.
ProfinetTopologySnapshot build(const std::vector<ProfinetStation>& stations,
                               const ProfinetDCPNetworkInterface& interface,
                               const ProfinetRPCPortRecordsByStation& rpcPortRecordsByStation,
                               Date now = profinet::now());

/// The findings between a rebuilt topology and a reference, by identifiers only: missing
/// vertices, new vertices, missing links, new links, each in list order. An identifier that
/// repeats within one list (a damaged reference file) counts once, at its first occurrence.
std::vector<ProfinetTopologyDifference> compare(const ProfinetTopologySnapshot& current,
                                                const ProfinetTopologySnapshot& reference);

/// The reference file's bytes: pretty-printed JSON, keys sorted, dates in whole seconds UTC.
/// Texts that are not valid UTF-8 are written with U+FFFD in their place.
std::vector<uint8_t> encodeReference(const ProfinetTopologySnapshot& snapshot);

/// The snapshot a reference file holds; fails with the JSON reader's error for a file that is
/// not one, and with unsupportedRecord for a schema version other than 1.
tl::expected<ProfinetTopologySnapshot, ProfinetTopologyReferenceError>
decodeReference(std::span<const uint8_t> bytes);

} // namespace ProfinetTopologyBuilder

} // namespace profinet
