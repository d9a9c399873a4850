/*
 * Converts, describes and sorts backend errors for VantorelRuntime, whose errorReply takes the
 * status from isUnavailability and the message from errorDescription.
 */
#include "runtime/VantorelBackend.hpp"

namespace profinet {

std::string errorDescription(const VantorelBackendError& error) {
    return std::visit(
        [](const auto& value) -> std::string {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, runtime::Cancelled>) {
                return errorDescription(ProfinetDCPOperationError{value});
            } else {
                return value.errorDescription();
            }
        },
        error);
}

VantorelBackendError backendError(const ProfinetDCPOperationError& error) {
    // Each alternative converts on its own; one that VantorelBackendError lacks would fail to
    // compile here.
    return std::visit([](const auto& value) -> VantorelBackendError { return value; }, error);
}

bool isUnavailability(const VantorelBackendError& error) {
    // The other three alternatives hold no ProfinetDCPDiscoveryError and so are answered as
    // failed, as is each kind left to default below.
    const auto* discovery = std::get_if<ProfinetDCPDiscoveryError>(&error);
    if (discovery == nullptr) {
        return false;
    }
    using Case = ProfinetDCPDiscoveryError::Case;
    switch (discovery->kind) {
    case Case::permissionDenied:
    case Case::interfaceUnavailable:
    case Case::noInterfaces:
    case Case::bpfUnavailable:
        return true;
    default:
        return false;
    }
}

} // namespace profinet
