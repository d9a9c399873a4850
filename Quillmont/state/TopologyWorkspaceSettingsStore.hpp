#pragma once

#include "core/topology/TopologyWorkspaceSettings.hpp"

#include <optional>
#include <string_view>

class QSettings;

// The saved topology views in the user's settings: one value under `key` holding the UTF-8
// JSON of all workspaces. Each operation reads the value afresh and writes it whole; nothing
// is kept between calls and nothing is reported to the caller. Main thread only.
namespace quillmont::TopologyWorkspaceSettingsStore {

inline constexpr std::string_view key = "quillmont.topologyWorkspaceSettings.v1";

/// The saved view of the workspace, or nothing (also when the stored value is unreadable).
std::optional<TopologyWorkspaceSettings> load(QSettings& settings, std::string_view workspaceID);

/// Stores the view of the workspace, keeping at most 30 workspaces and always this one; an
/// unreadable stored value is replaced. Writes nothing when the record cannot be encoded.
void save(QSettings& settings, const TopologyWorkspaceSettings& record,
          std::string_view workspaceID);

/// Deletes the workspace's saved view; leaves an unreadable stored value untouched.
void remove(QSettings& settings, std::string_view workspaceID);

/// The same on the application's default settings (QSettings()).
std::optional<TopologyWorkspaceSettings> load(std::string_view workspaceID);
void save(const TopologyWorkspaceSettings& record, std::string_view workspaceID);
void remove(std::string_view workspaceID);

} // namespace quillmont::TopologyWorkspaceSettingsStore
