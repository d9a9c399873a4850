/*
 * Asks one host over a single SNMP socket. A first Get for description, object identifier and name
 * decides whether the host counts as answering; a bounded GetNext walk over ifPhysAddress then
 * looks for a hardware address. Request ids run upwards from one random base, so each question of
 * a probe has its own. Only the first Get is decisive: a failed walk or name lookup just leaves
 * its field empty.
 */
#include "routed/ProfinetRoutedHostProbe.hpp"

#include "routed/ProfinetRoutedDiscoveryService.hpp"

#include "codec/ProfinetSNMPCodec.hpp"
#include "platform/linux/SNMPSocket.hpp"
#include "text/Text.hpp"

#include <algorithm>
#include <random>
#include <vector>

namespace profinet {

namespace {

namespace codec = ProfinetSNMPCodec;
using OID = std::vector<uint32_t>;

// RFC 1213 system group and interfaces table.
const OID sysDescr{1, 3, 6, 1, 2, 1, 1, 1, 0};
const OID sysObjectID{1, 3, 6, 1, 2, 1, 1, 2, 0};
const OID sysName{1, 3, 6, 1, 2, 1, 1, 5, 0};
// The column without a row index, so that the first GetNext from it yields the first row.
const OID ifPhysAddress{1, 3, 6, 1, 2, 1, 2, 2, 1, 6};

/// ifPhysAddress rows tried before giving up: enough to step over loopback and tunnel
/// interfaces without a hardware address, few enough to bound a host's cost.
constexpr uint32_t maximumWalkSteps = 12;

/// The base of a host's request ids, uniform over 0 to 2^31 - 2 from the system's random
/// source, so that a late answer to another probe is unlikely to match.
uint32_t randomRequestBase() {
    // One source per thread, because probes run in parallel on pool threads and would otherwise
    // share it unsynchronised.
    thread_local std::random_device source;
    return std::uniform_int_distribution<uint32_t>(0, 2147483646U)(source);
}

/// An OCTET STRING that is valid UTF-8, trimmed; nothing for another value or an empty text.
std::optional<std::string> textValue(const ProfinetSNMPValue& value) {
    if (value.tag != codec::octetStringTag) {
        return std::nullopt;
    }
    const std::string text(value.bytes.begin(), value.bytes.end());
    if (text::validUTF8(text) != text) {
        return std::nullopt;
    }
    return text::trimmedNonEmpty(text);
}

// One request and its answer. A missing response and one that does not decode both give nothing,
// so callers cannot tell them apart.
std::optional<std::vector<ProfinetSNMPValue>> query(SNMPSocket& socket, uint32_t requestID,
                                                    const std::string& community, uint8_t pduTag,
                                                    const std::vector<OID>& identifiers) {
    const auto request = codec::encodeRequest(requestID, community, pduTag, identifiers);
    const auto response = socket.exchange(request);
    if (!response) {
        return std::nullopt;
    }
    auto values = codec::decodeResponse(*response);
    if (!values) {
        return std::nullopt;
    }
    return std::move(*values);
}

// Each answer's identifier becomes the next question, which steps row by row through the column.
// The ids are base + 2 to base + 13, following the base + 1 of the system query.
std::optional<std::string> walkForMAC(SNMPSocket& socket, uint32_t requestBase,
                                      const std::string& community) {
    OID current = ifPhysAddress;
    for (uint32_t step = 0; step < maximumWalkSteps; ++step) {
        const auto values =
            query(socket, requestBase + 2 + step, community, codec::getNextRequestTag, {current});
        if (!values || values->empty()) {
            return std::nullopt;
        }
        const ProfinetSNMPValue& first = values->front();
        // The length is checked first, since std::equal reads as many components of the answer as
        // the prefix has.
        if (first.oid.size() < ifPhysAddress.size() ||
            !std::equal(ifPhysAddress.begin(), ifPhysAddress.end(), first.oid.begin())) {
            return std::nullopt; // past the column
        }
        if (auto mac = usableMACAddress(first.tag, first.bytes)) {
            return mac;
        }
        // Copied, because first refers into values, which ends with this iteration.
        current = first.oid;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> usableMACAddress(uint8_t tag, const std::vector<uint8_t>& bytes) {
    if (tag != codec::octetStringTag || bytes.size() != 6) {
        return std::nullopt;
    }
    const auto allEqualTo = [&](uint8_t octet) {
        return std::all_of(bytes.begin(), bytes.end(),
                           [octet](uint8_t byte) { return byte == octet; });
    };
    // The length check above matters here as well: all_of is true for an empty range.
    if (allEqualTo(0x00) || allEqualTo(0xFF)) {
        return std::nullopt;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : bytes) {
        if (!text.empty()) {
            text += ':';
        }
        // High half first, so 0x1b becomes "1" and then "b"; leading zeros are kept.
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::optional<RoutedHostProbeResult>
ProfinetRoutedDiscoveryService::probeHost(const RoutedHostProbeRequest& request) {
    auto socket =
        SNMPSocket::open(request.host, request.adapterName, request.timeoutSeconds, request.port);
    if (!socket) {
        return std::nullopt;
    }
    const uint32_t requestBase = randomRequestBase();
    const auto system = query(*socket, requestBase + 1, request.community, codec::getRequestTag,
                              {sysDescr, sysObjectID, sysName});
    // Ends the probe before the walk, so a silent host costs one exchange and not a second wait.
    if (!system || system->empty()) {
        return std::nullopt;
    }

    RoutedHostProbeResult result{request.host, {}, {}, {}, {}, {}};
    // Bindings are matched by identifier and not by position, so their order does not matter and
    // others are ignored.
    for (const ProfinetSNMPValue& value : *system) {
        // A later binding for the same identifier overrides an earlier one.
        if (value.oid == sysDescr) {
            result.systemDescription = textValue(value);
        } else if (value.oid == sysObjectID) {
            // Cleared first, so that a later binding of another type or one that does not decode
            // leaves no earlier value behind.
            result.objectIdentifier.reset();
            if (value.tag == codec::objectIdentifierTag) {
                if (const auto oid = codec::decodeObjectIdentifier(value.bytes)) {
                    result.objectIdentifier = codec::dottedText(*oid);
                }
            }
        } else if (value.oid == sysName) {
            result.systemName = textValue(value);
        }
    }
    // Without a usable row the result is still returned; the scan then counts the host as an
    // answer without a MAC.
    result.macAddress = walkForMAC(*socket, requestBase, request.community);
    // Closed before the name lookup, which does not use it and may block for a while.
    socket->close();
    if (request.reverseDNS) {
        result.dnsName = reverseDNSName(request.host);
    }
    return result;
}

} // namespace profinet
