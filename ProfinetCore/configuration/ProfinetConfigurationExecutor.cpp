/*
 * Carries out one PROFINET DCP write (station name or IP settings) and, separately, searches for
 * the device that answers DCP near an observed MAC. In a job, control runs through input checks,
 * an optional Get of the device, the Set and an optional series of read-back Gets; the first step
 * that fails ends it. The search sends Gets one after another, turns each answer into a scored
 * candidate and ranks them at the end. Both reach the network through one wrapper that turns
 * errors and exceptions into a plain failure, so callers branch on values. Cancellation has to be
 * checked before each awaited coroutine, because asio would otherwise throw there.
 */
#include "configuration/ProfinetConfigurationExecutor.hpp"

#include "codec/ProfinetDCPParser.hpp"
#include "model/ProfinetDCPDiscoveryError.hpp"
#include "station/ProfinetIPv4Validation.hpp"
#include "station/ProfinetMACAddress.hpp"
#include "support/Date.hpp"
#include "text/L10n.hpp"
#include "text/Text.hpp"

#include <asio/cancellation_state.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace profinet::ProfinetConfigurationExecutor {

namespace {

using Status = ProfinetConfigurationStatus;
using Confidence = ProfinetIdentityConfidence;

/// Every read-back Get waits at most this long, however long the job's timeout.
constexpr double readBackTimeoutLimit = 2.0;
// Pauses come only before the second and third attempt, so with the 2 second limit and a transport
// that keeps to its timeout, read-back adds at most 6 seconds plus two delays.
constexpr int readBackAttempts = 3;
/// The window of the "DCP MAC is within ±12 of observed port MAC" evidence, whatever window the
/// resolution searched: PROFINET devices number their interface and port MACs consecutively.
constexpr int64_t macRangeWindow = 12;
// A floor in seconds for the timeout the caller passes: 0 or a negative value becomes 0.1, while
// 0.5 stays 0.5.
constexpr double minimumPerCandidateTimeout = 0.1;

// The suffixes appended to the Set's own message are fixed texts, not looked up.
constexpr const char* sentDirectlySuffix =
    ". DCP Set was sent directly; no DCP Info readback was requested.";
// Each suffix brings its own leading full stop, so it joins on to a Set message that ends without
// one.
constexpr const char* verifiedSuffix = ". The new value was read back and verified.";
constexpr const char* unverifiedSuffix =
    ". The device accepted the request, but the new value could not be read back.";

/// Why a transport operation gave no result, as far as the job cares.
struct Failure {
    // Decides the job's status: true gives `timedOut`, false gives `preflightFailed` or
    // `rejected`, depending on the step that failed.
    bool timedOut = false;
    std::string description;
};

// The job assigns both kinds of Set result to one `Outcome<ProfinetDCPSetResult>`, so both must
// stay convertible to it.
template <class T> using Outcome = tl::expected<T, Failure>;

// asio throws at a co_await of a coroutine once the task is cancelled, so the job looks at the
// cancellation state itself before each one and never throws.
bool isCancelled(const asio::cancellation_state& state) {
    // The state holds a set of cancellation type bits; whichever of them is recorded counts as
    // cancelled.
    return state.cancelled() != asio::cancellation_type::none;
}

Failure failureOf(const ProfinetDCPOperationError& error) {
    return {isTimeout(error), errorDescription(error)};
}

/// An exception out of an operation (asio's cancellation of a co_await, or any other) is a
/// failure like any error that is not a timeout.
Failure failureOf(const std::exception_ptr& thrown) {
    // Rethrowing lets the handlers sort the exception by type. `std::system_error` derives from
    // `std::exception`, so its handler has to come first or the cancellation code would go
    // unnoticed.
    try {
        std::rethrow_exception(thrown);
    } catch (const std::system_error& error) {
        if (error.code() == asio::error::operation_aborted) {
            // Goes through the same conversion as a transport that reports `Cancelled` itself, so
            // both read alike. `isTimeout` is false for it, so a cancelled step is never reported
            // as timed out.
            return failureOf(ProfinetDCPOperationError(runtime::Cancelled{}));
        }
        return {false, error.what()};
    } catch (const std::exception& error) {
        return {false, error.what()};
    } catch (...) {
        return {false, L10n::string("The operation failed.")};
    }
}

/// Runs one transport operation; its error or exception becomes a Failure. An empty operation
/// fails like a send that could not happen.
template <class T, class Operation, class Request>
asio::awaitable<Outcome<T>> call(const Operation& operation, Request request, double timeout) {
    // Checked before the try block so that an absent operation yields a readable reason instead of
    // being called.
    if (!operation) {
        co_return tl::unexpected(
            failureOf(ProfinetDCPOperationError(ProfinetDCPDiscoveryError::sendFailed(
                L10n::string("No DCP transport is available.")))));
    }
    try {
        // `request` is this coroutine's own copy and can be moved from. `operation` is only a
        // reference, so the caller must keep it alive until this call has finished; the callers
        // here hold it in their own coroutine frame.
        auto answer = co_await operation(std::move(request), timeout);
        if (!answer) {
            co_return tl::unexpected(failureOf(answer.error()));
        }
        co_return std::move(*answer);
    } catch (...) {
        co_return tl::unexpected(failureOf(std::current_exception()));
    }
}

/// Waits `delay`; false when the task was cancelled during the wait. Call it only while the
/// task is not cancelled.
asio::awaitable<bool> pause(std::chrono::nanoseconds delay) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    asio::error_code error;
    // `redirect_error` delivers a cancelled wait through `error`; without it the co_await would
    // throw out of a function whose callers expect a bool.
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
    // Both checks are needed: the timer can expire normally just as a cancellation arrives, which
    // leaves `error` clear but the state set.
    co_return !error && !isCancelled(co_await asio::this_coro::cancellation_state);
}

