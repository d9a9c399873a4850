#include "listener/VantorelReplyRoom.hpp"
#include "protocol/VantorelFrame.hpp"
#include "support/SimulationSeeds.hpp"
#include "support/VirtualSchedule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

// Random schedules of users polling for events, run against the reply room in virtual time as
// the listener drives it: a poll's room for its reply's first bytes, then for its events (at once,
// or in turn with one look once the requests sent with it have come, up to the poll's wait and
// then what fits), its reply left in its connection's queue until its client reads it, a
// connection that reads no further commands while a quarter of a megabyte of its replies wait,
// and every 100 ms the stalest holder dropped while others wait. The application's clients (one
// connection each, every reply read at once; its start first, its first poll as soon as the
// start's reply is read, then a poll every 200 ms) share the room with 1-63 other
// users: many connections, pipelined polls of a few bytes to a whole frame, replies read at once,
// within a second, just before the stale bound or never, barriers, leaving and coming back. After
// every call into the room the schedule checks, from its own count of what each connection holds:
// - the room counts what was granted and what waits unread, and a closed connection holds none;
// - no connection holds more than one reply of the largest size, no user more of the pool than
//   its bound and one item, and all of them together no more than the pool past their allowances;
// - an application's poll is answered within 250 ms of being sent, with every event that waits
//   for it, and its start within 2.5 s.
// VANTOREL_SIM_SEEDS=N runs N schedules instead of the fixed few, from VANTOREL_SIM_FIRST_SEED;
// builds with a sanitizer or without optimisation run only the first.

namespace profinet {
namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;
constexpr std::size_t header = VantorelFrame::headerSize;
// The listener's bounds and waits.
constexpr VantorelReplyRoom::Bounds roomBounds{header + VantorelFrame::maximumPayloadSize, 16 * KiB,
                                               24 * MiB, 48 * MiB,
                                               VantorelReplyRoom::applicationPoll};
constexpr std::size_t commandReservation = 1024;
constexpr std::size_t commandsInFlight = 16;
constexpr std::size_t unsentBeforePause = 256 * KiB;
constexpr std::size_t connectionsInAll = 1024;
constexpr VirtualMilliseconds settleAfter = 50;
constexpr VirtualMilliseconds pollRoomWait = 2'000;
constexpr VirtualMilliseconds staleAfter = 10'000;
constexpr VirtualMilliseconds staleRound = 100;
// The application's promises and habits.
constexpr VirtualMilliseconds answeredWithin = 250;
constexpr VirtualMilliseconds startAnsweredWithin = 2'500;
/// "Monitoring started on <adapter>." with its status, and the frame's header.
constexpr std::size_t startReply = header + 96;
constexpr VirtualMilliseconds pollEvery = 200;
constexpr VirtualMilliseconds scheduleLength = 20'000;
constexpr uid_t firstApplicationUser = 0;
constexpr uid_t firstHostileUser = 2000;
/// Steps of the listener's own, no user's.
constexpr uid_t listenerSteps = 1'000'000;
constexpr std::size_t traceLines = 40;
constexpr VirtualMilliseconds never = INT64_MAX / 2;

/// How a client reads the replies it is sent.
enum class Reading { atOnce, withinASecond, justInTime, never };

struct ScheduleBehaviour {
    bool application = false;
    std::size_t connections = 1;
    std::size_t inFlight = 1;
    /// What a poll's events take at most, a frame's header included, and whether its oldest
    /// event is as large (a poll that takes nothing less than all).
    std::size_t smallest = 256;
    std::size_t largest = 256;
    bool whole = false;
    Reading reading = Reading::atOnce;
    /// Before the next poll after a reply is read.
    VirtualMilliseconds pause = 0;
    VirtualMilliseconds arrives = 0;
    /// 0: stays to the end.
    VirtualMilliseconds staysFor = 0;
    VirtualMilliseconds awayFor = 0;
};

struct ScheduleUser {
    uid_t id = 0;
    ScheduleBehaviour behaviour;
    bool present = false;
    /// Of the pool past the allowances, by the schedule's own count.
    std::size_t pooled = 0;
};

struct ScheduleConnection {
    uid_t user = 0;
    std::shared_ptr<VantorelReplyRoom::Account> account;
    bool open = true;
    std::size_t reserved = 0;
    std::size_t unsentBytes = 0;
    /// Replies waiting for their client: size, when queued, the poll they answer.
    struct Unsent {
        std::size_t size;
        VirtualMilliseconds queued;
        uint64_t poll;
    };
    std::deque<Unsent> unsent;
    /// Polls its client sent that the service has not read yet.
    std::deque<uint64_t> unread;
    std::size_t running = 0;
    /// An application's monitoring lives as long as its connection: its first command is its
    /// start.
    bool started = false;
    /// A poll waits for room for its reply's first bytes: the read loop waits with it.
    bool readingHeld = false;
    std::size_t held() const { return reserved + unsentBytes; }
};

struct SchedulePoll {
    std::size_t connection = 0;
    VirtualMilliseconds sent = 0;
    VirtualMilliseconds read = 0;
    /// Its oldest event and all its events take, with the frame's header.
    std::size_t oldest = 0;
    std::size_t all = 0;
    /// What the listener asks of the room for it: at least, and at most.
    std::size_t least = 0;
    std::size_t most = 0;
    std::size_t item = 0;
    std::size_t reservation = 0;
    bool reserving = true;
    std::shared_ptr<VantorelReplyRoom::Request> request;
    bool answered = false;
    /// An application's start, not a poll.
    bool start = false;
};

/// A step of a user, a connection or a poll, by its number.
enum class ReplyRoomStep { arrive, leave, send, look, giveUp, readReply, watch, staleRound };

class ReplyRoomSchedule : VirtualSchedule<ReplyRoomStep> {
public:
    explicit ReplyRoomSchedule(uint64_t seed) : VirtualSchedule(seed), seed(seed) { makeUsers(); }

