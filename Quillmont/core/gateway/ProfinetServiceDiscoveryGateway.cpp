/*
 * Carries out the application's requests by sending commands through the remote client and
 * translating the replies into application records. Operations that can fail pass the answer
 * through okReply and then check that the part they need is there; configure instead reads the job
 * result whatever the status, and the listing and target search turn failures into empty results.
 * For monitoring, startMonitoring first gets the service's consent, then pollingStream spawns
 * pollEvents, which fills the returned stream until the consumer leaves or a poll fails. Each
 * stream has its own PollingControl, the only state that changes between calls, and it is touched
 * only on its strand.
 */
#include "core/gateway/ProfinetServiceDiscoveryGateway.hpp"

#include "engine/ProfinetDCPDiscoveryService.hpp"
#include "protocol/ProfinetNetworkDeviceCommands.hpp"
#include "protocol/ProfinetNetworkRefreshCommand.hpp"
#include "protocol/VantorelCommand.hpp"
#include "support/Date.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <utility>

namespace quillmont {

using namespace profinet;

namespace {

using EventProducer = runtime::StreamProducer<ProfinetDiscoveryEvent>;

/// Stands where the wire carries no adapter name for diagnostics.
constexpr const char* serviceDiagnosticsAdapter = "network-service";

/// The reply of an operation that needs an "ok": the client's error, or the service's message
/// for any other status.
GatewayResult<VantorelReply> okReply(VantorelClientResult reply) {
    // The client's error is kept whole, so a caller can still tell an unknown outcome from other
    // failures.
    if (!reply) {
        return tl::unexpected(GatewayError::client(std::move(reply.error())));
    }
    if (reply->status != VantorelReplyStatus::ok) {
        return tl::unexpected(GatewayError::service(std::move(reply->message)));
    }
    return std::move(*reply);
}

// Gives failures one form, whether the start failed, a poll failed or the service reported a
// failure among its events.
ProfinetDiscoveryEvent failedEvent(std::string message) {
    return ProfinetDiscoveryEvent::failed(
        ProfinetDCPDiscoveryError::receiveFailed(std::move(message)));
}

ProfinetNetworkTargetCommand targetCommand(std::string interfaceName, std::string targetMAC,
                                           std::optional<uint16_t> vlanID) {
    return {std::move(interfaceName), std::move(targetMAC), vlanID};
}

// Reads the request without moving from it, because configure still puts the request into its
// result.
ProfinetNetworkConfigurationCommand
configurationCommand(const ProfinetConfigurationRequest& request) {
    ProfinetNetworkConfigurationCommand command;
    command.target = targetCommand(request.interfaceName, request.targetMAC, request.vlanID);
    if (const auto* name = request.change.asName()) {
        command.change = ProfinetNetworkConfigurationChange::name(name->newName);
    } else if (const auto* ip = request.change.asIP()) {
        command.change =
            ProfinetNetworkConfigurationChange::ip(ip->ipAddress, ip->subnetMask, ip->gateway);
    }
    command.storePermanent = request.change.storePermanent();
    command.verifyWithDCPInfo = request.verifyWithDCPInfo;
    return command;
}

/// What a terminated stream and its polling task share: the stop request and the timer of the
/// pause between polls, both touched only on the task's strand.
struct PollingControl {
    // The timer is built on the strand as well, so its use and its cancellation belong to the same
    // sequence as the polling task.
    explicit PollingControl(asio::strand<asio::any_io_executor> strand)
        : strand(strand), pause(strand) {}

