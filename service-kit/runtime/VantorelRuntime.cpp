#include "runtime/VantorelRuntime.hpp"

#include "protocol/VantorelCodec.hpp"
#include "station/ProfinetMACAddress.hpp"
#include "station/ProfinetStationCorrelator.hpp"
#include "text/L10n.hpp"
#include "text/Text.hpp"
#include "validation/VantorelValidator.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <type_traits>
#include <vector>

namespace profinet {

// A running monitoring task: cancelled through its slot, which stays alive until the task ends.
struct VantorelRuntime::MonitoringTask {
    asio::cancellation_signal signal;
    bool cancelled = false;
    bool ended = false;

    void cancel() {
        if (!cancelled && !ended) {
            cancelled = true;
            signal.emit(asio::cancellation_type::terminal);
        }
    }
};

// A Get or target search that runs for a client: cancelled through its slot when the client
// leaves.
struct VantorelRuntime::CancellableCommand {
    asio::cancellation_signal signal;
    bool cancelled = false;
};

namespace {

// The room a poll reply needs besides its events: the version, status, message and empty lists.
constexpr std::size_t replyEnvelopeBytes = 1024;

VantorelReply reply(VantorelReplyStatus status, std::string message) {
    return VantorelReply::withStatus(status, std::move(message));
}

std::string adapterMessage(std::string_view format, const std::string& adapterName) {
    return L10n::format(format, {text::excerpt(adapterName)});
}

std::string noSessionMessage() {
    return L10n::string("No monitoring session is active for this client.");
}

// The canonical MAC, or the text in lower case when it does not normalise (validation has
// already refused such texts).
std::string normalizedMAC(const std::string& text) {
    if (auto canonical = ProfinetMACAddress::normalized(text)) {
        return *canonical;
    }
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char character) {
        return static_cast<char>(std::tolower(character));
    });
    return lower;
}

// Most polls find nothing new, and their replies are all alike: the text of the last reply a
// thread wrote is kept and handed out again while the replies stay equal. Per thread, as the
// replies are written on the clients' executors.
tl::expected<std::string, VantorelCodec::EncodeError> encodedReply(const VantorelReply& reply) {
    thread_local std::optional<std::pair<VantorelReply, std::string>> last;
    if (last && last->first == reply) {
        return last->second;
    }
    auto encoded = VantorelCodec::encode(reply);
    if (encoded) {
        last.emplace(reply, *encoded);
    }
    return encoded;
}

VantorelReply errorReply(const VantorelBackendError& error) {
    return reply(isUnavailability(error) ? VantorelReplyStatus::unavailable
                                         : VantorelReplyStatus::failed,
                 errorDescription(error));
}

ProfinetConfigurationRequest coreRequest(const ProfinetNetworkConfigurationCommand& command) {
    ProfinetConfigurationRequest request;
    request.interfaceName = command.target.interfaceName;
    request.targetMAC = normalizedMAC(command.target.targetMAC);
    request.vlanID = command.target.vlanID;
    if (const auto* name = command.change.as<ProfinetNetworkConfigurationChange::Name>()) {
        request.change = ProfinetConfigurationChange::name(name->name, command.storePermanent);
    } else if (const auto* ip = command.change.as<ProfinetNetworkConfigurationChange::IP>()) {
        request.change = ProfinetConfigurationChange::ip(ip->ipAddress, ip->subnetMask,
                                                         ip->gateway, command.storePermanent);
    }
    request.verifyWithDCPInfo = command.verifyWithDCPInfo;
    return request;
}

template <class Request> Request targetRequest(const ProfinetNetworkTargetCommand& target) {
    Request request;
    request.interfaceName = target.interfaceName;
    request.targetMAC = normalizedMAC(target.targetMAC);
    request.vlanID = target.vlanID;
    return request;
}

} // namespace

VantorelRuntime::VantorelRuntime(asio::any_io_executor executor,
                                 std::shared_ptr<VantorelBackend> backend, Limits limits, Log log)
    : strand(asio::make_strand(VantorelMemoryTracker::theService(std::move(executor)))),
      backend(std::move(backend)), limits(limits), log(std::move(log)) {}

std::shared_ptr<VantorelRuntime> VantorelRuntime::make(asio::any_io_executor executor,
                                                       std::shared_ptr<VantorelBackend> backend,
                                                       Limits limits, Log log) {
    return std::shared_ptr<VantorelRuntime>(
        new VantorelRuntime(std::move(executor), std::move(backend), limits, std::move(log)));
}

VantorelRuntime::~VantorelRuntime() {
    // The tasks hold the runtime weakly; cancelling them here lets each end at its next wait.
    for (auto& [name, task] : monitoringTasks) {
        asio::dispatch(strand, [task] { task->cancel(); });
    }
}

asio::awaitable<VantorelReply> VantorelRuntime::handle(VantorelCommand command,
                                                       std::string clientID) {
    return handle(std::move(command), Caller{std::move(clientID)});
}