    /// Runs the schedule to its end or its first broken promise; returns the failure, if any.
    std::string run() {
        for (const auto& user : users) {
            at(user.behaviour.arrives, Step::arrive, user.id);
        }
        at(staleRound, Step::staleRound, 0);
        while (failure.empty()) {
            const auto event = next(scheduleLength);
            if (!event) {
                break;
            }
            now = event->time;
            switch (event->step) {
            case Step::arrive:
                arrive(static_cast<uid_t>(event->subject));
                break;
            case Step::leave:
                leave(static_cast<uid_t>(event->subject));
                break;
            case Step::send:
                send(event->subject);
                break;
            case Step::look:
                look(event->subject);
                break;
            case Step::giveUp:
                giveUp(event->subject);
                break;
            case Step::readReply:
                readReply(event->subject);
                break;
            case Step::watch:
                watch(event->subject);
                break;
            case Step::staleRound:
                call(listenerSteps, "drops the stalest holder",
                     [&] { room.dropStalestHolder(std::chrono::milliseconds(staleAfter)); });
                at(now + staleRound, Step::staleRound, 0);
                break;
            }
        }
        return failure;
    }

    std::size_t applicationPolls = 0;
    std::size_t shortPolls = 0;
    std::size_t dropped = 0;

private:
    using Step = ReplyRoomStep;

    ScheduleUser& userOf(uid_t id) {
        return users[id < firstHostileUser ? id - firstApplicationUser
                                           : applications + id - firstHostileUser];
    }

