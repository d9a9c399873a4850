/*
 * Builds, names, hashes and serializes single sightings. The constructor lower-cases the MAC, so
 * observations made through it match by plain text comparison, while the JSON decoder fills the
 * fields directly and bypasses that step. The id and the hash both take in observedAt, so
 * refreshing the date of a sighting gives it a new id.
 */
#include "station/ProfinetObservation.hpp"

#include "support/Hasher.hpp"
#include "text/Text.hpp"

#include <charconv>
#include <cmath>

namespace profinet {

ProfinetObservation::ProfinetObservation(std::string interfaceName,
                                         ProfinetDCPDiscoverySource source, std::string sourceMAC,
                                         std::optional<std::string> ipAddress,
                                         std::optional<std::string> stationName,
                                         std::optional<uint16_t> vlanID, Date observedAt)
    : interfaceName(std::move(interfaceName)), source(source),
      sourceMAC(text::lowercased(sourceMAC)), ipAddress(std::move(ipAddress)),
      stationName(std::move(stationName)), vlanID(vlanID), observedAt(observedAt) {}

std::string secondsText(Date date) {
    const double seconds = secondsSince1970(date);
    // Infinity and NaN leave here as words such as "inf"; further down they would gain a senseless
    // ".0".
    if (!std::isfinite(seconds)) {
        return std::to_string(seconds);
    }
    // Plain decimals for every realistic date (the shortest form would write 1.7e+09); the
    // exponent form only for magnitudes of 1e16 and more or below 1e-4, as Double texts do.
    const double magnitude = std::fabs(seconds);
    // Zero is excluded from the small magnitudes so that it becomes "0.0" and not an exponent
    // form.
    const bool exponent = magnitude >= 1e16 || (magnitude != 0 && magnitude < 1e-4);
    // Neither form needs more than about 24 characters for a double, so to_chars cannot run out of
    // room and its error code is not looked at.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, seconds,
                      exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // 60 arrives as "60" and becomes "60.0", while 90.25 already has its point. Exponent texts are
    // left alone, since "1e+16.0" would not be a number.
    if (!exponent && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string ProfinetObservation::id() const {
    return interfaceName + "-" + std::string(toString(source)) + "-" + sourceMAC + "-" +
           secondsText(observedAt);
}

// Covers the same fields as the defaulted ==; a field added to the struct joins == by itself but
// has to be added here by hand.
std::size_t ProfinetObservation::hashValue() const {
    return Hasher()
        .combineAll(interfaceName, source, sourceMAC, ipAddress, stationName, vlanID,
                    secondsSince1970(observedAt))
        .finalize();
}

namespace json {

Value Codec<ProfinetObservation>::encode(const ProfinetObservation& observation,
                                         const Style& style) {
    return ObjectWriter(style)
        .field("interfaceName", observation.interfaceName)
        .field("source", observation.source)
        .field("sourceMAC", observation.sourceMAC)
        .field("ipAddress", observation.ipAddress)
        .field("stationName", observation.stationName)
        .field("vlanID", observation.vlanID)
        .field("observedAt", observation.observedAt)
        .take();
}

Decoded<ProfinetObservation> Codec<ProfinetObservation>::decode(const Value& value,
                                                                const Style& style) {
    ProfinetObservation observation;
    // Reading goes straight into the members, so a MAC written in capitals stays so and differs
    // under == from its lower-case twin.
    return ObjectReader(value, style)
        .required("interfaceName", observation.interfaceName)
        .required("source", observation.source)
        .required("sourceMAC", observation.sourceMAC)
        .optional("ipAddress", observation.ipAddress)
        .optional("stationName", observation.stationName)
        .optional("vlanID", observation.vlanID)
        .required("observedAt", observation.observedAt)
        .finish(std::move(observation));
}

} // namespace json

} // namespace profinet