    asio::strand<asio::any_io_executor> strand;
    asio::steady_timer pause;
    // A plain bool is enough: the strand never runs the stop handler and the task at the same
    // time.
    bool stopRequested = false;
};

// Asks, delivers and pauses in a loop. The parameters are taken by value because the detached task
// outlives the call that spawned it, and its own share of the client keeps that alive even when
// the gateway is gone. Each way out finishes the producer, so the consumer sees the stream end.
asio::awaitable<void> pollEvents(std::shared_ptr<VantorelClient> remote, std::string interfaceName,
                                 std::shared_ptr<PollingControl> control, EventProducer producer) {
    uint64_t lastSequence = 0;
    while (true) {
        // The stop request is posted and may arrive after the stream has ended, so the producer is
        // asked too.
        if (control->stopRequested || producer.isFinished()) {
            producer.finish();
            co_return;
        }
        auto poll = VantorelCommand::pollEvents(interfaceName, lastSequence);
        auto reply = co_await remote->perform(std::move(poll));
        // The stop handler can run while this task is suspended in perform, so the flag has to be
        // read again after the wait.
        if (control->stopRequested) {
            // The consumer is gone; what this poll brought has nowhere to go.
            producer.finish();
            co_return;
        }
        if (!reply) {
            // One failed poll ends the monitoring; there is no retry. The event goes in before the
            // finish, so the consumer learns the reason before the end.
            producer.push(failedEvent(reply.error().localizedDescription()));
            producer.finish();
            co_return;
        }
        if (reply->status != VantorelReplyStatus::ok) {
            producer.push(
                failedEvent(GatewayError::service(reply->message).localizedDescription()));
            producer.finish();
            co_return;
        }
        for (const auto& event : reply->events) {
            // Keeps the highest number seen, whatever the order: starting from 3, events 4, 6 and
            // 5 leave 6, which goes out with the next poll. A reply without events leaves it
            // unchanged.
            lastSequence = std::max(lastSequence, event.sequence);
            // A failed or finished event from the service is only passed on; the loop continues
            // after it.
            producer.push(discoveryEvent(event.value));
        }
        // The pause starts after delivery, so one round takes the reply time plus the interval,
        // and polls of one stream never overlap.
        control->pause.expires_after(ProfinetServiceDiscoveryGateway::pollInterval);
        // as_tuple returns a cancelled wait as a value instead of throwing, so the producer is
        // still finished below.
        auto [waitError] =
            co_await control->pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        // Both are needed: a wait that had already expired when the cancel came reports no error,
        // and then only the flag tells of the stop.
        if (waitError || control->stopRequested) {
            producer.finish();
            co_return;
        }
    }
}

} // namespace

// Lets startMonitoring report a failure through its normal return type: the consumer reads one
// failed event and then the end.
ProfinetDiscoveryEventStream failureStream(std::string message) {
    // Unbounded in principle; it never holds more than its one event.
    auto [stream, producer] = runtime::makeStream<ProfinetDiscoveryEvent>(1);
    producer.push(failedEvent(std::move(message)));
    producer.finish();
    // A structured binding is not moved implicitly on return, so the move is written out.
    return std::move(stream);
}

// Chooses the translation at compile time by the type of the payload. The last branch takes
// whatever has no branch of its own, so a new payload type must get one above it or it would
// arrive as "finished".
ProfinetDiscoveryEvent discoveryEvent(const VantorelEventValue& value) {
    return std::visit(
        [](const auto& wire) -> ProfinetDiscoveryEvent {
            using Case = std::decay_t<decltype(wire)>;
            if constexpr (std::is_same_v<Case, VantorelEventValue::Phase>) {
                return ProfinetDiscoveryEvent::phaseChanged(wire.phase);
            } else if constexpr (std::is_same_v<Case, VantorelEventValue::Snapshot>) {
                return ProfinetDiscoveryEvent::snapshotUpdated(wire.devices, wire.stations);
            } else if constexpr (std::is_same_v<Case, VantorelEventValue::Stations>) {
                return ProfinetDiscoveryEvent::stationsUpdated(wire.stations);
            } else if constexpr (std::is_same_v<Case, VantorelEventValue::CapturedFrames>) {
                // The wire carries no capture times; each frame gets the time it reached us.
                std::vector<ProfinetCapturedFrame> frames;
                frames.reserve(wire.frames.size());
                for (const auto& bytes : wire.frames) {
                    frames.push_back({profinet::now(), bytes});
                }
                return ProfinetDiscoveryEvent::framesCaptured(std::move(frames));
            } else if constexpr (std::is_same_v<Case, VantorelEventValue::Diagnostics>) {
                ProfinetDiscoveryDiagnostics diagnostics;
                // The wire brings only the lines. The adapter name and the phase are fixed fillers
                // and say nothing about the monitoring's real adapter or phase.
                diagnostics.interfaceName = serviceDiagnosticsAdapter;
                diagnostics.phase = ProfinetDiscoveryPhase::listening;
                diagnostics.messages = wire.lines;
                return ProfinetDiscoveryEvent::diagnosticsUpdated(std::move(diagnostics));
            } else if constexpr (std::is_same_v<Case, VantorelEventValue::Failed>) {
                return failedEvent(wire.message);
            } else {
                return ProfinetDiscoveryEvent::finished();
            }
        },
        value.payload);
}

ProfinetServiceDiscoveryGateway::ProfinetServiceDiscoveryGateway(
    asio::any_io_executor executor, std::shared_ptr<VantorelClient> remote,
    LocalInterfaces localInterfaceMetadata)
    : executor(std::move(executor)), remote(std::move(remote)),
      localInterfaceMetadata(std::move(localInterfaceMetadata)) {}

std::shared_ptr<ProfinetServiceDiscoveryGateway>
ProfinetServiceDiscoveryGateway::live(asio::any_io_executor executor) {
    // The client gets a copy of the executor, since the gateway takes over the original in the
    // next statement.
    auto remote = std::make_shared<VantorelClient>(executor);
    return std::make_shared<ProfinetServiceDiscoveryGateway>(
        std::move(executor), std::move(remote),
        ProfinetDCPDiscoveryService::Platform::live().availableInterfaces);
}

asio::awaitable<std::vector<ProfinetDCPNetworkInterface>>
ProfinetServiceDiscoveryGateway::listInterfaces() {
    // An unset function and an empty local list are treated alike: both lead to the question to
    // the service.
    if (localInterfaceMetadata) {
        auto local = localInterfaceMetadata();
        if (!local.empty()) {
            co_return local;
        }
    }
    auto command = VantorelCommand::listInterfaces();
    auto reply = co_await remote->perform(std::move(command));
    // The caller cannot tell a failure from a computer without adapters; both are an empty list.
    if (!reply || reply->status != VantorelReplyStatus::ok) {
        co_return std::vector<ProfinetDCPNetworkInterface>{};
    }
    co_return std::move(reply->interfaces);
}

asio::awaitable<GatewayResult<ProfinetNetworkInterfaceIPv4Reply>>
ProfinetServiceDiscoveryGateway::configureInterfaceIPv4(
    ProfinetNetworkInterfaceIPv4Command command) {
    auto wireCommand = VantorelCommand::configureInterfaceIPv4(std::move(command));
    auto answer = co_await remote->perform(std::move(wireCommand));
    auto reply = okReply(std::move(answer));
    if (!reply) {
        co_return tl::unexpected(std::move(reply.error()));
    }
    // An "ok" alone does not do: without the configuration there is nothing to return, and the
    // caller gets an error instead of an empty record.
    if (!reply->interfaceConfiguration) {
        co_return tl::unexpected(GatewayError::missingReplyValue());
    }
    co_return std::move(*reply->interfaceConfiguration);
}

asio::awaitable<ProfinetDiscoveryEventStream>
ProfinetServiceDiscoveryGateway::startMonitoring(std::string interfaceName,
                                                 ProfinetDCPRefreshRequest options) {
    // Built once because the fallback below sends the same options again as a refresh.
    const auto command = ProfinetNetworkRefreshCommand::fromRequest(options);
    auto start = VantorelCommand::startMonitoringWithOptions(command);
    auto started = co_await remote->perform(std::move(start));
    if (!started) {
        co_return failureStream(started.error().localizedDescription());
    }
    // Only invalidRequest leaves the switch and goes on to the fallback. A service that is
    // unavailable or failed is reported at once, with its own message.
    switch (started->status) {
    case VantorelReplyStatus::ok:
        co_return pollingStream(std::move(interfaceName));
    case VantorelReplyStatus::unavailable:
    case VantorelReplyStatus::failed:
        co_return failureStream(started->message);
    case VantorelReplyStatus::invalidRequest:
        break;
    }
    // A service that does not know the start with options: the plain start, then the options
    // as a refresh.
    auto fallback = VantorelCommand::startMonitoring(interfaceName);
    auto plainStart = co_await remote->perform(std::move(fallback));
    if (!plainStart) {
        co_return failureStream(plainStart.error().localizedDescription());
    }
    if (plainStart->status != VantorelReplyStatus::ok) {
        co_return failureStream(plainStart->message);
    }
    // The plain start carries no options, so without this refresh the caller's choice would be
    // lost. Polling begins only when both commands were answered "ok".
    auto refresh = VantorelCommand::refresh(command);
    auto refreshed = co_await remote->perform(std::move(refresh));
    if (!refreshed) {
        co_return failureStream(refreshed.error().localizedDescription());
    }
    if (refreshed->status != VantorelReplyStatus::ok) {
        co_return failureStream(refreshed->message);
    }
    co_return pollingStream(std::move(interfaceName));
}

ProfinetDiscoveryEventStream
ProfinetServiceDiscoveryGateway::pollingStream(std::string interfaceName) {
    // The stop callback and the task each hold a share of the control, so it lives until the later
    // of them is done with it.
    auto control = std::make_shared<PollingControl>(asio::make_strand(executor));
    auto [stream, producer] =
        runtime::makeStream<ProfinetDiscoveryEvent>(streamCapacity, [control] {
            // Runs on whichever thread ends the stream; the task's state lives on its strand.
            asio::post(control->strand, [control] {
                // The flag is set besides the cancel because a cancel reaches only a wait that is
                // pending; a stop during perform would otherwise go unnoticed.
                control->stopRequested = true;
                control->pause.cancel();
            });
        });
    // Spawned on the control's strand, which is what lets the task and the posted stop share the
    // control without a lock. Nobody awaits the task; it ends through the flag, a finished
    // producer or a failed poll.
    asio::co_spawn(control->strand,
                   pollEvents(remote, std::move(interfaceName), control, std::move(producer)),
                   asio::detached);
    return std::move(stream);
}

asio::awaitable<GatewayResult<void>>
ProfinetServiceDiscoveryGateway::refresh(ProfinetDCPRefreshRequest options) {
    auto command = VantorelCommand::refresh(ProfinetNetworkRefreshCommand::fromRequest(options));
    auto answer = co_await remote->perform(std::move(command));
    auto reply = okReply(std::move(answer));
    if (!reply) {
        co_return tl::unexpected(std::move(reply.error()));
    }
    // Only the service's consent is reported; anything else in the reply is dropped.
    co_return GatewayResult<void>{};
}

asio::awaitable<void> ProfinetServiceDiscoveryGateway::stopMonitoring(std::string interfaceName) {
    // Whatever the answer, the caller goes on: it relies only on the stop having been sent.
    auto command = VantorelCommand::stopMonitoring(std::move(interfaceName));
    (void)co_await remote->perform(std::move(command));
}

asio::awaitable<GatewayResult<ProfinetDCPGetResult>>
ProfinetServiceDiscoveryGateway::getDevice(ProfinetDCPGetRequest request) {
    // The names are copied into the command, not moved, because the result takes them from the
    // request further down.
    auto command = VantorelCommand::getDevice(
        targetCommand(request.interfaceName, request.targetMAC, request.vlanID));
    auto answer = co_await remote->perform(std::move(command));
    auto reply = okReply(std::move(answer));
    if (!reply) {
        co_return tl::unexpected(std::move(reply.error()));
    }
    if (!reply->device) {
        co_return tl::unexpected(GatewayError::missingReplyValue());
    }
    ProfinetDCPGetResult result;
    result.targetMAC = std::move(request.targetMAC);
    result.interfaceName = std::move(request.interfaceName);
    // A reply without an xid is still accepted and recorded as 0.
    result.xid = reply->xid.value_or(0);
    result.device = std::move(*reply->device);
    result.message = std::move(reply->message);
    co_return result;
}

asio::awaitable<GatewayResult<ProfinetDCPSignalResult>>
ProfinetServiceDiscoveryGateway::signal(ProfinetDCPSignalRequest request) {
    auto command = VantorelCommand::signal(
        targetCommand(request.interfaceName, request.targetMAC, request.vlanID));
    auto answer = co_await remote->perform(std::move(command));
    auto reply = okReply(std::move(answer));
    if (!reply) {
        co_return tl::unexpected(std::move(reply.error()));
    }
    if (!reply->signal) {
        co_return tl::unexpected(GatewayError::missingReplyValue());
    }
    ProfinetDCPSignalResult result;
    result.targetMAC = std::move(request.targetMAC);
    result.interfaceName = std::move(request.interfaceName);
    result.xid = reply->xid.value_or(0);
    // The signal's own success flag is passed on separately from the reply's status, so an "ok"
    // reply can still carry a success of false and a block error.
    result.success = reply->signal->success;
    result.blockError = reply->signal->blockError;
    result.message = std::move(reply->message);
    co_return result;
}

asio::awaitable<ProfinetTargetResolutionResult>
ProfinetServiceDiscoveryGateway::resolveTarget(ProfinetDCPDevice observedDevice, int64_t window) {
    ProfinetTargetResolutionResult empty;
    // Must come before the next statement, which moves the device away and its MAC with it.
    empty.observedMAC = observedDevice.macAddress;
    ProfinetNetworkResolveCommand resolution{std::move(observedDevice), window};
    auto command = VantorelCommand::resolveTarget(std::move(resolution));
    auto reply = co_await remote->perform(std::move(command));
    // A client error, a refusal and an "ok" without a resolution all end in the same empty result.
    if (!reply || reply->status != VantorelReplyStatus::ok || !reply->resolution) {
        co_return empty;
    }
    co_return reply->resolution->coreValue();
}

asio::awaitable<GatewayResult<ProfinetConfigurationResult>>
ProfinetServiceDiscoveryGateway::configure(ProfinetConfigurationRequest request) {
    // Taken before the command is sent, so the span up to finishedAt includes the round trip to
    // the service.
    const auto startedAt = profinet::now();
    // Builds the result for a job without a usable answer. It captures the request by reference
    // and copies it, so it may be called only while the request has not been moved away.
    auto localResult = [&](std::string message) {
        ProfinetConfigurationResult result;
        result.request = request;
        result.status = ProfinetConfigurationStatus::preflightFailed;
        result.message = std::move(message);
        result.startedAt = startedAt;
        result.finishedAt = profinet::now();
        return result;
    };
    auto command = VantorelCommand::configure(configurationCommand(request));
    auto reply = co_await remote->perform(std::move(command));
    if (!reply) {
        // A Set that went out unanswered, or whose answer cannot be read, may have been taken:
        // a local "preflightFailed" would say nothing was written, so the caller gets the error.
        if (reply.error().kind == VantorelClientError::Kind::outcomeUnknown ||
            reply.error().kind == VantorelClientError::Kind::invalidReply) {
            co_return tl::unexpected(GatewayError::client(reply.error()));
        }
        co_return localResult(reply.error().localizedDescription());
    }
    // The status is not read: a failed job is answered "failed" and still carries its result.
    if (!reply->configuration) {
        co_return localResult(GatewayError::missingReplyValue().localizedDescription());
    }
    // A status text that matches no known status is handled like a missing result.
    const auto status = configurationStatusFromString(reply->configuration->status);
    if (!status) {
        co_return localResult(GatewayError::missingReplyValue().localizedDescription());
    }
    ProfinetConfigurationResult result;
    // The request is given away only here, after the last possible call of localResult.
    result.request = std::move(request);
    result.status = *status;
    result.before = std::move(reply->configuration->before);
    result.after = std::move(reply->configuration->after);
    result.xid = reply->configuration->xid;
    result.message = std::move(reply->configuration->message);
    result.startedAt = startedAt;
    result.finishedAt = profinet::now();
    co_return result;
}

} // namespace quillmont
