#pragma once

#include "configuration/ProfinetConfigurationRequest.hpp"
#include "configuration/ProfinetConfigurationResult.hpp"
#include "configuration/ProfinetConfigurationTransport.hpp"
#include "configuration/ProfinetTargetCandidate.hpp"
#include "configuration/ProfinetTargetResolutionResult.hpp"
#include "engine/ProfinetDCPFrameRouterError.hpp"
#include "model/ProfinetDCPDevice.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One DCP configuration job, and the search for the MAC that answers DCP around an observed
// device. Nothing is kept between calls; the network is reached only through the operations
// handed in, so tests drive both with scripted answers.
namespace profinet::ProfinetConfigurationExecutor {

/// Checks the MAC and the new value, optionally reads the device first, sends the Set,
/// optionally reads the new value back (at once, then twice more `verificationDelayNanoseconds`
/// apart), and reports how far it got. Never throws: every failure is a result. A cancellation
/// that ends the preflight Get fails the preflight; one before the Set is sent otherwise ends
/// the job as `preflightFailed` with `cancelledBeforeTheSetMessage`, and `before` the device
/// the preflight read, if it ran; one while the Set's answer is awaited as `rejected`; one
/// during the wait between read-backs as accepted but unverified.
asio::awaitable<ProfinetConfigurationResult> perform(ProfinetConfigurationRequest request,
                                                     double timeout,
                                                     uint64_t verificationDelayNanoseconds,
                                                     ProfinetConfigurationTransport transport);

/// The localized message of a job cancelled before its Set was sent: nothing was written.
std::string cancelledBeforeTheSetMessage();

/// Nothing when the change can be written; else the localized text of its problem.
std::optional<std::string> validate(const ProfinetConfigurationChange& change);

/// True exactly when the error reports a DCP request that got no answer in time.
bool isTimeout(const ProfinetDCPOperationError& error);

/// The evidence that the answering device `answering` is the observed device `observed`,
/// with its points and the confidence they give.
ProfinetTargetCandidate scoreCandidate(const ProfinetDCPDevice& answering,
                                       const ProfinetDCPDevice& observed);

/// The candidates by score descending, then MAC ascending, with the recommendation: the best
/// candidate when it scores 35 or more and is alone or 15 or more ahead of the next.
ProfinetTargetResolutionResult evaluateResolution(std::string observedMAC,
                                                  std::vector<ProfinetTargetCandidate> candidates,
                                                  std::vector<std::string> attemptedMACs,
                                                  double elapsed);

using GetOperation = decltype(ProfinetConfigurationTransport::get);

/// The time between two Gets of a target resolution, so that small devices keep up.
inline constexpr std::chrono::milliseconds resolutionPause{50};

/// Sends one DCP Get at a time to every MAC within `window` of the observed MAC (clamped to
/// 0...256), `resolutionPause` apart, scores every answer and evaluates them. A cancellation
/// stops before the next Get or during a pause and returns what was found so far.
asio::awaitable<ProfinetTargetResolutionResult> resolveTarget(ProfinetDCPDevice observed,
                                                              int64_t window,
                                                              double perCandidateTimeout,
                                                              GetOperation get);

} // namespace profinet::ProfinetConfigurationExecutor
