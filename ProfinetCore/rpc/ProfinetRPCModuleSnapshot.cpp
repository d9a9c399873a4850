#include "rpc/ProfinetRPCModuleSnapshot.hpp"

#include "text/L10n.hpp"
#include "text/Text.hpp"

namespace profinet {

std::string ProfinetRPCModuleSnapshot::id() const {
    return std::to_string(api) + "-" + std::to_string(slot) + "-" + std::to_string(subslot);
}

std::string ProfinetRPCModuleSnapshot::locationText() const {
    return L10n::format("API %lld · Slot %lld · Subslot %lld",
                        {static_cast<int64_t>(api), static_cast<int64_t>(slot),
                         static_cast<int64_t>(subslot)});
}

std::string ProfinetRPCModuleSnapshot::identText() const {
    return L10n::format("Module 0x%08X · Submodule 0x%08X",
                        {static_cast<int64_t>(moduleIdentNumber),
                         static_cast<int64_t>(submoduleIdentNumber)});
}

std::optional<std::string> ProfinetRPCModuleSnapshot::detailText() const {
    std::string joined;
    for (const auto* part : {&orderNumber, &hardwareRevision, &firmwareVersion, &serialNumber}) {
        auto trimmed = text::trimmedNonEmpty(*part);
        if (!trimmed)
            continue;
        if (!joined.empty())
            joined += " · ";
        joined += *trimmed;
    }
    if (joined.empty())
        return std::nullopt;
    return joined;
}

} // namespace profinet
