/*
 * Hashes a diagnostics value from the same four members its equality compares, and maps those
 * members to and from JSON under matching keys.
 */
#include "session/ProfinetDiscoveryDiagnostics.hpp"

#include "support/Hasher.hpp"

namespace profinet {

std::size_t ProfinetDiscoveryDiagnostics::hashValue() const {
    Hasher hasher;
    hasher.combineAll(interfaceName, std::string(toString(phase)), messages);
    // An absent refresh time goes in as an empty optional, so it still takes its place in the
    // hash; a present one goes in as seconds since 1970.
    hasher.combine(lastRefresh ? std::optional(secondsSince1970(*lastRefresh)) : std::nullopt);
    return hasher.finalize();
}

namespace json {

Value Codec<ProfinetDiscoveryDiagnostics>::encode(const ProfinetDiscoveryDiagnostics& diagnostics,
                                                  const Style& style) {
    return ObjectWriter(style)
        .field("interfaceName", diagnostics.interfaceName)
        .field("phase", diagnostics.phase)
        .field("messages", diagnostics.messages)
        .field("lastRefresh", diagnostics.lastRefresh)
        .take();
}

Decoded<ProfinetDiscoveryDiagnostics>
Codec<ProfinetDiscoveryDiagnostics>::decode(const Value& value, const Style& style) {
    ProfinetDiscoveryDiagnostics diagnostics;
    // The keys must match those encode writes, or a written value no longer reads back.
    return ObjectReader(value, style)
        .required("interfaceName", diagnostics.interfaceName)
        .required("phase", diagnostics.phase)
        .required("messages", diagnostics.messages)
        .optional("lastRefresh", diagnostics.lastRefresh)
        .finish(std::move(diagnostics));
}

} // namespace json

} // namespace profinet
