#pragma once

#include "protocol/ProfinetNetworkRefreshCommand.hpp"
#include "protocol/VantorelCommand.hpp"

#include <tl/expected.hpp>

#include <string>
#include <string_view>

namespace profinet {

/// Why the service refuses a command before acting on it.
struct VantorelValidationError {
    enum class Kind {
        /// The text says what is wrong with the address.
        invalidIPAddress,
        invalidInterface,
        invalidMAC,
        invalidVLAN,
        invalidWindow,
        invalidScanRange,
        invalidName,
    };

    Kind kind = Kind::invalidInterface;
    /// For `invalidIPAddress`: the text shown.
    std::string text;

    static VantorelValidationError invalidIPAddress(std::string text) {
        return {Kind::invalidIPAddress, std::move(text)};
    }

    /// The localized description: the payload for `invalidIPAddress`, else the case's text.
    std::string errorDescription() const;

    bool operator==(const VantorelValidationError&) const = default;
};

/// The checks of every value of a command that reaches the network or the host's configuration;
/// pure functions of the command.
namespace VantorelValidator {

using Result = tl::expected<void, VantorelValidationError>;

/// Nothing, or the first check that fails.
Result validate(const VantorelCommand& command);

/// Not empty, at most 32 bytes of UTF-8, only letters, marks and digits of any script and
/// ".", "_", "-".
Result validateInterfaceName(std::string_view name);

/// True when some character is neither a letter, mark or digit (Unicode categories L, M, N) nor
/// ".", "_" or "-"; bytes that are not UTF-8 count as such characters.
bool hasInvalidInterfaceCharacters(std::string_view name);

/// The adapter name, VLAN IDs 1...4094, a window of 0...64, and an extra ARP range within
/// the host limit of 1...65536.
Result validateRefreshCommand(const ProfinetNetworkRefreshCommand& command);

} // namespace VantorelValidator

} // namespace profinet