    void makeUsers() {
        applications = chance(50) ? 2 : 1;
        for (std::size_t index = 0; index < applications; ++index) {
            ScheduleBehaviour application;
            application.application = true;
            application.arrives = pick<VirtualMilliseconds>(0, 5'000);
            users.push_back(
                {.id = firstApplicationUser + static_cast<uid_t>(index), .behaviour = application});
        }
        const auto hostile = pick<uid_t>(1, 63);
        // A third of the schedules hold users back and let them in together.
        const VirtualMilliseconds barrier = chance(33) ? pick<VirtualMilliseconds>(0, 8'000) : -1;
        for (uid_t index = 0; index < hostile; ++index) {
            ScheduleBehaviour behaviour;
            const auto many = pick(0, 9);
            behaviour.connections = many < 5   ? 1
                                    : many < 8 ? pick<std::size_t>(2, 8)
                                               : pick<std::size_t>(16, 64);
            behaviour.inFlight = behaviour.connections > 8 ? pick<std::size_t>(1, 2)
                                 : chance(30)              ? commandsInFlight
                                                           : pick<std::size_t>(1, 4);
            const auto size = pick(0, 9);
            behaviour.smallest = size < 3 ? pick<std::size_t>(64, 16 * KiB)
                                 : size < 7
                                     ? pick<std::size_t>(16 * KiB, 1280 * KiB)
                                     : pick<std::size_t>(1280 * KiB, roomBounds.perConnection);
            behaviour.largest = pick(behaviour.smallest,
                                     std::min(roomBounds.perConnection, 2 * behaviour.smallest));
            behaviour.whole = chance(30);
            const auto reading = pick(0, 9);
            behaviour.reading = reading < 4   ? Reading::atOnce
                                : reading < 6 ? Reading::withinASecond
                                : reading < 9 ? Reading::justInTime
                                              : Reading::never;
            behaviour.pause = chance(50) ? pick<VirtualMilliseconds>(10, 50)
                                         : pick<VirtualMilliseconds>(50, 1'000);
            behaviour.arrives =
                barrier >= 0 && chance(50) ? barrier : pick<VirtualMilliseconds>(0, 10'000);
            if (chance(50)) {
                behaviour.staysFor = pick<VirtualMilliseconds>(200, 12'000);
                behaviour.awayFor = pick<VirtualMilliseconds>(0, 4'000);
            }
            users.push_back({.id = firstHostileUser + index, .behaviour = behaviour});
        }
    }

    void arrive(uid_t id) {
        auto& user = userOf(id);
        user.present = true;
        note(id, "comes, connections:", user.behaviour.connections);
        for (std::size_t count = 0; count < user.behaviour.connections; ++count) {
            connect(id);
        }
        if (user.behaviour.staysFor > 0) {
            at(now + user.behaviour.staysFor, Step::leave, id);
        }
    }

    void connect(uid_t id) {
        if (openConnections >= connectionsInAll) {
            return;
        }
        ++openConnections;
        const std::size_t number = connections.size();
        auto& connection = connections.emplace_back();
        connection.user = id;
        connection.account = room.open(id, [this, number] { droppedNow.push_back(number); });
        for (std::size_t count = 0; count < userOf(id).behaviour.inFlight; ++count) {
            at(now, Step::send, number);
        }
    }

    void leave(uid_t id) {
        auto& user = userOf(id);
        user.present = false;
        note(id, "leaves");
        for (std::size_t number = 0; number < connections.size(); ++number) {
            if (connections[number].user == id && connections[number].open) {
                call(id, "hangs up", [&] { hangUp(number); });
            }
        }
        at(now + user.behaviour.awayFor, Step::arrive, id);
    }

    /// Closes the connection as the listener does: all it holds and waits for given back, then
    /// its unread replies dropped.
    void hangUp(std::size_t number) {
        auto& connection = connections[number];
        if (!connection.open) {
            return;
        }
        connection.open = false;
        --openConnections;
        room.close(connection.account);
        // What it reserved for polls under way is given back with the account; those polls end
        // once they look again.
        change(connection, connection.reserved, connection.reserved, 0);
        while (!connection.unsent.empty()) {
            const auto size = connection.unsent.front().size;
            connection.unsent.pop_front();
            change(connection, connection.unsentBytes, size, 0);
            room.exchange(connection.account, size, 0);
        }
        connection.unread.clear();
    }

    void send(uint64_t number) {
        auto& connection = connections[number];
        if (!connection.open || !userOf(connection.user).present) {
            return;
        }
        const auto& behaviour = userOf(connection.user).behaviour;
        const uint64_t poll = ++pollNumbers;
        auto& sent = polls[poll];
        sent.connection = number;
        sent.sent = now;
        if (behaviour.application && !connection.started) {
            connection.started = true;
            sent.start = true;
            sent.all = startReply;
            sent.oldest = startReply;
            at(now + startAnsweredWithin, Step::watch, poll);
        } else if (behaviour.application) {
            // Mostly the few events since its last poll; now and then its whole window.
            sent.all = chance(70)
                           ? pick<std::size_t>(header + 64, 20 * KiB)
                           : pick<std::size_t>(256 * KiB, VantorelReplyRoom::applicationPoll);
            sent.oldest = chance(50) ? sent.all : pick<std::size_t>(header + 64, 64 * KiB);
            at(now + answeredWithin, Step::watch, poll);
            ++applicationPolls;
        } else {
            sent.all = pick(behaviour.smallest, behaviour.largest);
            sent.oldest = behaviour.whole ? sent.all : pick<std::size_t>(header + 64, sent.all);
        }
        sent.oldest = std::min(sent.oldest, sent.all);
        connection.unread.push_back(poll);
        readCommands(number);
    }

    /// The read loop: the next command while fewer than 16 run, no reservation holds it and
    /// less than a quarter of a megabyte waits unread.
    void readCommands(std::size_t number) {
        while (true) {
            auto& connection = connections[number];
            if (!connection.open || connection.unread.empty() || connection.readingHeld ||
                connection.running >= commandsInFlight ||
                connection.unsentBytes >= unsentBeforePause) {
                return;
            }
            const uint64_t poll = connection.unread.front();
            connection.unread.pop_front();
            ++connection.running;
            connection.readingHeld = true;
            polls[poll].read = now;
            call(connection.user, "reads a poll, reserves", [&] {
                awaitRoom(poll, commandReservation, commandReservation, commandReservation, never);
            });
        }
    }

    /// As the listener's wait for room: taken at once when it fits whole, else a request that
    /// looks once when the requests sent with it have come, until its deadline.
    void awaitRoom(uint64_t number, std::size_t least, std::size_t most, std::size_t wanted,
                   VirtualMilliseconds deadline) {
        auto& poll = polls[number];
        auto& connection = connections[poll.connection];
        if (!connection.open) {
            return resume(number, 0);
        }
        if (least == most && room.take(connection.account, least)) {
            return resume(number, least);
        }
        poll.request = room.request(connection.account, least, most, wanted,
                                    [this, number] { grantedNow.push_back(number); });
        at(std::min(deadline, now + settleAfter), Step::look, number);
        if (deadline != never) {
            at(deadline, Step::giveUp, number);
        }
    }

    void look(uint64_t number) {
        const auto found = polls.find(number);
        if (found != polls.end() && found->second.request && !room.isDone(found->second.request)) {
            call(connections[found->second.connection].user, "looks once", [&] { room.settle(); });
        }
    }

    void giveUp(uint64_t number) {
        const auto found = polls.find(number);
        if (found == polls.end() || !found->second.request) {
            return;
        }
        call(connections[found->second.connection].user, "stops waiting", [&] {
            const auto bytes = room.claim(std::exchange(found->second.request, nullptr));
            resume(number, bytes);
        });
    }

    /// Goes on with a poll once its wait for room ended with `bytes`.
    void resume(uint64_t number, std::size_t bytes) {
        auto& poll = polls[number];
        auto& connection = connections[poll.connection];
        if (!connection.open) {
            // The listener gives the reservation back on a closed account too.
            room.exchange(connection.account, poll.reservation + bytes, 0);
            return finish(number);
        }
        if (poll.reserving) {
            poll.reserving = false;
            connection.readingHeld = false;
            reserve(connection, bytes);
            poll.reservation = bytes;
            const std::size_t of = poll.connection;
            askForEvents(number);
            readCommands(of);
            return;
        }
        if (bytes == 0) {
            bytes = room.takeUpTo(connection.account, poll.item, poll.most - poll.reservation);
        }
        reserve(connection, bytes);
        poll.reservation += bytes;
        answer(number);
    }

    /// The poll's room for its events, as the listener reckons it: its oldest event at least,
    /// at most all of them up to its connection's fair part.
    void askForEvents(uint64_t number) {
        auto& poll = polls[number];
        auto& connection = connections[poll.connection];
        poll.least = poll.oldest;
        poll.most = std::max(poll.least, std::min(poll.all, room.fairPart(connection.account)));
        if (poll.most <= poll.reservation) {
            return answer(number);
        }
        if (room.take(connection.account, poll.most - poll.reservation)) {
            reserve(connection, poll.most - poll.reservation);
            poll.reservation = poll.most;
            return answer(number);
        }
        poll.item = poll.least > poll.reservation ? poll.least - poll.reservation : 1;
        awaitRoom(number, poll.item, poll.most - poll.reservation,
                  std::max(poll.most, poll.all) - poll.reservation, poll.read + pollRoomWait);
    }

    /// Queues the poll's reply: the events that fit its room, none when its oldest does not.
    void answer(uint64_t number) {
        auto& poll = polls[number];
        auto& connection = connections[poll.connection];
        const bool whole = poll.reservation >= poll.all;
        const std::size_t size =
            poll.reservation >= poll.least ? std::min(poll.reservation, poll.all) : header + 64;
        shortPolls += whole ? 0 : 1;
        connection.reserved -= poll.reservation;
        connection.unsentBytes += size;
        countPool(connection, connection.held() - size + poll.reservation, connection.held());
        room.exchange(connection.account, poll.reservation, size);
        if (connection.unsent.empty()) {
            room.noteOldestUnread(connection.account, clockAt(now));
            at(now + readingTime(connection, size), Step::readReply, poll.connection);
        }
        connection.unsent.push_back({size, now, number});
        if (userOf(connection.user).behaviour.application) {
            if (now - poll.sent > within(poll)) {
                fail(std::string(poll.start ? "its start" : "its poll") + " was answered " +
                         std::to_string(now - poll.sent) + " ms after it",
                     connection.user);
            } else if (!whole) {
                fail("its poll was answered without " + std::to_string(poll.all - size) +
                         " bytes of its events",
                     connection.user);
            }
        }
        poll.answered = true;
        const std::size_t of = poll.connection;
        finish(number);
        readCommands(of);
    }

    void finish(uint64_t number) {
        auto& poll = polls[number];
        --connections[poll.connection].running;
        if (!userOf(connections[poll.connection].user).behaviour.application) {
            polls.erase(number);
        }
    }

    VirtualMilliseconds readingTime(const ScheduleConnection& connection, std::size_t size) {
        // A client reads a megabyte in a millisecond or two.
        const auto transfer = static_cast<VirtualMilliseconds>(1 + size / MiB);
        switch (userOf(connection.user).behaviour.reading) {
        case Reading::atOnce:
            return transfer + pick<VirtualMilliseconds>(0, 5);
        case Reading::withinASecond:
            return transfer + pick<VirtualMilliseconds>(20, 1'000);
        case Reading::justInTime:
            return transfer + pick<VirtualMilliseconds>(7'000, staleAfter - 500);
        case Reading::never:
            return never;
        }
        return never;
    }

    void readReply(uint64_t number) {
        auto& connection = connections[number];
        if (!connection.open || connection.unsent.empty()) {
            return;
        }
        const auto front = connection.unsent.front();
        call(connection.user, "reads a reply", [&] {
            connection.unsent.pop_front();
            change(connection, connection.unsentBytes, front.size, 0);
            room.exchange(connection.account, front.size, 0);
            room.noteOldestUnread(connection.account,
                                  connection.unsent.empty()
                                      ? std::nullopt
                                      : std::optional(clockAt(connection.unsent.front().queued)));
        });
        if (!connection.unsent.empty()) {
            at(now + readingTime(connection, connection.unsent.front().size), Step::readReply,
               number);
        }
        const auto& behaviour = userOf(connection.user).behaviour;
        if (behaviour.application) {
            // Once its start is answered, the application polls at once.
            const auto& poll = polls.at(front.poll);
            const auto next = poll.start ? now : std::max(now, poll.sent + pollEvery);
            polls.erase(front.poll);
            at(next, Step::send, number);
        } else {
            at(now + behaviour.pause, Step::send, number);
        }
        readCommands(number);
    }

    void watch(uint64_t number) {
        const auto found = polls.find(number);
        if (found != polls.end() && !found->second.answered &&
            connections[found->second.connection].open) {
            fail(std::string(found->second.start ? "its start" : "its poll") +
                     " was not answered within " + std::to_string(within(found->second)) + " ms",
                 connections[found->second.connection].user);
        }
    }

    static VirtualMilliseconds within(const SchedulePoll& poll) {
        return poll.start ? startAnsweredWithin : answeredWithin;
    }

    static VantorelReplyRoom::Clock::time_point clockAt(VirtualMilliseconds time) {
        return VantorelReplyRoom::Clock::time_point{} + std::chrono::hours(1) +
               std::chrono::milliseconds(time);
    }

    /// Counts `bytes` more reserved on the connection.
    void reserve(ScheduleConnection& connection, std::size_t bytes) {
        connection.reserved += bytes;
        countPool(connection, connection.held() - bytes, connection.held());
    }

    /// Counts the connection's `field` changing from holding `from` to `to` bytes.
    void change(ScheduleConnection& connection, std::size_t& field, std::size_t from,
                std::size_t to) {
        const std::size_t before = connection.held();
        field = field - from + to;
        countPool(connection, before, connection.held());
    }

    static std::size_t poolPart(std::size_t held) {
        return held > roomBounds.ownAllowance ? held - roomBounds.ownAllowance : 0;
    }

    void countPool(const ScheduleConnection& connection, std::size_t before, std::size_t after) {
        auto& user = userOf(connection.user);
        user.pooled = user.pooled - poolPart(before) + poolPart(after);
        pooled = pooled - poolPart(before) + poolPart(after);
        held = held - before + after;
    }

    /// One call into the room, with what it granted and dropped handled as the listener does,
    /// and the promises checked after it.
    /// A call made while the outermost one hands out what it granted is only noted: until then
    /// the room holds room granted to polls not told of it yet.
    template <typename Action> void call(uid_t id, const char* what, const Action& action) {
        action();
        note(id, what);
        if (handing) {
            return;
        }
        handing = true;
        while (!grantedNow.empty() || !droppedNow.empty()) {
            for (const uint64_t number : std::exchange(grantedNow, {})) {
                const auto found = polls.find(number);
                if (found == polls.end() || !found->second.request ||
                    !room.isDone(found->second.request)) {
                    continue;
                }
                const auto bytes = room.claim(std::exchange(found->second.request, nullptr));
                note(connections[found->second.connection].user, "is granted", bytes);
                resume(number, bytes);
            }
            for (const std::size_t number : std::exchange(droppedNow, {})) {
                const uid_t user = connections[number].user;
                ++dropped;
                note(user, "is dropped, unread", connections[number].unsentBytes);
                hangUp(number);
                // A client dropped comes back at once while it is there.
                if (userOf(user).present) {
                    connect(user);
                }
            }
        }
        handing = false;
        check(id);
    }

    void check(uid_t id) {
        if (room.heldInTotal() != held) {
            return fail("the room counts " + std::to_string(room.heldInTotal()) +
                            " bytes held, not the " + std::to_string(held) + " granted and unread",
                        id);
        }
        if (pooled > roomBounds.total) {
            return fail("the pool holds " + std::to_string(pooled) + " bytes", id);
        }
        for (const auto& connection : connections) {
            if (connection.held() > roomBounds.perConnection) {
                return fail("a connection holds " + std::to_string(connection.held()) + " bytes",
                            connection.user);
            }
        }
        if (id == listenerSteps) {
            return;
        }
        const auto& user = userOf(id);
        if (user.pooled > roomBounds.perUser + roomBounds.perConnection) {
            fail("holds " + std::to_string(user.pooled) + " bytes of the pool", id);
        }
    }

    /// Kept as numbers and written out only for a failure: most schedules never print one.
    struct TraceLine {
        VirtualMilliseconds at;
        uid_t user;
        const char* what;
        std::size_t count;
        std::size_t pooledByUser;
        std::size_t pooled;
        std::size_t times = 1;
    };

    void note(uid_t id, const char* what, std::size_t count = 0) {
        const bool ofListener = id == listenerSteps;
        const std::size_t byUser = ofListener ? 0 : userOf(id).pooled;
        // The applications' own steps are kept apart: others' crowd them out of the last ones.
        auto& lines = !ofListener && userOf(id).behaviour.application ? applicationTrace : trace;
        if (!lines.empty()) {
            auto& last = lines.back();
            if (last.at == now && last.user == id && std::string_view(last.what) == what) {
                ++last.times;
                last.count += count;
                last.pooledByUser = byUser;
                last.pooled = pooled;
                return;
            }
        }
        lines.push_back({now, id, what, count, byUser, pooled});
        if (lines.size() > traceLines) {
            lines.pop_front();
        }
    }

    void fail(const std::string& what, uid_t id) {
        if (!failure.empty()) {
            return;
        }
        std::ostringstream text;
        text << "seed " << seed << ": user " << id << " " << what << " at t=" << now
             << "ms; the users:\n";
        for (const auto& user : users) {
            const auto& behaviour = user.behaviour;
            text << "  user " << user.id << (behaviour.application ? " (application)" : "") << ": "
                 << behaviour.connections << " connection(s) x " << behaviour.inFlight
                 << " in flight, polls of " << behaviour.smallest << ".." << behaviour.largest
                 << (behaviour.whole ? " whole" : "") << " bytes, reads "
                 << static_cast<int>(behaviour.reading) << ", pause " << behaviour.pause
                 << " ms, comes at " << behaviour.arrives << " ms, stays " << behaviour.staysFor
                 << " ms, away " << behaviour.awayFor << " ms; holds " << user.pooled << "\n";
        }
        const auto write = [&text](const TraceLine& line) {
            text << "  t=" << line.at << "ms user " << line.user << " " << line.what;
            if (line.count > 0) {
                text << " " << line.count;
            }
            if (line.times > 1) {
                text << " x" << line.times;
            }
            text << " (its pool " << line.pooledByUser << ", all " << line.pooled << ")\n";
        };
        text << "the applications' last steps:\n";
        std::ranges::for_each(applicationTrace, write);
        text << "the others' last steps:\n";
        std::ranges::for_each(trace, write);
        failure = text.str();
    }

    const uint64_t seed;
    VirtualMilliseconds now = 0;
    VantorelReplyRoom room{roomBounds, [this] { return clockAt(now); }};
    std::size_t applications = 1;
    /// The applications first, then the others by their uids, counted from `firstHostileUser`.
    std::vector<ScheduleUser> users;
    /// A deque: a connection made while another is at hand leaves that one where it is.
    std::deque<ScheduleConnection> connections;
    std::size_t openConnections = 0;
    std::unordered_map<uint64_t, SchedulePoll> polls;
    std::vector<uint64_t> grantedNow;
    std::vector<std::size_t> droppedNow;
    bool handing = false;
    uint64_t pollNumbers = 0;
    /// All held, and of the pool, by the schedule's own count.
    std::size_t held = 0;
    std::size_t pooled = 0;
    std::deque<TraceLine> trace;
    std::deque<TraceLine> applicationTrace;
    std::string failure;
};

TEST(VantorelReplyRoomSchedules, KeepTheirPromisesInEverySchedule) {
    const uint64_t first = numberFromEnvironment("VANTOREL_SIM_FIRST_SEED", 1);
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the schedules run on one thread";
#endif
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
    // A schedule drives the room through some ten thousand polls, a second's work optimised and
    // many times that here: one checks the room's memory, and the search runs optimised.
    const uint64_t count = 1;
#else
    const uint64_t count = numberFromEnvironment("VANTOREL_SIM_SEEDS", 8);
#endif
    std::size_t applicationPolls = 0;
    std::size_t shortPolls = 0;
    std::size_t dropped = 0;
    // Every schedule runs: a long search tells how many break a promise, and the first one's
    // trace shows how.
    std::vector<uint64_t> failed;
    std::string firstFailure;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        ReplyRoomSchedule schedule(seed);
        const auto failure = schedule.run();
        if (!failure.empty()) {
            failed.push_back(seed);
            if (firstFailure.empty()) {
                firstFailure = failure;
            }
        }
        applicationPolls += schedule.applicationPolls;
        shortPolls += schedule.shortPolls;
        dropped += schedule.dropped;
    }
    std::cout << count << " schedules from seed " << first << ": " << failed.size()
              << " broke a promise; " << applicationPolls << " polls of the applications, "
              << shortPolls << " others' polls answered short, " << dropped
              << " stale connections dropped\n";
    std::ostringstream seeds;
    for (const uint64_t seed : failed) {
        seeds << " " << seed;
    }
    EXPECT_TRUE(failed.empty()) << "seeds:" << seeds.str() << "\n" << firstFailure;
}

} // namespace
} // namespace profinet
