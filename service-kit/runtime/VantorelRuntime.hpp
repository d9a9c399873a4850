#pragma once

#include "memory/VantorelMemoryTracker.hpp"
#include "protocol/VantorelCommand.hpp"
#include "protocol/VantorelEvent.hpp"
#include "protocol/VantorelFrame.hpp"
#include "protocol/VantorelReply.hpp"
#include "runtime/VantorelBackend.hpp"
#include "runtime/VantorelSnapshotEncoder.hpp"
#include "support/UUID.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace profinet {

/// The service's one command interpreter and state holder: the clients' monitoring sessions,
/// one monitoring task per adapter consuming the backend's continuous session, and one numbered
/// event buffer per adapter from which the clients poll.
///
/// An actor: its state lives on its own strand; every operation may be awaited from any
/// coroutine. Operations that wait for the backend let other commands run meanwhile.
class VantorelRuntime : public std::enable_shared_from_this<VantorelRuntime> {
public:
    /// The identity of commands that come from the service itself (the self tests).
    static constexpr std::string_view directClientID = "direct-client";

    struct Limits {
        /// Events kept per adapter.
        std::size_t maximumEvents = static_cast<std::size_t>(VantorelConstants::maximumEventBacklog);
        /// JSON bytes kept per adapter: snapshots of a large plant are big, and 2048 of them
        /// would hold gigabytes. The newest event is kept whatever it weighs.
        std::size_t maximumBufferedBytes = 16 * 1024 * 1024;
        /// The largest poll reply; the reply's envelope is left room besides the events.
        std::size_t maximumReplyBytes = VantorelFrame::maximumPayloadSize;
        /// Distinct adapters one connection, and all connections of one user, may monitor at
        /// once: each session may keep an adapter's events and a discovery session alive. The
        /// application watches one adapter at a time.
        std::size_t maximumSessionsPerClient = 64;
        std::size_t maximumSessionsPerUser = 256;
    };

    /// Who sends a command, as the listener knows it.
    struct Caller {
        std::string clientID;
        /// The user of the connection; its sessions count against that user's bound too.
        std::optional<uint32_t> user;
        /// The room the reply may take: a poll hands out only the events that fit it.
        std::size_t replyBytes = VantorelFrame::maximumPayloadSize;
    };

    /// What one adapter's buffer holds now.
    struct BufferStatistics {
        std::size_t events = 0;
        std::size_t bytes = 0;
        /// Events dropped because the buffer was full.
        uint64_t dropped = 0;
        uint64_t firstSequence = 0;
        uint64_t lastSequence = 0;
    };

    /// Writes one line for the service's log (stderr, the journal under systemd).
    using Log = std::function<void(std::string_view line)>;

    static std::shared_ptr<VantorelRuntime> make(asio::any_io_executor executor,
                                                 std::shared_ptr<VantorelBackend> backend,
                                                 Limits limits, Log log = {});
    static std::shared_ptr<VantorelRuntime> make(asio::any_io_executor executor,
                                                 std::shared_ptr<VantorelBackend> backend) {
        return make(std::move(executor), std::move(backend), Limits{});
    }

    VantorelRuntime(const VantorelRuntime&) = delete;
    VantorelRuntime& operator=(const VantorelRuntime&) = delete;
    ~VantorelRuntime();

    /// Validates and runs one command for one client; always answers, never throws.
    asio::awaitable<VantorelReply> handle(VantorelCommand command,
                                          std::string clientID = std::string(directClientID));
    asio::awaitable<VantorelReply> handle(VantorelCommand command, Caller caller);

    /// A reply's JSON text for the wire, in pieces: `head`, then a poll's events separated by
    /// commas, then `tail`. The events are the texts encoded once when they were recorded,
    /// shared with the buffer and with every reply that carries them: a thousand clients
    /// polling the same megabytes of snapshots cost no copy of them each.
    struct EncodedReply {
        std::string head;
        std::vector<std::shared_ptr<const std::string>> events;
        std::string tail;

        /// The bytes of the whole text; 0 when the reply could not be encoded.
        std::size_t size() const;
        /// The whole text in one piece.
        std::string joined() const;
    };

    /// The same, as the reply's text for the wire (empty when it cannot be encoded).
    asio::awaitable<EncodedReply> handleEncoded(VantorelCommand command, Caller caller);

    /// The room a poll's reply takes: with its oldest waiting event, and with every waiting
    /// event that fits one reply; the bare reply's when none waits or there is no session.
    struct PollRoom {
        std::size_t least = 0;
        std::size_t most = 0;
    };

    /// A poll's reply made in the pass of the strand that measures the room it wants, when
    /// `reserve` grants room at once: `reserve` is told that room and returns the bytes the
    /// reply may take, or nothing when the poll must wait for room; the reply is then none and
    /// `room` says what it wants. `reserve` runs on the strand, while the caller awaits.
    struct PollAnswer {
        PollRoom room;
        std::optional<EncodedReply> reply;
    };
    using PollReservation = std::function<std::optional<std::size_t>(const PollRoom&)>;
    asio::awaitable<PollAnswer> pollEncoded(VantorelCommand::PollEvents poll, Caller caller,
                                            PollReservation reserve);