asio::awaitable<VantorelReply> VantorelRuntime::handle(VantorelCommand command, Caller caller) {
    auto self = shared_from_this();
    auto task = perform(std::move(command), std::move(caller));
    Outcome outcome;
    try {
        outcome =
            std::move(*co_await asio::co_spawn(forCaller(), std::move(task), asio::use_awaitable));
    } catch (const std::exception& error) {
        // Nothing below throws by design (allocation aside); a surprise still gets an answer,
        // so that no request is left without one.
        outcome.reply = reply(VantorelReplyStatus::failed, error.what());
    }
    for (const auto& text : outcome.events) {
        if (auto event = VantorelCodec::decode<VantorelEvent>(*text)) {
            outcome.reply.events.push_back(std::move(*event));
        }
    }
    co_return std::move(outcome.reply);
}

std::size_t VantorelRuntime::EncodedReply::size() const {
    std::size_t bytes = head.size() + tail.size();
    for (const auto& text : events) {
        bytes += text->size();
    }
    return bytes + (events.empty() ? 0 : events.size() - 1);
}

std::string VantorelRuntime::EncodedReply::joined() const {
    std::string text;
    text.reserve(size());
    text += head;
    for (std::size_t index = 0; index < events.size(); ++index) {
        if (index > 0) {
            text.push_back(',');
        }
        text += *events[index];
    }
    text += tail;
    return text;
}

asio::awaitable<VantorelRuntime::EncodedReply>
VantorelRuntime::handleEncoded(VantorelCommand command, Caller caller) {
    // The task that answers the command is the one `clientLeft` cancels: a task of its own for
    // that made every waiting Get larger by a kilobyte.
    auto task = std::make_shared<CancellableCommand>();
    auto slot = task->signal.slot();
    // Made before the task is handed on: arguments are evaluated in no set order.
    auto performing = perform(std::move(command), std::move(caller), task);
    auto work = encodedWhenDone(shared_from_this(), std::move(performing), std::move(task));
    return asio::co_spawn(forCaller(), std::move(work),
                          asio::bind_cancellation_slot(slot, asio::use_awaitable));
}

asio::awaitable<VantorelRuntime::EncodedReply>
VantorelRuntime::encodedWhenDone(std::shared_ptr<VantorelRuntime> self,
                                 asio::awaitable<Answer> work,
                                 std::shared_ptr<CancellableCommand> task) {
    // The work reaches into the runtime until it ends, and its task's slot stays bound to it.
    const auto keptAlive = std::move(self);
    const auto slotKept = std::move(task);
    Answer done;
    try {
        done = co_await std::move(work);
    } catch (const std::exception& error) {
        // Nothing below throws by design (allocation aside); a surprise still gets an answer,
        // so that no request is left without one.
        done = answered(reply(VantorelReplyStatus::failed, error.what()));
    }
    co_return encodedOutcome(std::move(*done));
}

VantorelRuntime::Answer VantorelRuntime::answered(VantorelReply reply) {
    return std::make_unique<Outcome>(Outcome{std::move(reply), {}});
}

VantorelRuntime::EncodedReply VantorelRuntime::encodedOutcome(Outcome outcome) {
    auto encoded = encodedReply(outcome.reply);
    if (!encoded) {
        return EncodedReply{};
    }
    if (outcome.events.empty()) {
        return EncodedReply{std::move(*encoded), {}, {}};
    }
    // A poll reply has no other part that could hold this text: its events go in here.
    constexpr std::string_view emptyEvents = "\"events\":[]";
    const auto position = encoded->find(emptyEvents);
    if (position == std::string::npos) {
        return EncodedReply{};
    }
    const auto split = position + emptyEvents.size() - 1;
    return EncodedReply{encoded->substr(0, split), std::move(outcome.events),
                        encoded->substr(split)};
}

asio::awaitable<void> VantorelRuntime::clientLeft(std::string clientID) {
    auto self = shared_from_this();
    auto body = [](std::shared_ptr<VantorelRuntime> runtime,
                   std::string client) -> asio::awaitable<void> {
        runtime->departedClients.insert(client);
        const auto [first, last] = runtime->cancellableCommands.equal_range(client);
        for (auto command = first; command != last; ++command) {
            if (!command->second->cancelled) {
                command->second->cancelled = true;
                command->second->signal.emit(asio::cancellation_type::terminal);
            }
        }
        co_return;
    };
    auto task = body(self, std::move(clientID));
    co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
}

asio::awaitable<VantorelRuntime::Answer> VantorelRuntime::forClient(std::string clientID,
                                                                    asio::awaitable<Answer> work) {
    if (departedClients.contains(clientID)) {
        co_return notStartedForLeaver();
    }
    co_return co_await std::move(work);
}

VantorelRuntime::Answer VantorelRuntime::notStartedForLeaver() {
    // Nobody would read what it found, or learn what it changed. Made outside the coroutines:
    // each would keep room for the reply for as long as it runs.
    return answered(reply(VantorelReplyStatus::failed,
                          L10n::string("The client has left; this command was not started.")));
}

