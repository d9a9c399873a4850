#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace profinet {

/// One submodule of an inventory as the user sees it: the filter entry's numbers and, when its
/// I&M0 record was read, its identity texts.
struct ProfinetRPCModuleSnapshot {
    uint32_t api = 0;
    uint16_t slot = 0;
    uint16_t subslot = 0;
    uint32_t moduleIdentNumber = 0;
    uint32_t submoduleIdentNumber = 0;
    std::optional<std::string> orderNumber;
    std::optional<std::string> serialNumber;
    std::optional<std::string> hardwareRevision;
    std::optional<std::string> firmwareVersion;

    bool operator==(const ProfinetRPCModuleSnapshot&) const = default;

    /// "api-slot-subslot" in decimal ("0-1-32769"); not unique, duplicates are kept.
    std::string id() const;
    /// "API 0 · Slot 1 · Subslot 32769", localized.
    std::string locationText() const;
    /// "Module 0x00010203 · Submodule 0x0000000A", localized.
    std::string identText() const;
    /// Order number, hardware revision, firmware version and serial number, trimmed, the empty
    /// ones left out, joined by " · "; absent when none remains.
    std::optional<std::string> detailText() const;
};

} // namespace profinet
