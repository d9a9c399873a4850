/*
 * Holds the options of a scan, brings them into range, and turns them into a local refresh
 * request, a hash or JSON. The constructor and the shared defaults both pass through normalize, so
 * the later steps can work on sorted, duplicate-free lists and clamped numbers. Routed subnets
 * stay text until validatedRoutedSubnets parses them and checks their combined host count against
 * the limit. localRequest uses that result but falls back to no extra subnets, so a caller that
 * needs the reason for a refusal has to ask validatedRoutedSubnets itself.
 */
#include "settings/ProfinetScanSettings.hpp"

#include "settings/ProfinetVLANSelection.hpp"
#include "support/Hasher.hpp"
#include "text/Text.hpp"

#include <algorithm>
#include <limits>

namespace profinet {

namespace {

// Stands in for a community that is empty after trimming, so normalize never leaves snmpCommunity
// empty.
constexpr const char* defaultCommunity = "kestra";

} // namespace

ProfinetScanSettings::ProfinetScanSettings(
    bool includeDCP, ProfinetDCPScanDestination dcpDestination, bool includeLLDP, bool includeARP,
    bool includeAutomaticDCPDetails, bool captureFrames, std::vector<uint16_t> taggedVLANIDs,
    int64_t macCandidateWindow, bool includeRoutedScan, std::vector<std::string> routedSubnets,
    bool includeSNMP, std::string snmpCommunity, bool includeReverseDNS,
    int64_t routedTimeoutMilliseconds, int64_t routedMaximumHosts, int64_t routedConcurrency)
    : includeDCP(includeDCP), dcpDestination(dcpDestination), includeLLDP(includeLLDP),
      includeARP(includeARP), includeAutomaticDCPDetails(includeAutomaticDCPDetails),
      captureFrames(captureFrames), taggedVLANIDs(std::move(taggedVLANIDs)),
      macCandidateWindow(macCandidateWindow), includeRoutedScan(includeRoutedScan),
      routedSubnets(std::move(routedSubnets)), includeSNMP(includeSNMP),
      snmpCommunity(std::move(snmpCommunity)), includeReverseDNS(includeReverseDNS),
      routedTimeoutMilliseconds(routedTimeoutMilliseconds), routedMaximumHosts(routedMaximumHosts),
      routedConcurrency(routedConcurrency) {
    // Runs on the members once all are set. The parameters share their names and two vectors and
    // the community were moved from, so code added to this body would see the emptied parameters
    // unless it writes this->.
    normalize();
}

const ProfinetScanSettings& ProfinetScanSettings::standard() {
    // Built on the first call and shared afterwards; the language makes this initialisation safe
    // when several threads arrive at once.
    static const ProfinetScanSettings defaults = [] {
        ProfinetScanSettings settings;
        settings.normalize();
        return settings;
    }();
    return defaults;
}

// Running it again on its own result changes nothing. Out-of-range numbers are pulled to the
// nearest bound and unusable list entries dropped, so it reports no error.
void ProfinetScanSettings::normalize() {
    std::erase_if(taggedVLANIDs, [](uint16_t id) {
        return id < ProfinetVLANSelection::firstVLANID || id > ProfinetVLANSelection::lastVLANID;
    });
    // std::unique removes only neighbouring duplicates, so the sort has to come first: {20, 5000,
    // 1, 20} has lost 5000 above, becomes {1, 20, 20} here and ends as {1, 20}.
    std::sort(taggedVLANIDs.begin(), taggedVLANIDs.end());
    taggedVLANIDs.erase(std::unique(taggedVLANIDs.begin(), taggedVLANIDs.end()),
                        taggedVLANIDs.end());

    macCandidateWindow = std::clamp<int64_t>(macCandidateWindow, 0, 64);

    // Trimming comes before the empty check and the deduplication, so a blank entry disappears and
    // two entries differing only in outer spaces become one. The text is not parsed here; a
    // malformed subnet stays in the list until validatedRoutedSubnets meets it.
    for (std::string& subnet : routedSubnets) {
        subnet = text::trimmed(subnet);
    }
    std::erase_if(routedSubnets, [](const std::string& subnet) { return subnet.empty(); });
    // Plain text order, character by character: "10.0.0.0/8" < "192.168.1.0/24" < "9.0.0.0/8".
    std::sort(routedSubnets.begin(), routedSubnets.end());
    routedSubnets.erase(std::unique(routedSubnets.begin(), routedSubnets.end()),
                        routedSubnets.end());

    snmpCommunity = text::trimmed(snmpCommunity);
    if (snmpCommunity.empty()) {
        snmpCommunity = defaultCommunity;
    }

    routedTimeoutMilliseconds = std::clamp<int64_t>(routedTimeoutMilliseconds, 100, 5000);
    // At least one host and one concurrent task remain, so a zero or negative setting becomes 1.
    // std::clamp needs its lower bound not to exceed the upper, so maximumAdditionalARPHostLimit
    // must stay at 1 or more.
    routedMaximumHosts = std::clamp<int64_t>(routedMaximumHosts, 1, maximumAdditionalARPHostLimit);
    routedConcurrency = std::clamp<int64_t>(routedConcurrency, 1, 128);
}

// Stops at the first entry that does not parse and returns that text in the error; the host total
// is checked only when every entry is valid. An empty list succeeds with an empty result.
tl::expected<std::vector<ProfinetIPv4CIDR>, ProfinetScanSettingsError>
ProfinetScanSettings::validatedRoutedSubnets() const {
    std::vector<ProfinetIPv4CIDR> subnets;
    subnets.reserve(routedSubnets.size());
    for (const std::string& text : routedSubnets) {
        const auto subnet = ProfinetIPv4CIDR::fromText(text);
        if (!subnet) {
            return tl::unexpected(ProfinetScanSettingsError::invalidSubnet(text));
        }
        subnets.push_back(*subnet);
    }
    // Each subnet holds fewer than 2^32 hosts; the total saturates instead of wrapping however
    // many entries the list has.
    int64_t total = 0;
    for (const ProfinetIPv4CIDR& subnet : subnets) {
        const int64_t count = subnet.usableHostCount();
        // The comparison subtracts from the maximum instead of adding first, because signed
        // overflow is undefined. Counts are summed per entry, so hosts covered by two overlapping
        // subnets count twice.
        total = total > std::numeric_limits<int64_t>::max() - count
                    ? std::numeric_limits<int64_t>::max()
                    : total + count;
    }
    // A total equal to the limit still passes.
    if (total > routedMaximumHosts) {
        return tl::unexpected(ProfinetScanSettingsError::tooManyHosts(total));
    }
    return subnets;
}

ProfinetDCPRefreshRequest ProfinetScanSettings::localRequest(const std::string& interfaceName,
                                                             bool exhaustive) const {
    std::vector<ProfinetIPv4CIDR> extraSubnets;
    if (includeARP && includeRoutedScan) {
        // An invalid entry or too many hosts discards the whole list, not just the offending
        // subnet, and the request is still made without extra subnets.
        extraSubnets = validatedRoutedSubnets().value_or(std::vector<ProfinetIPv4CIDR>{});
    }
    // The request's own constructor keeps VLANs 1-4094, sorts and deduplicates the subnets and
    // clamps the host limit and the window.
    return ProfinetDCPRefreshRequest(interfaceName, exhaustive, taggedVLANIDs,
                                     std::move(extraSubnets), routedMaximumHosts, dcpDestination,
                                     includeDCP, includeLLDP, includeARP,
                                     includeAutomaticDCPDetails, captureFrames, macCandidateWindow);
}

// Takes the lists in their stored order, so two settings naming the same VLANs in different order
// hash alike only once normalize has sorted them.
std::size_t ProfinetScanSettings::hashValue() const {
    return Hasher()
        .combineAll(includeDCP, dcpDestination, includeLLDP, includeARP, includeAutomaticDCPDetails,
                    captureFrames, taggedVLANIDs, macCandidateWindow, includeRoutedScan,
                    routedSubnets, includeSNMP, snmpCommunity, includeReverseDNS,
                    routedTimeoutMilliseconds, routedMaximumHosts, routedConcurrency)
        .finalize();
}

namespace json {

// The keys are spelled out again in decode; renaming or adding one here needs the same change
// there for a round trip to work.
Value Codec<ProfinetScanSettings>::encode(const ProfinetScanSettings& settings,
                                          const Style& style) {
    return ObjectWriter(style)
        .field("includeDCP", settings.includeDCP)
        .field("dcpDestination", settings.dcpDestination)
        .field("includeLLDP", settings.includeLLDP)
        .field("includeARP", settings.includeARP)
        .field("includeAutomaticDCPDetails", settings.includeAutomaticDCPDetails)
        .field("captureFrames", settings.captureFrames)
        .field("taggedVLANIDs", settings.taggedVLANIDs)
        .field("macCandidateWindow", settings.macCandidateWindow)
        .field("includeRoutedScan", settings.includeRoutedScan)
        .field("routedSubnets", settings.routedSubnets)
        .field("includeSNMP", settings.includeSNMP)
        .field("snmpCommunity", settings.snmpCommunity)
        .field("includeReverseDNS", settings.includeReverseDNS)
        .field("routedTimeoutMilliseconds", settings.routedTimeoutMilliseconds)
        .field("routedMaximumHosts", settings.routedMaximumHosts)
        .field("routedConcurrency", settings.routedConcurrency)
        .take();
}

Decoded<ProfinetScanSettings> Codec<ProfinetScanSettings>::decode(const Value& value,
                                                                  const Style& style) {
    ProfinetScanSettings settings;
    // The readers fill the members of the local object before finish receives it: the chain to the
    // left of a call is evaluated before its arguments, so the move hands over the filled
    // settings.
    return ObjectReader(value, style)
        .required("includeDCP", settings.includeDCP)
        .required("dcpDestination", settings.dcpDestination)
        .required("includeLLDP", settings.includeLLDP)
        .required("includeARP", settings.includeARP)
        .required("includeAutomaticDCPDetails", settings.includeAutomaticDCPDetails)
        .required("captureFrames", settings.captureFrames)
        .required("taggedVLANIDs", settings.taggedVLANIDs)
        .required("macCandidateWindow", settings.macCandidateWindow)
        .required("includeRoutedScan", settings.includeRoutedScan)
        .required("routedSubnets", settings.routedSubnets)
        .required("includeSNMP", settings.includeSNMP)
        .required("snmpCommunity", settings.snmpCommunity)
        .required("includeReverseDNS", settings.includeReverseDNS)
        .required("routedTimeoutMilliseconds", settings.routedTimeoutMilliseconds)
        .required("routedMaximumHosts", settings.routedMaximumHosts)
        .required("routedConcurrency", settings.routedConcurrency)
        .finish(std::move(settings));
}

} // namespace json

} // namespace profinet