asio::awaitable<VantorelRuntime::Answer>
VantorelRuntime::untilClientLeaves(std::string clientID, asio::awaitable<Answer> work,
                                   std::shared_ptr<CancellableCommand> task) {
    if (departedClients.contains(clientID)) {
        co_return co_await forClient(std::move(clientID), std::move(work));
    }
    if (task) {
        const auto entry = cancellableCommands.emplace(std::move(clientID), std::move(task));
        std::exception_ptr thrown;
        Answer answer;
        try {
            answer = co_await std::move(work);
        } catch (...) {
            thrown = std::current_exception();
        }
        cancellableCommands.erase(entry);
        if (thrown) {
            std::rethrow_exception(thrown);
        }
        co_return answer;
    }
    // Its own task with its own slot: the cancellation reaches the backend's waits (a Get's
    // answer, the pause between a search's Gets), nothing else of the command waits. Emitted on
    // the strand, where the task runs. What the task hands back is a pointer: a command's
    // result held once more for each of the task's layers would make every Get larger.
    auto command = std::make_shared<CancellableCommand>();
    const auto entry = cancellableCommands.emplace(std::move(clientID), command);
    auto [thrown, answer] = co_await asio::co_spawn(
        co_await asio::this_coro::executor, std::move(work),
        asio::bind_cancellation_slot(command->signal.slot(),
                                     asio::experimental::as_tuple(asio::use_awaitable)));
    cancellableCommands.erase(entry);
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    co_return std::move(answer);
}

asio::awaitable<void> VantorelRuntime::clientDisconnected(std::string clientID) {
    auto self = shared_from_this();
    auto task = disconnect(std::move(clientID));
    co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
}

asio::awaitable<void> VantorelRuntime::shutdown() {
    auto self = shared_from_this();
    auto body = [](std::shared_ptr<VantorelRuntime> runtime) -> asio::awaitable<void> {
        runtime->sessionStartSequence.clear();
        runtime->sessionsPerInterface.clear();
        runtime->sessionsPerClient.clear();
        runtime->sessionsPerUser.clear();
        runtime->userOfClient.clear();
        runtime->adaptersReachedByDeviceCommands.clear();
        std::vector<std::string> adapters;
        for (const auto& [name, task] : runtime->monitoringTasks) {
            adapters.push_back(name);
        }
        for (const auto& name : adapters) {
            co_await runtime->stopMonitoringIfUnused(name);
        }
    };
    auto task = body(self);
    co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
}

asio::awaitable<std::optional<VantorelRuntime::BufferStatistics>>
VantorelRuntime::bufferStatistics(std::string adapterName) {
    auto self = shared_from_this();
    auto body = [](std::shared_ptr<VantorelRuntime> runtime,
                   std::string name) -> asio::awaitable<std::optional<BufferStatistics>> {
        const auto found = runtime->eventsByInterface.find(name);
        if (found == runtime->eventsByInterface.end()) {
            co_return std::nullopt;
        }
        BufferStatistics statistics;
        statistics.events = found->second.events.size();
        statistics.bytes = found->second.bytes;
        statistics.dropped = found->second.dropped;
        if (!found->second.events.empty()) {
            statistics.firstSequence = found->second.events.front().sequence;
            statistics.lastSequence = found->second.events.back().sequence;
        }
        co_return statistics;
    };
    auto task = body(self, std::move(adapterName));
    co_return co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
}

asio::awaitable<bool> VantorelRuntime::isMonitoring(std::string adapterName) {
    auto self = shared_from_this();
    auto body = [](std::shared_ptr<VantorelRuntime> runtime,
                   std::string name) -> asio::awaitable<bool> {
        co_return runtime->monitoringTasks.contains(name);
    };
    auto task = body(self, std::move(adapterName));
    co_return co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
}

asio::awaitable<std::size_t> VantorelRuntime::sessionCount() {
    auto self = shared_from_this();
    auto body = [](std::shared_ptr<VantorelRuntime> runtime) -> asio::awaitable<std::size_t> {
        co_return runtime->sessionStartSequence.size();
    };
    auto task = body(self);
    co_return co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
}

asio::awaitable<VantorelRuntime::Answer>
VantorelRuntime::perform(VantorelCommand command, Caller caller,
                         std::shared_ptr<CancellableCommand> task) {
    using Command = VantorelCommand;
    if (auto valid = VantorelValidator::validate(command); !valid) {
        auto refused = [](Answer done) -> asio::awaitable<Answer> { co_return done; };
        return refused(
            answered(reply(VantorelReplyStatus::invalidRequest, valid.error().errorDescription())));
    }
    switch (command.kind()) {
    case VantorelCommandKind::getDevice:
        return untilClientLeaves(std::move(caller.clientID),
                                 getDevice(targetRequest<ProfinetDCPGetRequest>(
                                     command.as<Command::GetDevice>()->target)),
                                 std::move(task));
    case VantorelCommandKind::signal:
        return forClient(std::move(caller.clientID),
                         signalDevice(targetRequest<ProfinetDCPSignalRequest>(
                             command.as<Command::Signal>()->target)));
    case VantorelCommandKind::configure:
        return forClient(
            std::move(caller.clientID),
            configureDevice(coreRequest(command.as<Command::Configure>()->configuration)));
    case VantorelCommandKind::resolveTarget: {
        auto& resolution = command.as<Command::ResolveTarget>()->resolution;
        // Moved, not copied: an observed device may carry hundreds of thousands of values.
        return untilClientLeaves(
            std::move(caller.clientID),
            resolveTarget(std::move(resolution.observedDevice), resolution.window),
            std::move(task));
    }
    case VantorelCommandKind::refresh:
        return forClient(std::move(caller.clientID),
                         requestRefresh(command.as<Command::Refresh>()->options.coreValue()));
    case VantorelCommandKind::configureInterfaceIPv4:
        return forClient(std::move(caller.clientID),
                         configureInterfaceIPv4(std::move(
                             command.as<Command::ConfigureInterfaceIPv4>()->configuration)));
    default:
        return performOnStrand(std::move(command), std::move(caller));
    }
}