// Tells whether the device now reports what was written. A field the device did not report counts
// as a mismatch, and for an address all three values have to agree, so a correct IP with an old
// gateway is not verified.
bool readBackMatches(const ProfinetConfigurationChange& change, const ProfinetDCPDevice& device) {
    if (const auto* name = change.asName()) {
        // The device's name is compared with the normalized form of the requested name, not with
        // the text as entered.
        const auto expected = ProfinetDCPParser::normalizedStationName(name->newName);
        return expected && device.dcpDeviceName && *device.dcpDeviceName == *expected;
    }
    // Not checked for null: a change that is not a name is taken to be an address, as `validate`
    // and `perform` also assume.
    const auto* address = change.asIP();
    return device.ipAddress && device.subnetMask && device.gateway &&
           *device.ipAddress == address->ipAddress && *device.subnetMask == address->subnetMask &&
           *device.gateway == address->gateway;
}

// The form in which the scoring compares addresses, names and types, and in which it quotes them
// in the evidence.
std::string normalizedText(std::string_view text) {
    return text::lowercased(text::trimmed(text));
}

/// Both present, equal after trimming and lowercasing, and not empty.
bool sameNormalizedText(const std::optional<std::string>& left,
                        const std::optional<std::string>& right) {
    if (!left || !right) {
        return false;
    }
    // Blank text is no evidence: "" and "  " both normalize to empty and must not earn points for
    // being equal.
    const auto normalizedLeft = normalizedText(*left);
    return !normalizedLeft.empty() &&
           text::canonicallyEqual(normalizedLeft, normalizedText(*right));
}