    /// The client is gone and reads no reply: its Gets and target searches end at their next
    /// step (a search with what it found so far), and its device commands that come later are
    /// not started. Signals and configurations that run finish: a DCP Set cut short leaves a
    /// device half-changed, its client not knowing how far it got.
    asio::awaitable<void> clientLeft(std::string clientID);

    /// Forgets the client's sessions and stops the adapters no one else watches.
    asio::awaitable<void> clientDisconnected(std::string clientID);

    /// Cancels every monitoring task and stops its backend session (service shutdown).
    asio::awaitable<void> shutdown();

    /// The adapter's buffer; none when it has none (never had one, or no session names the
    /// adapter and its monitoring has ended, so that nobody can read its events any more).
    asio::awaitable<std::optional<BufferStatistics>> bufferStatistics(std::string adapterName);

    /// True while a monitoring task runs for the adapter.
    asio::awaitable<bool> isMonitoring(std::string adapterName);

    /// The number of monitoring sessions of all clients.
    asio::awaitable<std::size_t> sessionCount();

    asio::any_io_executor executor() const { return strand; }

private:
    VantorelRuntime(asio::any_io_executor executor, std::shared_ptr<VantorelBackend> backend,
                    Limits limits, Log log);

    struct ClientSession {
        std::string clientID;
        std::string interfaceName;
        auto operator<=>(const ClientSession&) const = default;
    };
    struct MonitoringTask;
    struct CancellableCommand;
    /// An event as its JSON text, encoded once when it is recorded: a poll reply is put
    /// together from these texts, and they take less memory than the records.
    struct BufferedEvent {
        uint64_t sequence = 0;
        std::shared_ptr<const std::string> json;
    };
    /// A reply, with a poll's events still as their texts.
    struct Outcome {
        VantorelReply reply;
        std::vector<std::shared_ptr<const std::string>> events;
    };
    struct EventBuffer {
        std::deque<BufferedEvent> events;
        std::size_t bytes = 0;
        uint64_t dropped = 0;
        uint64_t droppedForBytes = 0;
        /// The texts of the adapter's latest snapshot, while its monitoring runs.
        VantorelSnapshotEncoder snapshots;
    };

    /// What a command's work hands back: only a pointer's room in every coroutine that waits
    /// for it. A reply takes 3.4 KB, and each frame of a coroutine keeps room for every reply
    /// its body names for as long as the command runs: a Get to a silent device held 50 KB of
    /// such room for its seconds of waiting.
    using Answer = std::unique_ptr<Outcome>;
    static Answer answered(VantorelReply reply);
    /// The answer of `work` as its text, made once the work has ended; a surprise thrown below
    /// still gets an answer.
    /// `task` is the slot of the task it runs in, kept as long as the work runs.
    static asio::awaitable<EncodedReply>
    encodedWhenDone(std::shared_ptr<VantorelRuntime> self, asio::awaitable<Answer> work,
                    std::shared_ptr<CancellableCommand> task);