asio::awaitable<VantorelRuntime::Answer> VantorelRuntime::performOnStrand(VantorelCommand command,
                                                                          Caller caller) {
    using Command = VantorelCommand;
    const std::string& clientID = caller.clientID;
    switch (command.kind()) {
    case VantorelCommandKind::health:
        co_return answered(reply(VantorelReplyStatus::ok, L10n::string("Vantorel is ready.")));
    case VantorelCommandKind::listInterfaces: {
        auto interfaces = co_await backend->availableInterfaces();
        auto listed = reply(VantorelReplyStatus::ok, L10n::string("Network interfaces loaded."));
        listed.interfaces = std::move(interfaces);
        co_return answered(std::move(listed));
    }
    case VantorelCommandKind::startMonitoring:
        co_return answered(startSession(
            caller, command.as<Command::StartMonitoring>()->interfaceName, std::nullopt));
    case VantorelCommandKind::startMonitoringWithOptions: {
        const auto& options = command.as<Command::StartMonitoringWithOptions>()->options;
        co_return answered(startSession(caller, options.interfaceName, options.coreValue()));
    }
    case VantorelCommandKind::stopMonitoring: {
        const auto adapterName = command.as<Command::StopMonitoring>()->interfaceName;
        if (!removeSession(ClientSession{clientID, adapterName})) {
            co_return answered(reply(VantorelReplyStatus::invalidRequest, noSessionMessage()));
        }
        co_await stopMonitoringIfUnused(adapterName);
        co_return answered(reply(VantorelReplyStatus::ok,
                                 adapterMessage("Monitoring stopped on %@.", adapterName)));
    }
    case VantorelCommandKind::pollEvents: {
        const auto* poll = command.as<Command::PollEvents>();
        co_return std::make_unique<Outcome>(
            pollEvents(caller, poll->interfaceName, poll->afterSequence));
    }
    default:
        break;
    }
    co_return answered(reply(VantorelReplyStatus::failed, "Unknown command."));
}

// The replies below are made by plain functions once the backend has answered: a coroutine
// keeps room for every value its body names for as long as it waits.
namespace {

VantorelReply gotDeviceReply(tl::expected<ProfinetDCPGetResult, ProfinetDCPOperationError> result) {
    if (!result) {
        return errorReply(backendError(result.error()));
    }
    auto got = reply(VantorelReplyStatus::ok, result->message);
    got.device = std::move(result->device);
    got.xid = result->xid;
    return got;
}

VantorelReply signalledReply(VantorelBackendResult<ProfinetDCPSignalResult> result) {
    if (!result) {
        return errorReply(result.error());
    }
    auto signalled = reply(result->success ? VantorelReplyStatus::ok : VantorelReplyStatus::failed,
                           result->message);
    signalled.signal = ProfinetNetworkSignalReply::fromResult(*result);
    signalled.xid = result->xid;
    return signalled;
}

VantorelReply configuredReply(ProfinetConfigurationResult result) {
    auto configured = reply(
        result.isSuccess() ? VantorelReplyStatus::ok : VantorelReplyStatus::failed, result.message);
    configured.configuration = ProfinetNetworkConfigurationReply::fromResult(result);
    configured.xid = result.xid;
    return configured;
}

VantorelReply resolvedReply(ProfinetTargetResolutionResult result) {
    auto resolved = reply(VantorelReplyStatus::ok, L10n::string("Target resolution completed."));
    resolved.resolution = ProfinetNetworkResolutionReply::fromResult(result);
    return resolved;
}

VantorelReply refreshedReply(VantorelBackendResult<void> result, const std::string& adapterName) {
    if (!result) {
        return errorReply(result.error());
    }
    return reply(VantorelReplyStatus::ok, adapterMessage("Refresh scheduled on %@.", adapterName));
}

VantorelReply configuredIPv4Reply(VantorelBackendResult<ProfinetNetworkInterfaceIPv4Reply> result,
                                  const std::string& adapterName) {
    if (!result) {
        return errorReply(result.error());
    }
    auto configured =
        reply(VantorelReplyStatus::ok,
              result->changed ? "Lokale IPv4-Konfiguration auf " + text::excerpt(adapterName) +
                                    " wurde angewendet."
                              : "Die lokale IPv4-Konfiguration auf " + text::excerpt(adapterName) +
                                    " entspricht bereits den gewünschten Werten.");
    configured.interfaces.push_back(result->interface);
    configured.interfaceConfiguration = std::move(*result);
    return configured;
}

} // namespace