// Splits at colons and drops empty pieces: "00:1B::1C" gives "00", "1b", "1c". Callers therefore
// check for six parts before comparing; a MAC written with hyphens comes back as a single part.
std::vector<std::string> macParts(std::string_view mac) {
    std::vector<std::string> parts;
    const std::string lowered = text::lowercased(mac);
    std::size_t start = 0;
    while (start <= lowered.size()) {
        // Without a further colon `find` returns `npos`, which `min` cuts to the text's length, so
        // the last part ends there and the next `start` lies past the loop's limit.
        const auto end = std::min(lowered.find(':', start), lowered.size());
        if (end > start) {
            parts.push_back(lowered.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// Whole-number limits: 75 and up is confirmed, 35 to 74 probable, 1 to 34 possible, and 0
// unresolved. A matching station name alone (55) is probable; with a matching management IP (115)
// it is confirmed.
Confidence confidenceOfScore(int64_t score) {
    if (score > 74) {
        return Confidence::confirmed;
    }
    if (score > 34) {
        return Confidence::probable;
    }
    return score > 0 ? Confidence::possible : Confidence::unresolved;
}

} // namespace

// The error is a variant, and only two of its alternatives can report a timeout. Others,
// cancellation included, fall through to false.
bool isTimeout(const ProfinetDCPOperationError& error) {
    if (const auto* routerError = std::get_if<ProfinetDCPFrameRouterError>(&error)) {
        return routerError->kind == ProfinetDCPFrameRouterError::Case::requestTimedOut;
    }
    if (const auto* discoveryError = std::get_if<ProfinetDCPDiscoveryError>(&error)) {
        using Case = ProfinetDCPDiscoveryError::Case;
        switch (discoveryError->kind) {
        case Case::setIPTimedOut:
        case Case::setNameTimedOut:
        case Case::getTimedOut:
        case Case::signalTimedOut:
            return true;
        // A new timeout case has to be listed above, or jobs will report it as a rejection or a
        // failed preflight.
        default:
            return false;
        }
    }
    return false;
}

std::string cancelledBeforeTheSetMessage() {
    return L10n::string("The operation was cancelled; nothing was written.");
}

std::optional<std::string> validate(const ProfinetConfigurationChange& change) {
    if (const auto* address = change.asIP()) {
        // The validator returns a description of the problem, or nothing when the three values are
        // fine; wrapping it in `invalidAddress` gives it the same wording as a transport error.
        if (auto problem = ProfinetIPv4Validation::validate(address->ipAddress, address->subnetMask,
                                                            address->gateway)) {
            return ProfinetDCPDiscoveryError::invalidAddress(std::move(*problem))
                .errorDescription();
        }
        return std::nullopt;
    }
    // Only tests that a normalized form exists; the change itself is left as entered.
    if (!ProfinetDCPParser::normalizedStationName(change.asName()->newName)) {
        return ProfinetDCPDiscoveryError::invalidName(
                   L10n::string("Use a valid lowercase PROFINET station name."))
            .errorDescription();
    }
    return std::nullopt;
}

// The parameters are taken by value because they must live in the coroutine frame across every
// suspension.
asio::awaitable<ProfinetConfigurationResult> perform(ProfinetConfigurationRequest request,
                                                     double timeout,
                                                     uint64_t verificationDelayNanoseconds,
                                                     ProfinetConfigurationTransport transport) {
    ProfinetConfigurationResult result;
    result.startedAt = now();
    // Moves `result` out, so it may be called once only and as the last step; each use is directly
    // in a `co_return`.
    auto finish = [&result](Status status, std::string message) {
        result.status = status;
        result.message = std::move(message);
        result.finishedAt = now();
        return std::move(result);
    };

    auto mac = ProfinetMACAddress::normalized(request.targetMAC);
    // Stored before the check so that a job refused for its MAC still shows the MAC as it was
    // given; once the check has passed, the request is stored again with the normalized one.
    result.request = request;
    // A name or address is written to one device, never to every device behind a group address.
    if (!mac || ProfinetMACAddress::isGroupAddress(*mac)) {
        co_return finish(Status::preflightFailed, L10n::string("Invalid DCP target MAC."));
    }
    request.targetMAC = *mac;
    result.request = request;

    // Comes before any traffic, so an unusable value never reaches the device.
    if (auto problem = validate(request.change)) {
        co_return finish(Status::preflightFailed, std::move(*problem));
    }

    // Shared by the preflight and every read-back, so both ask the same device; it is const, and
    // each call takes a copy.
    const ProfinetDCPGetRequest getRequest{request.interfaceName, request.targetMAC,
                                           request.vlanID};
    // Three states: empty when no preflight ran, an error when the Get failed, a value when the
    // device was read.
    std::optional<Outcome<ProfinetDCPGetResult>> preflight;
    if (request.verifyWithDCPInfo && !isCancelled(co_await asio::this_coro::cancellation_state)) {
        preflight = co_await call<ProfinetDCPGetResult>(transport.get, getRequest, timeout);
    }
    // How the preflight ended tells what a cancellation before the Set did. A Get that ended on
    // it failed like any preflight, and says so with the cancellation as its reason; a Get that
    // read the device leaves that device as `before`; without a preflight there is only the
    // cancellation to report.
    if (preflight && !*preflight) {
        co_return finish(preflight->error().timedOut ? Status::timedOut : Status::preflightFailed,
                         L10n::format("DCP preflight failed; nothing was written. %@",
                                      {preflight->error().description}));
    }
    if (preflight) {
        result.before = std::move((*preflight)->device);
    }
    // Also reached when no preflight was asked for. It is the last point at which the job can
    // still promise that nothing was written.
    if (isCancelled(co_await asio::this_coro::cancellation_state)) {
        co_return finish(Status::preflightFailed, cancelledBeforeTheSetMessage());
    }

    Outcome<ProfinetDCPSetResult> set;
    if (const auto* name = request.change.asName()) {
        // Stays empty when no preflight ran or the device reported no name.
        std::string currentName;
        if (result.before && result.before->dcpDeviceName) {
            currentName = *result.before->dcpDeviceName;
        }
        // Named before the co_await: GCC 12 destroys an aggregate built inside one twice.
        ProfinetDCPNameAssignmentRequest setRequest{request.interfaceName, request.targetMAC,
                                                    request.vlanID,        std::move(currentName),
                                                    name->newName,         name->storePermanent};
        set = co_await call<ProfinetDCPSetNameResult>(transport.setName, std::move(setRequest),
                                                      timeout);
    } else {
        const auto* address = request.change.asIP();
        ProfinetDCPIPAssignmentRequest setRequest{
            request.interfaceName, request.targetMAC, request.vlanID,         address->ipAddress,
            address->subnetMask,   address->gateway,  address->storePermanent};
        set =
            co_await call<ProfinetDCPSetIPResult>(transport.setIP, std::move(setRequest), timeout);
    }
    // Unlike a preflight failure, the message is only the error's own text and makes no claim that
    // nothing was written, although `timedOut` can come from either step.
    if (!set) {
        co_return finish(set.error().timedOut ? Status::timedOut : Status::rejected,
                         std::move(set.error().description));
    }
    // The DCP operations fail on a negative answer, so the result's success flag is not read.
    result.xid = set->xid;
    const std::string setMessage = std::move(set->message);

    if (!request.verifyWithDCPInfo) {
        co_return finish(Status::acceptedUnverified, setMessage + sentDirectlySuffix);
    }

    // The job's timeout can shorten the wait but not lengthen it: 5 becomes 2, 0.5 stays 0.5.
    const double readBackTimeout = std::min(readBackTimeoutLimit, timeout);
    const auto delay = std::chrono::nanoseconds(verificationDelayNanoseconds);
    for (int attempt = 0; attempt < readBackAttempts; ++attempt) {
        // A cancelled task reads nothing more back: the Set stands, unverified.
        if (isCancelled(co_await asio::this_coro::cancellation_state)) {
            break;
        }
        // The first attempt reads at once, and a delay of 0 skips the timer altogether.
        if (attempt > 0 && delay.count() > 0 && !co_await pause(delay)) {
            break;
        }
        auto readBack =
            co_await call<ProfinetDCPGetResult>(transport.get, getRequest, readBackTimeout);
        // A failed Get and a device still showing the old value are treated alike: the next
        // attempt follows, and `after` stays unset unless a read matches.
        if (readBack && readBackMatches(request.change, readBack->device)) {
            result.after = std::move(readBack->device);
            co_return finish(Status::verified, setMessage + verifiedSuffix);
        }
    }
    co_return finish(Status::acceptedUnverified, setMessage + unverifiedSuffix);
}

// Adds points for each property the two devices share and records the reason beside them. The
// points are independent and add up, so several weak matches can outweigh one stronger one.
ProfinetTargetCandidate scoreCandidate(const ProfinetDCPDevice& answering,
                                       const ProfinetDCPDevice& observed) {
    ProfinetTargetCandidate candidate;
    candidate.device = answering;
    int64_t score = 0;
    auto add = [&candidate](std::string kind, std::string detail, Confidence confidence) {
        candidate.evidence.push_back({std::move(kind), std::move(detail), confidence});
    };

    // Carries no points: a device that merely answers keeps score 0 and is unresolved, even though
    // this entry itself is confirmed.
    add("dcp-response", L10n::format("DCP Get response from %@", {answering.macAddress}),
        Confidence::confirmed);

    // An assignment, not an addition, so it has to remain the first rule that sets the score.
    if (text::equalsIgnoringCase(observed.macAddress, answering.macAddress)) {
        score = 100;
        add("same-mac", L10n::string("Observed MAC is the DCP interface MAC"),
            Confidence::confirmed);
    }

    // The management address an LLDP neighbour announced wins over the IP, even when empty.
    const auto& observedAddress =
        observed.lldpManagementAddress ? observed.lldpManagementAddress : observed.ipAddress;
    if (sameNormalizedText(observedAddress, answering.ipAddress)) {
        score += 60;
        add("management-ip",
            L10n::format("Matching management IP %@", {normalizedText(*observedAddress)}),
            Confidence::confirmed);
    }

    const auto observedName = observed.profinetStationName();
    if (sameNormalizedText(observedName, answering.profinetStationName())) {
        score += 55;
        add("station-name",
            L10n::format("Matching station name %@", {normalizedText(*observedName)}),
            Confidence::confirmed);
    }

    if (sameNormalizedText(observed.deviceType, answering.deviceType)) {
        score += 20;
        add("device-type", L10n::string("Matching device type"), Confidence::probable);
    }

    // Both IDs must be present on both sides; two missing IDs do not count as equal.
    if (observed.vendorID && answering.vendorID && *observed.vendorID == *answering.vendorID &&
        observed.deviceID && answering.deviceID && *observed.deviceID == *answering.deviceID) {
        score += 25;
        add("vendor-device", L10n::string("Matching VendorID/DeviceID"), Confidence::probable);
    }

    const auto observedParts = macParts(observed.macAddress);
    const auto answeringParts = macParts(answering.macAddress);
    // The size checks also keep `begin() + 3` within the vectors. Only the first three octets are
    // compared.
    if (observedParts.size() == 6 && answeringParts.size() == 6 &&
        std::equal(observedParts.begin(), observedParts.begin() + 3, answeringParts.begin())) {
        score += 10;
        add("oui", L10n::string("Matching MAC vendor block"), Confidence::possible);
    }

    const auto nearby = ProfinetMACAddress::candidateAddresses(observed.macAddress, macRangeWindow);
    // The entries are compared exactly, so the answering MAC is lowercased first.
    if (std::find(nearby.begin(), nearby.end(), text::lowercased(answering.macAddress)) !=
        nearby.end()) {
        score += 10;
        add("mac-range", L10n::string("DCP MAC is within ±12 of observed port MAC"),
            Confidence::possible);
    }

    // Example: a matching station name (55), vendor block (10) and nearby MAC (10) make 75, just
    // confirmed; the last two alone make 20, only possible and too little for a recommendation.
    candidate.score = score;
    candidate.confidence = confidenceOfScore(score);
    return candidate;
}

ProfinetTargetResolutionResult evaluateResolution(std::string observedMAC,
                                                  std::vector<ProfinetTargetCandidate> candidates,
                                                  std::vector<std::string> attemptedMACs,
                                                  double elapsed) {
    // The order is fixed by score and then MAC text, so the result does not depend on which device
    // answered first.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& left, const auto& right) {
        if (left.score != right.score) {
            return left.score > right.score;
        }
        return left.device.macAddress < right.device.macAddress;
    });
    ProfinetTargetResolutionResult result;
    result.observedMAC = std::move(observedMAC);
    // Relies on the sort above. Scores of 75 and 60 give a recommendation, 75 and 65 do not, and a
    // lone candidate needs 35. Otherwise the result keeps its default recommendation fields.
    if (!candidates.empty() && candidates.front().score > 34 &&
        (candidates.size() == 1 || candidates[0].score - candidates[1].score >= 15)) {
        // Has to be copied before `candidates` is moved into the result below.
        result.recommendedTargetMAC = candidates.front().device.macAddress;
        result.isUnambiguous = true;
    }
    result.candidates = std::move(candidates);
    result.attemptedMACs = std::move(attemptedMACs);
    result.elapsed = elapsed;
    return result;
}

asio::awaitable<ProfinetTargetResolutionResult> resolveTarget(ProfinetDCPDevice observed,
                                                              int64_t window,
                                                              double perCandidateTimeout,
                                                              GetOperation get) {
    // A steady clock keeps `elapsed` right when the system time is changed during the search.
    const auto start = std::chrono::steady_clock::now();
    const double timeout = std::max(minimumPerCandidateTimeout, perCandidateTimeout);
    std::vector<ProfinetTargetCandidate> candidates;
    std::vector<std::string> attempted;
    for (const auto& mac : ProfinetMACAddress::candidateAddresses(observed.macAddress, window)) {
        // A window that crosses into group addresses has no device there to ask.
        if (ProfinetMACAddress::isGroupAddress(mac)) {
            continue;
        }
        if (isCancelled(co_await asio::this_coro::cancellation_state)) {
            break;
        }
        // Recorded before the Get, so silent MACs and one whose Get was cancelled are listed too.
        attempted.push_back(mac);
        ProfinetDCPGetRequest request{observed.interfaceName, mac, observed.vlanID};
        auto answer = co_await call<ProfinetDCPGetResult>(get, std::move(request), timeout);
        // A MAC that stays silent or answers badly simply has no candidate.
        if (answer) {
            candidates.push_back(scoreCandidate(answer->device, observed));
        }
        // The state is tested first because `pause` must not be entered once cancelled. The pause
        // also follows the last Get, so 20 Gets add a full second to `elapsed`.
        if (isCancelled(co_await asio::this_coro::cancellation_state) ||
            !co_await pause(resolutionPause)) {
            break;
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Also runs after an early stop, so the recommendation may then rest on only part of the
    // window; `attemptedMACs` shows how far the search got.
    co_return evaluateResolution(observed.macAddress, std::move(candidates), std::move(attempted),
                                 elapsed.count());
}

} // namespace profinet::ProfinetConfigurationExecutor