    /// Validates the command and takes it apart, off the strand: what waits holds only the
    /// request the command makes, not the command. The work it returns runs on the strand;
    /// with `task`, in a task whose cancellation slot that command's signal is bound to.
    asio::awaitable<Answer> perform(VantorelCommand command, Caller caller,
                                    std::shared_ptr<CancellableCommand> task = nullptr);
    // All of these run on the strand.
    asio::awaitable<Answer> performOnStrand(VantorelCommand command, Caller caller);
    /// Runs a command that reaches devices or the host for the client: none starts for a client
    /// that has left.
    asio::awaitable<Answer> forClient(std::string clientID, asio::awaitable<Answer> work);
    static Answer notStartedForLeaver();
    /// The same, and `clientLeft` stops it: a Get or a target search serves nobody then.
    /// Without `task`, in a task of its own.
    asio::awaitable<Answer> untilClientLeaves(std::string clientID, asio::awaitable<Answer> work,
                                              std::shared_ptr<CancellableCommand> task);
    /// The commands that wait for the backend, each holding only its request while it waits.
    /// A command on an adapter's devices, `call` making the backend's work on the strand: the
    /// adapter counts as busy with devices from its start to its end, and `replyTo` makes the
    /// reply once the backend has answered.
    template <class Call, class Result>
    asio::awaitable<Answer> onDevices(std::string adapterName, Call call,
                                      VantorelReply (*replyTo)(Result));
    asio::awaitable<Answer> getDevice(ProfinetDCPGetRequest request);
    asio::awaitable<Answer> signalDevice(ProfinetDCPSignalRequest request);
    asio::awaitable<Answer> configureDevice(ProfinetConfigurationRequest request);
    asio::awaitable<Answer> resolveTarget(ProfinetDCPDevice observed, int64_t window);
    asio::awaitable<Answer> requestRefresh(ProfinetDCPRefreshRequest request);
    asio::awaitable<Answer> configureInterfaceIPv4(ProfinetNetworkInterfaceIPv4Command command);
    asio::awaitable<void> disconnect(std::string clientID);
    VantorelReply startSession(const Caller& caller, const std::string& adapterName,
                               std::optional<ProfinetDCPRefreshRequest> options);
    Outcome pollEvents(const Caller& caller, const std::string& adapterName,
                       uint64_t afterSequence) const;
    /// The adapter's oldest events after `threshold` that fit a reply of `replyBytes`.
    std::vector<std::shared_ptr<const std::string>>
    selectEvents(const std::string& adapterName, uint64_t threshold, std::size_t replyBytes) const;
    /// The reply's text for the wire, in pieces (see `EncodedReply`); off the strand.
    static EncodedReply encodedOutcome(Outcome outcome);
    /// The room a poll's reply wants now; on the strand.
    PollRoom measurePollRoom(const std::string& clientID, const std::string& adapterName,
                             uint64_t afterSequence) const;
    asio::awaitable<void> stopMonitoringIfUnused(std::string adapterName);
    /// Removes one session; false when there was none.
    bool removeSession(const ClientSession& session);
    /// Counts one session less for its adapter, its client and its client's user.
    void forgetSession(const ClientSession& session);
    bool hasSessionOn(const std::string& adapterName) const;
    /// Remembers that a device command reaches the backend on the adapter, while a session
    /// names it: the adapter's last session must then stop the backend even after its task ended.
    void noteDeviceCommandOn(const std::string& adapterName);
    /// Frees the adapter's event buffer once no session names the adapter and no task runs.
    void releaseBufferIfUnused(const std::string& adapterName);
    void startMonitoringTask(const std::string& adapterName,
                             std::optional<ProfinetDCPRefreshRequest> options);
    void monitoringFinished(const std::string& adapterName, const UUID& taskID);
    void recordDiscoveryEvent(const ProfinetDiscoveryEvent& event, const std::string& adapterName);
    void appendEvent(VantorelEventValue value, const std::string& adapterName);
    /// The same for a snapshot, written without copying its lists.
    void appendSnapshot(const SharedRecords<ProfinetDCPDevice>& devices,
                        const SharedRecords<ProfinetStation>& stations,
                        const std::string& adapterName);
    void storeEncoded(EventBuffer& buffer, uint64_t sequence,
                      tl::expected<std::string, VantorelCodec::EncodeError> encoded,
                      const std::string& adapterName);

    static asio::awaitable<void> monitor(std::weak_ptr<VantorelRuntime> runtime,
                                         std::shared_ptr<VantorelBackend> backend,
                                         std::string adapterName,
                                         std::optional<ProfinetDCPRefreshRequest> options,
                                         UUID taskID, std::shared_ptr<MonitoringTask> task);

    asio::strand<asio::any_io_executor> strand;
    /// The strand, charging what runs on it to the account of the work that asks: a command's
    /// handling is its caller's, though the runtime's own state and the events it records stay
    /// the service's.
    VantorelMemoryTracker::ChargedExecutor<asio::strand<asio::any_io_executor>> forCaller() const {
        return VantorelMemoryTracker::charged(strand, VantorelMemoryTracker::current());
    }
    std::shared_ptr<VantorelBackend> backend;
    Limits limits;
    Log log;

    std::map<std::string, std::shared_ptr<MonitoringTask>> monitoringTasks;
    std::map<std::string, UUID> monitoringTaskIDs;
    std::map<std::string, EventBuffer> eventsByInterface;
    std::map<ClientSession, uint64_t> sessionStartSequence;
    /// The number of sessions of all clients per adapter, kept with sessionStartSequence.
    std::map<std::string, std::size_t> sessionsPerInterface;
    /// The sessions of each client and each user, and the user of each client that has one.
    std::map<std::string, std::size_t> sessionsPerClient;
    std::map<uint32_t, std::size_t> sessionsPerUser;
    std::map<std::string, uint32_t> userOfClient;
    /// Adapters named by a session on which a Get, Signal, configuration or target resolution
    /// reached the backend since the backend was last stopped there. Such a command opens the
    /// adapter's frame router in the backend (a packet socket and its reader thread) when no
    /// continuous session holds one, and only the backend's stop closes it again.
    std::set<std::string> adaptersReachedByDeviceCommands;
    uint64_t nextSequence = 1;
    /// The Gets and target searches that run, by client, until they end.
    std::multimap<std::string, std::shared_ptr<CancellableCommand>> cancellableCommands;
    /// Clients that left and whose connections have not ended yet.
    std::set<std::string> departedClients;
};

} // namespace profinet