template <class Call, class Result>
asio::awaitable<VantorelRuntime::Answer>
VantorelRuntime::onDevices(std::string adapterName, Call call, VantorelReply (*replyTo)(Result)) {
    noteDeviceCommandOn(adapterName);
    auto result = co_await call();
    noteDeviceCommandOn(adapterName);
    co_return answered(replyTo(std::move(result)));
}

asio::awaitable<VantorelRuntime::Answer> VantorelRuntime::getDevice(ProfinetDCPGetRequest request) {
    auto adapterName = request.interfaceName;
    return onDevices(
        std::move(adapterName),
        [this, request = std::move(request)]() mutable {
            return backend->getDeviceDetails(std::move(request));
        },
        &gotDeviceReply);
}

asio::awaitable<VantorelRuntime::Answer>
VantorelRuntime::signalDevice(ProfinetDCPSignalRequest request) {
    auto adapterName = request.interfaceName;
    return onDevices(
        std::move(adapterName),
        [this, request = std::move(request)]() mutable {
            return backend->signal(std::move(request));
        },
        &signalledReply);
}

asio::awaitable<VantorelRuntime::Answer>
VantorelRuntime::configureDevice(ProfinetConfigurationRequest request) {
    auto adapterName = request.interfaceName;
    return onDevices(
        std::move(adapterName),
        [this, request = std::move(request)]() mutable {
            return backend->performConfiguration(std::move(request));
        },
        &configuredReply);
}

asio::awaitable<VantorelRuntime::Answer> VantorelRuntime::resolveTarget(ProfinetDCPDevice observed,
                                                                        int64_t window) {
    auto adapterName = observed.interfaceName;
    return onDevices(
        std::move(adapterName),
        [this, observed = std::move(observed), window]() mutable {
            return backend->resolveConfigurationTarget(std::move(observed), window);
        },
        &resolvedReply);
}

asio::awaitable<VantorelRuntime::Answer>
VantorelRuntime::requestRefresh(ProfinetDCPRefreshRequest request) {
    const auto adapterName = request.interfaceName;
    auto result = co_await backend->requestRefresh(std::move(request));
    co_return answered(refreshedReply(std::move(result), adapterName));
}

asio::awaitable<VantorelRuntime::Answer>
VantorelRuntime::configureInterfaceIPv4(ProfinetNetworkInterfaceIPv4Command command) {
    const auto adapterName = command.interfaceName;
    auto result = co_await backend->configureInterfaceIPv4(std::move(command));
    co_return answered(configuredIPv4Reply(std::move(result), adapterName));
}

VantorelReply VantorelRuntime::startSession(const Caller& caller, const std::string& adapterName,
                                            std::optional<ProfinetDCPRefreshRequest> options) {
    // What a session keeps while it runs (its entries here, its task and the options it runs
    // with) is the service's state, bounded by the sessions a client and a user may hold, not
    // its caller's work: kept in the caller's account, a session with the largest options made
    // its user's every command wait beside twenty idle users. The options are copied into
    // blocks of the service's; the caller's go with its command.
    const VantorelMemoryTracker::Scope ofTheService(nullptr);
    const ClientSession session{caller.clientID, adapterName};
    if (const auto existing = sessionStartSequence.find(session);
        existing != sessionStartSequence.end()) {
        // A new start of a session moves its beginning; it never counts against a bound.
        existing->second = nextSequence - 1;
    } else {
        const auto reached = [](const auto& counts, const auto& key, std::size_t bound) {
            const auto count = counts.find(key);
            return count != counts.end() && count->second >= bound;
        };
        if (reached(sessionsPerClient, caller.clientID, limits.maximumSessionsPerClient)) {
            return reply(VantorelReplyStatus::invalidRequest,
                         L10n::format("This connection already monitors %@ adapters, the most "
                                      "one connection may monitor at once.",
                                      {std::to_string(limits.maximumSessionsPerClient)}));
        }
        if (caller.user && reached(sessionsPerUser, *caller.user, limits.maximumSessionsPerUser)) {
            return reply(VantorelReplyStatus::invalidRequest,
                         L10n::format("The connections of this user already monitor %@ "
                                      "adapters, the most one user may monitor at once.",
                                      {std::to_string(limits.maximumSessionsPerUser)}));
        }
        if (caller.user) {
            ++sessionsPerUser[*caller.user];
            userOfClient[caller.clientID] = *caller.user;
        }
        sessionStartSequence.emplace(session, nextSequence - 1);
        ++sessionsPerInterface[adapterName];
        ++sessionsPerClient[caller.clientID];
    }
    // A running task keeps the options of the start that created it.
    if (!monitoringTasks.contains(adapterName)) {
        startMonitoringTask(adapterName, std::optional<ProfinetDCPRefreshRequest>(options));
    }
    return reply(VantorelReplyStatus::ok, adapterMessage("Monitoring started on %@.", adapterName));
}

