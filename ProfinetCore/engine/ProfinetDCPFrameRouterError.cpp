/*
 * Turns a failed DCP operation into localized text: the variant overload asks whichever error is
 * held for its own message, and a router error picks its message by `kind`.
 */
#include "engine/ProfinetDCPFrameRouterError.hpp"

#include "text/L10n.hpp"

#include <array>
#include <charconv>

namespace profinet {

namespace {

/// Lowercase hexadecimal without leading zeros: service 3 reads "3", not "03".
std::string hexText(uint8_t value) {
    std::array<char, 2> digits{};
    // Two digits hold any `uint8_t` in base 16 (255 gives "ff"), so the conversion cannot run out
    // of room.
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
    // `to_chars` writes no terminator, so the end pointer sets the length.
    return {digits.data(), end};
}

} // namespace

std::string ProfinetDCPFrameRouterError::errorDescription() const {
    switch (kind) {
    case Case::requestTimedOut:
        return L10n::format("Timed out waiting for DCP service 0x%@ from %@.",
                            {hexText(matcher.serviceID), matcher.sourceMAC});
    case Case::duplicateRequest:
        return L10n::format("A DCP request with XID %u is already pending for %@.",
                            {std::int64_t{matcher.xid}, matcher.sourceMAC});
    case Case::receiveFailed:
        return L10n::format("The PROFINET interface reader failed: %@", {detail});
    case Case::stopped:
        return L10n::string("The PROFINET interface session stopped.");
    }
    // Reached only when `kind` holds none of the enumerators, since each case above returns.
    return {};
}

std::string errorDescription(const ProfinetDCPOperationError& error) {
    // A type added to the variant must have `errorDescription()` too, or this does not compile.
    return std::visit([](const auto& held) { return held.errorDescription(); }, error);
}

} // namespace profinet
