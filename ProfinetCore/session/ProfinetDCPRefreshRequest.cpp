/*
 * Turns refresh options into a normalised value that can be compared and hashed. The constructor
 * does the cleaning in its initialiser list, and forSession sends both its defaults and a caller's
 * options through it. Equality and hash then work on the cleaned fields.
 */
#include "session/ProfinetDCPRefreshRequest.hpp"

#include "station/ProfinetMACAddress.hpp"
#include "support/Hasher.hpp"

#include <algorithm>

namespace profinet {

namespace {

/// Directed Identify covers at most this many MACs on each side of a controller: PROFINET
/// devices rarely spread their interface and port MACs further.
constexpr int64_t maximumMACCandidateWindow = 64;

} // namespace

// Inside the parentheses a name means the parameter, not the member it hides, so a string or
// subnet list already moved from must not be read again there. Sorted subnets make two requests
// that list them in different order equal, while VLANs 10, 20 and 20, 10 stay different. A window
// of 100 becomes 64 and -5 becomes 0.
ProfinetDCPRefreshRequest::ProfinetDCPRefreshRequest(
    std::string interfaceName, bool exhaustive, std::vector<uint16_t> vlanIDs,
    std::vector<ProfinetIPv4CIDR> additionalARPSubnets, int64_t maximumAdditionalARPHosts,
    ProfinetDCPScanDestination destination, bool includeDCP, bool includeLLDP, bool includeARP,
    bool includeAutomaticDCPDetails, bool captureFrames, int64_t macCandidateWindow)
    : interfaceName(std::move(interfaceName)), exhaustive(exhaustive),
      vlanIDs(validVLANIDs(vlanIDs)),
      additionalARPSubnets(sortedUniqueSubnets(std::move(additionalARPSubnets))),
      maximumAdditionalARPHosts(clampedAdditionalARPHosts(maximumAdditionalARPHosts)),
      destination(destination), includeDCP(includeDCP), includeLLDP(includeLLDP),
      includeARP(includeARP), includeAutomaticDCPDetails(includeAutomaticDCPDetails),
      captureFrames(captureFrames),
      macCandidateWindow(std::clamp<int64_t>(macCandidateWindow, 0, maximumMACCandidateWindow)) {}

ProfinetDCPRefreshRequest
ProfinetDCPRefreshRequest::forSession(const std::string& interfaceName,
                                      const std::optional<ProfinetDCPRefreshRequest>& options) {
    if (!options) {
        // The five true values are, in order, DCP, LLDP, ARP, automatic details and frame capture;
        // a swapped pair would still compile.
        return ProfinetDCPRefreshRequest(interfaceName, false, {}, {}, 1024,
                                         ProfinetDCPScanDestination::both, true, true, true, true,
                                         true, ProfinetMACAddress::defaultCandidateWindow);
    }
    // Rebuilding instead of copying cleans fields assigned after construction: a window set to 500
    // comes out as 64.
    return ProfinetDCPRefreshRequest(
        interfaceName, options->exhaustive, options->vlanIDs, options->additionalARPSubnets,
        options->maximumAdditionalARPHosts, options->destination, options->includeDCP,
        options->includeLLDP, options->includeARP, options->includeAutomaticDCPDetails,
        options->captureFrames, options->macCandidateWindow);
}

// Covers the same fields as the defaulted equality, so equal requests hash equally. A new member
// joins the equality by itself but has to be added here by hand.
std::size_t ProfinetDCPRefreshRequest::hashValue() const {
    return Hasher()
        .combineAll(interfaceName, exhaustive, vlanIDs, additionalARPSubnets,
                    maximumAdditionalARPHosts, std::string(toString(destination)), includeDCP,
                    includeLLDP, includeARP, includeAutomaticDCPDetails, captureFrames,
                    macCandidateWindow)
        .finalize();
}

} // namespace profinet