std::vector<std::shared_ptr<const std::string>>
VantorelRuntime::selectEvents(const std::string& adapterName, uint64_t threshold,
                              std::size_t replyBytes) const {
    std::vector<std::shared_ptr<const std::string>> selected;
    const auto buffer = eventsByInterface.find(adapterName);
    if (buffer == eventsByInterface.end()) {
        return selected;
    }
    const auto& events = buffer->second.events;
    auto first = std::upper_bound(
        events.begin(), events.end(), threshold,
        [](uint64_t value, const BufferedEvent& event) { return value < event.sequence; });
    // The oldest events that fit the room: the client polls again from the last sequence it
    // got and so receives the rest in order. An event that does not fit waits for a poll with
    // more room; one that fits no reply at all goes alone.
    const auto roomFor = [](std::size_t bytes) {
        return bytes > replyEnvelopeBytes ? bytes - replyEnvelopeBytes : 0;
    };
    const std::size_t largest = roomFor(limits.maximumReplyBytes);
    const std::size_t budget = std::min(largest, roomFor(replyBytes));
    std::size_t used = 0;
    for (auto event = first; event != events.end(); ++event) {
        const std::size_t size = event->json->size() + 1;
        const bool fitsNoReply = selected.empty() && size > largest;
        if (used + size > budget && !fitsNoReply) {
            break;
        }
        used += size;
        selected.push_back(event->json);
    }
    return selected;
}

VantorelRuntime::Outcome VantorelRuntime::pollEvents(const Caller& caller,
                                                     const std::string& adapterName,
                                                     uint64_t afterSequence) const {
    const auto session = sessionStartSequence.find(ClientSession{caller.clientID, adapterName});
    if (session == sessionStartSequence.end()) {
        return Outcome{reply(VantorelReplyStatus::invalidRequest, noSessionMessage()), {}};
    }
    auto selected =
        selectEvents(adapterName, std::max(afterSequence, session->second), caller.replyBytes);
    return Outcome{reply(VantorelReplyStatus::ok, std::to_string(selected.size()) + " event(s)."),
                   std::move(selected)};
}

asio::awaitable<VantorelRuntime::PollAnswer>
VantorelRuntime::pollEncoded(VantorelCommand::PollEvents poll, Caller caller,
                             PollReservation reserve) {
    // One pass of the strand for the room and the reply: each pass waits behind all that the
    // strand and the service's thread have queued, and beside a flood of Gets to a device that
    // answers, a poll that passed twice waited there twice.
    using Made = std::pair<PollRoom, std::optional<Outcome>>;
    auto make = [](std::shared_ptr<VantorelRuntime> runtime, VantorelCommand::PollEvents asked,
                   Caller asking, PollReservation reservation) -> asio::awaitable<Made> {
        Made made{
            runtime->measurePollRoom(asking.clientID, asked.interfaceName, asked.afterSequence),
            std::nullopt};
        const auto replyBytes = reservation(made.first);
        if (!replyBytes) {
            co_return made;
        }
        asking.replyBytes = *replyBytes;
        auto polled = co_await runtime->perform(
            VantorelCommand::pollEvents(std::move(asked.interfaceName), asked.afterSequence),
            std::move(asking));
        made.second = std::move(*polled);
        co_return made;
    };
    auto task = make(shared_from_this(), std::move(poll), std::move(caller), std::move(reserve));
    auto [room, outcome] =
        co_await asio::co_spawn(forCaller(), std::move(task), asio::use_awaitable);
    if (!outcome) {
        co_return PollAnswer{room, std::nullopt};
    }
    co_return PollAnswer{room, encodedOutcome(std::move(*outcome))};
}

VantorelRuntime::PollRoom VantorelRuntime::measurePollRoom(const std::string& clientID,
                                                           const std::string& adapterName,
                                                           uint64_t afterSequence) const {
    PollRoom room{replyEnvelopeBytes, replyEnvelopeBytes};
    const auto session = sessionStartSequence.find(ClientSession{clientID, adapterName});
    if (session == sessionStartSequence.end()) {
        return room;
    }
    const auto selected = selectEvents(adapterName, std::max(afterSequence, session->second),
                                       limits.maximumReplyBytes);
    for (const auto& text : selected) {
        room.most += text->size() + 1;
    }
    if (!selected.empty()) {
        room.least += selected.front()->size() + 1;
    }
    room.least = std::min(room.least, limits.maximumReplyBytes);
    room.most = std::min(room.most, limits.maximumReplyBytes);
    return room;
}

asio::awaitable<void> VantorelRuntime::disconnect(std::string clientID) {
    departedClients.erase(clientID);
    std::set<std::string> adapters;
    for (auto session = sessionStartSequence.begin(); session != sessionStartSequence.end();) {
        if (session->first.clientID == clientID) {
            adapters.insert(session->first.interfaceName);
            forgetSession(session->first);
            session = sessionStartSequence.erase(session);
        } else {
            ++session;
        }
    }
    // Other clients' commands go on between the adapters: one that named thousands of
    // adapters must not hold the strand while they are let go.
    std::size_t sinceYield = 0;
    for (const auto& adapterName : adapters) {
        co_await stopMonitoringIfUnused(adapterName);
        if (++sinceYield == 256) {
            sinceYield = 0;
            co_await asio::post(strand, asio::use_awaitable);
        }
    }
}

bool VantorelRuntime::removeSession(const ClientSession& session) {
    if (!sessionStartSequence.contains(session)) {
        return false;
    }
    forgetSession(session);
    sessionStartSequence.erase(session);
    return true;
}

