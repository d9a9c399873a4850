#pragma once

#include "core/topology/TopologyGeometry.hpp"
#include "json/Json.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillmont {

/// The saved view of one topology workspace: dragged node positions, zoom, pan and filters.
/// The filter texts are the raw values of the filter choices, kept as text so that a value a
/// later version adds does not make the whole stored map unreadable.
struct TopologyWorkspaceSettings {
    /// A node centre in canvas coordinates.
    using Point = TopologyPoint;

    std::map<std::string, Point> positions;
    double scale = 1.0;
    double offsetX = 0;
    double offsetY = 0;
    std::string visibility = "connected";
    std::optional<std::string> manufacturer;
    std::string stationStatus = "all";
    std::string evidence = "all";
    /// 65535 stands for "edges without VLAN".
    std::optional<uint16_t> vlanID;

    bool operator==(const TopologyWorkspaceSettings&) const = default;
};

/// The saved views of all workspaces, by workspace id.
using TopologyWorkspaceSettingsMap = std::map<std::string, TopologyWorkspaceSettings>;

/// The stored map and the rules for reading and rewriting it. The map travels as one compact
/// JSON object (member names are workspace ids); every operation reads the whole stored text
/// and hands back the whole new text, so the caller only reads and writes one value.
namespace TopologyWorkspaceSettingsStorage {

/// At most this many workspaces stay stored after a save.
inline constexpr std::size_t maximumWorkspaceCount = 30;

/// The stored map; nothing when the text is absent, not JSON, or any record in it lacks a
/// required member or has one of the wrong type (the whole map is then unreadable).
std::optional<TopologyWorkspaceSettingsMap> decode(const std::optional<std::string>& stored);

/// The map as compact JSON; nothing when a number cannot be written (not finite), in which
/// case the caller keeps what it has.
std::optional<std::string> encode(const TopologyWorkspaceSettingsMap& map);

/// The saved record of one workspace, or nothing.
std::optional<TopologyWorkspaceSettings> load(const std::optional<std::string>& stored,
                                              std::string_view workspaceID);

/// Drops workspaces beyond the limit: the first workspace ids in plain character-code order,
/// never `keptWorkspaceID` (the record just saved).
void limitWorkspaceCount(TopologyWorkspaceSettingsMap& map, std::string_view keptWorkspaceID);

/// The text to store after saving `settings` for `workspaceID`: the stored map (an empty one
/// when it is unreadable) with the record set and the limit applied; nothing to write when
/// encoding fails.
std::optional<std::string> saving(const std::optional<std::string>& stored,
                                  const TopologyWorkspaceSettings& settings,
                                  std::string_view workspaceID);

/// The text to store after removing `workspaceID`'s record (rewritten even when it had none);
/// nothing to write when nothing is stored, the stored map is unreadable or encoding fails.
std::optional<std::string> removing(const std::optional<std::string>& stored,
                                    std::string_view workspaceID);

} // namespace TopologyWorkspaceSettingsStorage

} // namespace quillmont

namespace profinet::json {
/// {"x": 1.0, "y": 2.0}; both required.
template <> struct Codec<quillmont::TopologyPoint> {
    static Value encode(const quillmont::TopologyPoint& point, const Style& style);
    static Decoded<quillmont::TopologyPoint> decode(const Value& value, const Style& style);
};

/// Every member required except "manufacturer" and "vlanID", which are left out when absent
/// and read as absent when missing or null. Reading never fills in a missing required member.
template <> struct Codec<quillmont::TopologyWorkspaceSettings> {
    static Value encode(const quillmont::TopologyWorkspaceSettings& settings, const Style& style);
    static Decoded<quillmont::TopologyWorkspaceSettings> decode(const Value& value,
                                                                const Style& style);
};

/// An object whose member names are workspace ids.
template <> struct Codec<quillmont::TopologyWorkspaceSettingsMap> {
    static Value encode(const quillmont::TopologyWorkspaceSettingsMap& map, const Style& style);
    static Decoded<quillmont::TopologyWorkspaceSettingsMap> decode(const Value& value,
                                                                   const Style& style);
};
} // namespace profinet::json