void VantorelRuntime::forgetSession(const ClientSession& session) {
    const auto countDown = [](auto& counts, const auto& key) {
        if (const auto count = counts.find(key); count != counts.end() && --count->second == 0) {
            counts.erase(count);
            return true;
        }
        return false;
    };
    countDown(sessionsPerInterface, session.interfaceName);
    const bool lastOfClient = countDown(sessionsPerClient, session.clientID);
    if (const auto user = userOfClient.find(session.clientID); user != userOfClient.end()) {
        countDown(sessionsPerUser, user->second);
        if (lastOfClient) {
            userOfClient.erase(user);
        }
    }
}

bool VantorelRuntime::hasSessionOn(const std::string& adapterName) const {
    return sessionsPerInterface.contains(adapterName);
}

void VantorelRuntime::noteDeviceCommandOn(const std::string& adapterName) {
    // Called before the backend call and after it: the adapter's last session may go while the
    // command runs, or its first one come. Without a session the note would have nobody to end
    // it; the adapter's next session then starts a task on whatever router the command left,
    // and that task's end closes it.
    if (hasSessionOn(adapterName)) {
        adaptersReachedByDeviceCommands.insert(adapterName);
    }
}

void VantorelRuntime::releaseBufferIfUnused(const std::string& adapterName) {
    // No client can read these events again: a later session sees only events after its
    // start, and a poll without a session is refused. The global numbering goes on, so nothing
    // a client sees changes; a client naming ever new adapters holds no memory once it leaves.
    if (!hasSessionOn(adapterName) && !monitoringTasks.contains(adapterName)) {
        eventsByInterface.erase(adapterName);
    }
}

asio::awaitable<void> VantorelRuntime::stopMonitoringIfUnused(std::string adapterName) {
    if (hasSessionOn(adapterName)) {
        co_return;
    }
    monitoringTaskIDs.erase(adapterName);
    const bool reachedByDeviceCommands = adaptersReachedByDeviceCommands.erase(adapterName) > 0;
    if (const auto task = monitoringTasks.find(adapterName); task != monitoringTasks.end()) {
        auto running = task->second;
        monitoringTasks.erase(task);
        // A cancelled task records nothing more, so its buffer can go with it.
        running->cancel();
    } else if (!reachedByDeviceCommands) {
        // The task ended with its stream, and the backend ended that session and closed its
        // router itself; no device command has opened one since. A client that named thousands
        // of missing adapters leaves at once, without a round trip per adapter to the backend.
        releaseBufferIfUnused(adapterName);
        co_return;
    }
    releaseBufferIfUnused(adapterName);
    co_await backend->stopSession(adapterName);
}

void VantorelRuntime::startMonitoringTask(const std::string& adapterName,
                                          std::optional<ProfinetDCPRefreshRequest> options) {
    if (auto earlier = monitoringTasks.find(adapterName); earlier != monitoringTasks.end()) {
        auto running = earlier->second;
        monitoringTasks.erase(earlier);
        running->cancel();
    }
    const UUID taskID = UUID::random();
    monitoringTaskIDs[adapterName] = taskID;
    auto task = std::make_shared<MonitoringTask>();
    monitoringTasks[adapterName] = task;
    auto& slotOwner = task->signal;
    asio::co_spawn(strand,
                   monitor(weak_from_this(), backend, adapterName, std::move(options), taskID, task),
                   asio::bind_cancellation_slot(slotOwner.slot(),
                                                [task](std::exception_ptr) { task->ended = true; }));
}

asio::awaitable<void> VantorelRuntime::monitor(std::weak_ptr<VantorelRuntime> runtime,
                                               std::shared_ptr<VantorelBackend> backend,
                                               std::string adapterName,
                                               std::optional<ProfinetDCPRefreshRequest> options,
                                               UUID taskID, std::shared_ptr<MonitoringTask> task) {
    co_await asio::this_coro::throw_if_cancelled(false);
    co_await asio::this_coro::reset_cancellation_state(asio::enable_terminal_cancellation());
    try {
        auto stream = co_await backend->startSession(adapterName, std::move(options));
        while (!task->cancelled) {
            auto event = co_await stream.next();
            if (!event || task->cancelled) {
                break;
            }
            if (auto alive = runtime.lock()) {
                alive->recordDiscoveryEvent(*event, adapterName);
            }
        }
    } catch (const std::exception& error) {
        if (auto alive = runtime.lock(); alive && alive->log) {
            alive->log("Monitoring of " + text::excerpt(adapterName) + " ended: " + error.what());
        }
    }
    if (auto alive = runtime.lock()) {
        alive->monitoringFinished(adapterName, taskID);
        // The texts kept for the next snapshot are of no use until monitoring starts again.
        const auto buffer = alive->eventsByInterface.find(adapterName);
        if (!alive->monitoringTasks.contains(adapterName) &&
            buffer != alive->eventsByInterface.end()) {
            buffer->second.snapshots = VantorelSnapshotEncoder{};
        }
        alive->releaseBufferIfUnused(adapterName);
    }
}

void VantorelRuntime::monitoringFinished(const std::string& adapterName, const UUID& taskID) {
    const auto found = monitoringTaskIDs.find(adapterName);
    if (found == monitoringTaskIDs.end() || found->second != taskID) {
        return;
    }
    monitoringTaskIDs.erase(found);
    monitoringTasks.erase(adapterName);
}

void VantorelRuntime::recordDiscoveryEvent(const ProfinetDiscoveryEvent& event,
                                           const std::string& adapterName) {
    using Event = ProfinetDiscoveryEvent;
    if (const auto* snapshot = std::get_if<Event::SnapshotUpdated>(&event.payload)) {
        appendSnapshot(snapshot->devices, snapshot->stations, adapterName);
        return;
    }
    if (const auto* legacy = std::get_if<Event::LegacyDevicesUpdated>(&event.payload)) {
        appendSnapshot(legacy->devices,
                       ProfinetStationCorrelator::correlate(legacy->devices, {}, now()),
                       adapterName);
        return;
    }
    auto value = std::visit(
        [](const auto& payload) -> VantorelEventValue {
            using Case = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Case, Event::PhaseChanged>) {
                return VantorelEventValue::phase(payload.phase);
            } else if constexpr (std::is_same_v<Case, Event::StationsUpdated>) {
                return VantorelEventValue::stations(payload.stations);
            } else if constexpr (std::is_same_v<Case, Event::SnapshotUpdated> ||
                                 std::is_same_v<Case, Event::LegacyDevicesUpdated>) {
                // Written above.
                return VantorelEventValue::finished();
            } else if constexpr (std::is_same_v<Case, Event::FramesCaptured>) {
                std::vector<std::vector<uint8_t>> frames;
                frames.reserve(payload.frames.size());
                for (const auto& frame : payload.frames) {
                    frames.push_back(frame.bytes);
                }
                return VantorelEventValue::capturedFrames(std::move(frames));
            } else if constexpr (std::is_same_v<Case, Event::DiagnosticsUpdated>) {
                return VantorelEventValue::diagnostics(payload.diagnostics.messages);
            } else if constexpr (std::is_same_v<Case, Event::Failed>) {
                return VantorelEventValue::failed(payload.error.errorDescription());
            } else {
                return VantorelEventValue::finished();
            }
        },
        event.payload);
    appendEvent(std::move(value), adapterName);
}

void VantorelRuntime::appendEvent(VantorelEventValue value, const std::string& adapterName) {
    auto& buffer = eventsByInterface[adapterName];
    const uint64_t sequence = nextSequence++;
    auto encoded = VantorelCodec::encode(VantorelEvent{sequence, now(), std::move(value)});
    storeEncoded(buffer, sequence, std::move(encoded), adapterName);
}

void VantorelRuntime::appendSnapshot(const SharedRecords<ProfinetDCPDevice>& devices,
                                     const SharedRecords<ProfinetStation>& stations,
                                     const std::string& adapterName) {
    auto& buffer = eventsByInterface[adapterName];
    const uint64_t sequence = nextSequence++;
    auto encoded = buffer.snapshots.encode(sequence, now(), devices, stations);
    storeEncoded(buffer, sequence, std::move(encoded), adapterName);
}

void VantorelRuntime::storeEncoded(EventBuffer& buffer, uint64_t sequence,
                                   tl::expected<std::string, VantorelCodec::EncodeError> encoded,
                                   const std::string& adapterName) {
    if (!encoded) {
        // Only a number that is not finite cannot be written; no event carries one.
        if (log) {
            log("An event of " + text::excerpt(adapterName) +
                " cannot be encoded: " + encoded.error().message);
        }
        return;
    }
    // The encoder's text grew by doubling and has up to three quarters of its length again
    // unused; the bounds count the text, so the buffer keeps no more than that.
    encoded->shrink_to_fit();
    const std::size_t size = encoded->size();
    buffer.events.push_back(
        BufferedEvent{sequence, std::make_shared<const std::string>(std::move(*encoded))});
    buffer.bytes += size;

    while (buffer.events.size() > limits.maximumEvents) {
        buffer.bytes -= buffer.events.front().json->size();
        buffer.events.pop_front();
        ++buffer.dropped;
    }
    // Dropping by count is the buffer working as meant. Dropping by bytes means the events are
    // large (snapshots of a big plant): a client that polls slowly misses some, so say so, once
    // at first and then every thousandth time.
    uint64_t droppedForBytes = 0;
    while (buffer.events.size() > 1 && buffer.bytes > limits.maximumBufferedBytes) {
        buffer.bytes -= buffer.events.front().json->size();
        buffer.events.pop_front();
        ++droppedForBytes;
    }
    if (droppedForBytes > 0) {
        const uint64_t before = buffer.droppedForBytes;
        buffer.droppedForBytes += droppedForBytes;
        buffer.dropped += droppedForBytes;
        if (log && (before == 0 || before / 1000 != buffer.droppedForBytes / 1000)) {
            log("Dropped the oldest events of " + text::excerpt(adapterName) +
                ": its buffer keeps at most " + std::to_string(limits.maximumBufferedBytes) +
                " bytes of events (" +
                std::to_string(buffer.droppedForBytes) + " dropped for size so far).");
        }
    }
}

} // namespace profinet
