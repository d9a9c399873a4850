// A seeded, deterministic adversarial simulation of the read loop's waits: virtual time, no
// threads, the real `VantorelUnfinishedFrames` driven as the listener drives it, alone or (the
// second test) together with the real `VantorelAdmission`, every step asked of the real
// `VantorelWaits` as the read loop asks it: a whole document then waits for room past the
// shares, its user's decode and a decoding thread, its decode grows its user's work by a tree
// of values, and what it is decoded into stays held until its reply. One
// application client sends its largest start as fast as its socket takes and reads every reply
// at once, beside 1-63 hostile users that mix generic moves: documents of up to 8 MiB sent at
// once, trickles just above and below the progress rate, frames left halfway, replies left
// unread, arrivals held at a barrier and released together, hang-ups and reconnects. Every
// step checks the ledger's promises; a failure prints its seed, the smallest set of hostile
// users still failing, and the last steps.
//
// CI runs a fixed set of seeds; VANTOREL_SIM_SEEDS=N runs N seeds from VANTOREL_SIM_FIRST_SEED
// (default 1000) on. Under the address sanitizer, unoptimised and about twenty times slower, CI
// runs the first 32 of each (its test preset says so): the optimised build searches the
// schedules, the sanitizer looks at what the ledgers do with their memory.

#include "AdmissionModel.hpp"
#include "listener/VantorelAdmission.hpp"
#include "listener/VantorelUnfinishedFrames.hpp"
#include "listener/VantorelWaits.hpp"
#include "support/SimulationSeeds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

namespace profinet {
namespace {
namespace framesSimulation {

using Frames = VantorelUnfinishedFrames;
using Clock = Frames::Clock;
using Micros = std::chrono::microseconds;
using namespace std::chrono_literals;
using admissionModel::DocumentKind;
using admissionModel::heldPerByte;
using admissionModel::nameOf;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// The listener's bounds.
constexpr std::size_t totalBound = 32 * MiB;
constexpr std::size_t userBound = 16 * MiB;
constexpr std::size_t keptForOne = 3'500'000;
constexpr std::size_t progressStep = 64 * KiB;
constexpr auto progressWithin = 500ms;
constexpr std::size_t largestFrame = 8 * MiB;
// What the service's thread reads of a frame at once, and at most in one turn of a connection;
// how often its timer reviews the ledger.
constexpr std::size_t readStep = 64 * KiB;
constexpr std::size_t readTurn = 1 * MiB;
constexpr auto reviewEvery = 100ms;
// What a client's socket takes unread before its writes wait.
constexpr std::size_t socketRoom = 212 * KiB;

// The cost model. The decoding thread takes 0.1 s per MiB of a document: the codec of a release
// build took 12-17 ms per MB of a padded command on a busy machine, and a document of real
// values (the application's start) takes longer than white space; a device command
// decoded from a document runs up to a second (a Get waiting for a silent device) before its
// reply is made, and its document counts until then; the application's start is answered at
// once.
constexpr Micros decodePerMiB = 100ms;
constexpr Micros longestCommand = 1s;
constexpr Micros startAnswered = 20ms;

// The application's largest start, and the time within which it is read whole from its first
// byte: its own sending (at worst 64 KiB per 5 ms, 0.26 s), then at most a frame before it
// handed room, the decode of the largest frame, the decode and command of one document in the
// kept room, and a lapse of a slow frame's turn.
constexpr std::size_t applicationStart = 3'370'000;
constexpr Micros startReadWithin = 15s;
// The longest a frame its client keeps unfinished (holding back, or leaving its replies unread)
// holds room while others wait: the time a frame may go without progress, with the time it may
// have read of its last step before and the reviews' period; this side of the simulation does
// not see when the ledger last counted progress, so it allows four times that.
constexpr Micros idleFrameKept = 4 * progressWithin;
// The longest any frame waits for room before it reads again or is dropped.
constexpr Micros waitEndsWithin = 60s;
// What the total may pass its bound by: a read of a frame let read while it was within, and one
// frame read through a standstill.
constexpr std::size_t totalOvershoot = readStep + largestFrame;

constexpr Micros simulated = 25s;

// With the ledgers together, the listener's memory bounds and what documents hold decoded are the
// shared model's (`admissionModel`); a target search runs for up to 20 s here (its window). A
// connection has its own bound for replies, and its client leaves some unread when it holds them.
constexpr Micros longestSearch = 20s;
constexpr std::size_t replyCapacity = 16 * MiB + 24;
constexpr std::size_t repliesLeftUnread = 300 * KiB;
// With the ledgers together, the application's start is read whole and answered within
// `startReadWithin` of its first byte, beside any others, as the frames alone promise its read: a
// document read whole in the room kept for one frame leaves it after its decode (admitted at once,
// or answered busy), and a running command's document no longer counts among the frames. The
// schedule runs longer, to see the documents that wait for the room past the shares admitted.
constexpr Micros simulatedTogether = 45s;
// How long a client takes to read a busy answer before it sends its document again.
constexpr Micros busyAnswerRead = 1ms;
// A document waits for admission no longer than this without one that came before it (or with
// it) admitted meanwhile: the longest command run, and a decode, and the room emptied for one
// that goes alone. With one decoding thread and documents that go alone, a document may wait
// its turn behind each one before it; but the line before it never stands still.
constexpr Micros admissionWaitEndsWithin = 22s;

// splitmix64: the same schedule for a seed on every platform.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    /// In [low, high].
    uint64_t between(uint64_t low, uint64_t high) { return low + next() % (high - low + 1); }
    bool chance(unsigned percent) { return next() % 100 < percent; }
};

enum class Move {
    /// Documents sent as fast as the socket takes, one after the other's reply.
    documents,
    /// A frame begun at once, then a step every period just above or below the progress rate.
    trickle,
    /// A frame sent up to a point, then nothing.
    halfway,
    /// Replies left unread hold the connection's reading from a moment on (and maybe let go).
    unreadReplies,
    /// All but the last bytes of a document, the rest at the barrier with the others.
    barrier,
    /// Frames begun and hung up on, and the user back on a new connection.
    churn,
};

const char* nameOf(Move move) {
    switch (move) {
    case Move::documents:
        return "documents";
    case Move::trickle:
        return "trickle";
    case Move::halfway:
        return "halfway";
    case Move::unreadReplies:
        return "unreadReplies";
    case Move::barrier:
        return "barrier";
    case Move::churn:
        return "churn";
    }
    return "?";
}

// What a hostile connection does, drawn from the seed.
struct Plan {
    Move move = Move::documents;
    std::size_t size = 0;
    Micros start{};
    /// How fast it sends while it sends at once: a chunk every period.
    std::size_t chunk = 0;
    Micros period{};
    /// For `trickle`: a step of the progress rate's size every this long.
    Micros trickleEvery{};
    /// For `halfway`, `unreadReplies`, `barrier`, `churn`: where the sending stops, or when.
    std::size_t stopAt = 0;
    Micros moment{};
    std::optional<Micros> letGo;
    /// With the ledgers together: what its documents are decoded into, and whether their
    /// commands are answered at once.
    DocumentKind kind = DocumentKind::padded;
    bool answeredAtOnce = false;
};

struct HostileUser {
    uid_t user = 0;
    std::vector<Plan> connections;
};

struct Schedule {
    std::vector<HostileUser> users;
    Micros applicationStart{};
    Micros barrier{};
};

Schedule drawSchedule(uint64_t seed) {
    Random random{seed};
    Schedule schedule;
    schedule.applicationStart = Micros(random.between(0, 8'000'000));
    schedule.barrier = Micros(random.between(0, 8'000'000));
    const std::size_t users = random.chance(50) ? random.between(1, 8) : random.between(1, 63);
    // Most schedules lean on one or two moves; the rest mix them all.
    const auto favoured = static_cast<Move>(random.between(0, 5));
    const auto second = static_cast<Move>(random.between(0, 5));
    const unsigned mix = static_cast<unsigned>(random.between(0, 2));
    for (std::size_t index = 0; index < users; ++index) {
        HostileUser user;
        user.user = static_cast<uid_t>(1000 + index);
        const std::size_t connections = random.chance(75) ? 1 : random.between(2, 4);
        for (std::size_t number = 0; number < connections; ++number) {
            Plan plan;
            const auto drawn = static_cast<Move>(random.between(0, 5));
            plan.move = mix == 0 ? favoured : mix == 1 && random.chance(70) ? favoured : drawn;
            if (mix == 1 && plan.move != favoured && random.chance(50)) {
                plan.move = second;
            }
            plan.size = random.chance(30) ? random.between(2'000'000, 3'500'000)
                                          : random.between(64 * KiB, largestFrame);
            plan.start = Micros(random.between(0, 6'000'000));
            plan.chunk = random.between(64, 212) * KiB;
            plan.period = Micros(random.between(1000, 5000));
            plan.stopAt = random.between(plan.size / 2, plan.size - 1);
            plan.moment = Micros(random.between(0, 10'000'000));
            if (plan.move == Move::trickle) {
                // A step of 64 KiB every 0.4-0.6 s: either side of the progress rate.
                plan.trickleEvery = Micros(random.between(400'000, 600'000));
                plan.stopAt = random.between(0, plan.size / 2);
            }
            if (plan.move == Move::unreadReplies && random.chance(30)) {
                plan.letGo = plan.moment + Micros(random.between(0, 5'000'000));
            }
            user.connections.push_back(plan);
        }
        schedule.users.push_back(user);
    }
    // Drawn apart, so that the frames' schedule of a seed stays the same.
    Random kinds{seed * 0x2545f4914f6cdd1dULL + 1};
    for (auto& user : schedule.users) {
        for (auto& plan : user.connections) {
            plan.kind = static_cast<DocumentKind>(kinds.between(0, 3));
            plan.answeredAtOnce = plan.kind == DocumentKind::start ||
                                  (plan.kind == DocumentKind::padded && kinds.chance(50));
        }
    }
    return schedule;
}

struct Failure {
    std::string what;
    std::vector<std::string> trace;
};

// Runs a schedule, with the hostile users `kept` marks, the frames' ledger alone or `together`
// with the admission; the first broken promise, if any.
class Simulation {
public:
    Simulation(const Schedule& schedule, std::vector<bool> kept, bool together)
        : schedule(schedule), kept(std::move(kept)), together(together),
          frames(Frames::Bounds{.perUser = userBound,
                                .total = totalBound,
                                .progress = progressStep,
                                .progressWithin =
                                    std::chrono::duration_cast<std::chrono::milliseconds>(
                                        progressWithin),
                                .decodes = 1,
                                .keptForOne = keptForOne},
                 [this] { return Clock::time_point(now); }),
          admission(admissionModel::serviceBounds(), [this] { return heldInTotal(); }),
          waits({}, admission, frames) {}

    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;
    // The holdings go before the ledger, and their going schedules nothing more.
    ~Simulation() {
        finished = true;
        while (!events.empty()) {
            events.pop();
        }
        waitingOnTheWaits.clear();
        connections.clear();
    }

    std::optional<Failure> run() {
        for (std::size_t index = 0; index < schedule.users.size(); ++index) {
            if (!kept[index]) {
                continue;
            }
            const auto& user = schedule.users[index];
            for (const auto& plan : user.connections) {
                at(plan.start, [this, &user, &plan] { connect(user.user, plan); });
            }
        }
        Plan start;
        start.size = applicationStart;
        at(schedule.applicationStart, [this, start] { connect(applicationUser, start); });
        for (Micros moment{}; moment < length; moment += reviewEvery) {
            at(moment, [this] {
                frames.review();
                if (this->together) {
                    // The listener's timer looks at all users' work as often.
                    admission.look(clockNow());
                    askAgain();
                }
            });
        }
        std::size_t atThisMoment = 0;
        while (!events.empty() && !failure) {
            auto event = events.top();
            events.pop();
            atThisMoment = event.moment == now ? atThisMoment + 1 : 0;
            if (atThisMoment > 100'000) {
                fail("the service and the ledger go round without time passing");
                break;
            }
            now = event.moment;
            event.action();
            check();
        }
        if (!failure && !applicationRead) {
            fail("the application's start was not read whole in " +
                 std::to_string(length.count() / 1000) + " ms");
        }
        if (!failure && together && !applicationAnswered) {
            fail("the application's start was not answered in " +
                 std::to_string(length.count() / 1000) + " ms");
        }
        return failure;
    }

    std::size_t peakTotal = 0;
    std::optional<Micros> applicationReadAfter;

private:
    static constexpr uid_t applicationUser = 0;

    struct Connection {
        std::size_t id = 0;
        uid_t user = 0;
        Plan plan;
        bool application = false;
        std::shared_ptr<Frames::Holding> holding;
        /// The frame under way: its size, what the client sent and what the service read.
        std::size_t size = 0;
        std::size_t sent = 0;
        std::size_t read = 0;
        uint64_t received = 0;
        bool whole = false;
        bool decoding = false;
        bool closed = false;
        bool readScheduled = false;
        bool askedToGiveWay = false;
        bool sendScheduled = false;
        /// Its replies wait unread and hold its reading.
        bool repliesUnread = false;
        /// Its client sends no more of the frame: at `stopAt`, or until the barrier.
        bool clientHolds = false;
        std::optional<Micros> pausedSince;
        Micros frameBegan{};
        /// When its client last held back what it had to send.
        std::optional<Micros> heldAt;
        /// When its client began to hold back or to leave its replies unread, when the service
        /// last read of its frame, and when its reading last stopped waiting for room.
        std::optional<Micros> idleSince;
        Micros lastRead{};
        Micros readingSince{};
        /// With the ledgers together: what the waits know of its reading, its document's ticket
        /// while it waits for admission and since when, its item once admitted, whether it holds
        /// its user's decode, and what its document holds of its user's work.
        VantorelWaits::Reading reading;
        uint64_t ticket = 0;
        Micros awaitsSince{};
        VantorelAdmission::LargeItem item;
        bool holdsDecode = false;
        std::size_t memory = 0;
        bool treeHeld = false;
        bool decodedAlready = false;
    };

    struct Event {
        Micros moment;
        uint64_t order;
        std::function<void()> action;
        bool operator<(const Event& other) const {
            return moment != other.moment ? moment > other.moment : order > other.order;
        }
    };

    void at(Micros moment, std::function<void()> action) {
        if (moment < length && !finished) {
            events.push(Event{moment, ++eventOrder, std::move(action)});
        }
    }

    void note(const std::string& line) {
        std::ostringstream out;
        out << now.count() / 1000 << "." << (now.count() % 1000) / 100 << " ms  " << line
            << "  [held " << frames.held() / KiB << " KiB]";
        trace.push_back(out.str());
        if (trace.size() > 80) {
            trace.pop_front();
        }
    }

    void fail(const std::string& what) {
        if (!failure) {
            note("BROKEN: " + what);
            if (together) {
                note("  admission: committed " + std::to_string(admission.committed()) +
                     ", users' work holds " + std::to_string(heldInTotal()));
            }
            for (const auto& connection : connections) {
                const auto& c = *connection;
                if (c.read > 0) {
                    const auto reason = frames.pausedFor(c.holding);
                    note("  " + name(c) + ": " + std::to_string(c.read / KiB) + " of " +
                         std::to_string(c.size / KiB) + " KiB" + (c.whole ? ", whole" : "") +
                         (c.decoding ? ", decoding" : "") +
                         (frames.isPaused(c.holding) ? ", waits for room" : "") +
                         (reason && !frames.isPaused(c.holding) ? ", held" : "") +
                         (c.clientHolds ? ", its client sends nothing" : "") +
                         (c.ticket != 0 ? ", waits for admission" : "") +
                         (c.item && !c.decodedAlready ? ", admitted" : "") +
                         (c.decodedAlready ? ", runs" : ""));
                }
            }
            failure = Failure{what, std::vector<std::string>(trace.begin(), trace.end())};
        }
    }

    std::string name(const Connection& connection) const {
        return (connection.application ? std::string("app")
                                       : "u" + std::to_string(connection.user)) +
               "#" + std::to_string(connection.id) + "(" +
               (connection.application ? "start" : nameOf(connection.plan.move)) + ")";
    }

    void connect(uid_t user, const Plan& plan) {
        auto connection = std::make_shared<Connection>();
        connection->id = ++connectionCount;
        connection->user = user;
        connection->plan = plan;
        connection->application = user == applicationUser;
        std::weak_ptr<Connection> weak = connection;
        connection->holding = frames.open(
            user,
            [this, weak] {
                if (auto dropped = weak.lock()) {
                    // Closed on its own turn, as the listener posts it.
                    dropped->askedToGiveWay = true;
                    at(now, [this, dropped] { giveWay(*dropped); });
                }
            },
            [this, weak] {
                if (auto woken = weak.lock()) {
                    scheduleRead(woken);
                }
            },
            [weak] {
                auto looked = weak.lock();
                return looked ? looked->sent - looked->read : std::size_t{0};
            });
        connections.push_back(connection);
        if (together) {
            connection->reading.user = user;
            connection->reading.replyCapacity = replyCapacity;
            admission.joined(user, memoryOf(user));
        }
        note("connects " + name(*connection));
        beginFrame(connection);
        if (plan.move == Move::unreadReplies && !connection->application) {
            at(now + plan.moment, [this, connection] {
                connection->repliesUnread = true;
                note(name(*connection) + " leaves its replies unread");
            });
            if (plan.letGo) {
                at(now + *plan.letGo, [this, connection] {
                    connection->repliesUnread = false;
                    note(name(*connection) + " reads its replies");
                    scheduleRead(connection);
                });
            }
        }
        if (plan.move == Move::churn && !connection->application) {
            at(now + plan.moment / 4, [this, connection] { hangUp(connection); });
        }
    }

    void beginFrame(const std::shared_ptr<Connection>& connection, Micros after = Micros(0)) {
        connection->size = connection->plan.size;
        connection->sent = 0;
        connection->read = 0;
        connection->whole = false;
        connection->clientHolds = false;
        connection->frameBegan = now + after;
        scheduleSend(connection, after);
    }

    // The client's side: sends as its move says, as far as its socket takes.
    void scheduleSend(const std::shared_ptr<Connection>& connection, Micros after) {
        if (connection->sendScheduled || connection->closed) {
            return;
        }
        connection->sendScheduled = true;
        at(now + after, [this, connection] {
            connection->sendScheduled = false;
            send(connection);
        });
    }

    void send(const std::shared_ptr<Connection>& connection) {
        auto& c = *connection;
        if (c.closed || c.sent >= c.size) {
            return;
        }
        const Plan& plan = c.plan;
        std::size_t limit = c.size;
        bool trickling = false;
        if (!c.application) {
            switch (plan.move) {
            case Move::trickle:
                trickling = c.sent >= plan.stopAt;
                break;
            case Move::halfway:
                limit = plan.stopAt;
                break;
            case Move::unreadReplies:
                // All but a little, then a byte more once its replies hold it.
                limit = c.repliesUnread ? c.size - plan.size / 100 + 1 : c.size - plan.size / 100;
                break;
            case Move::barrier:
                limit = now >= schedule.barrier ? c.size : c.size - 1;
                break;
            case Move::churn:
            case Move::documents:
                break;
            }
        }
        if (c.sent >= limit) {
            c.clientHolds = true;
            c.heldAt = now;
            if (!c.application &&
                (plan.move == Move::barrier || plan.move == Move::unreadReplies)) {
                // Waits for the barrier, or for its replies to hold its reading.
                const Micros until = plan.move == Move::barrier && now < schedule.barrier
                                         ? schedule.barrier - now
                                         : Micros(100'000);
                scheduleSend(connection, until);
            }
            return;
        }
        if (c.clientHolds) {
            c.heldAt = now;
        }
        c.clientHolds = false;
        const std::size_t room = socketRoom - std::min(socketRoom, c.sent - c.read);
        if (room == 0) {
            // Its write waits until the service reads; the read sends it on.
            return;
        }
        const std::size_t chunk = trickling       ? progressStep
                                  : c.application ? applicationChunk()
                                                  : plan.chunk;
        c.sent += std::min({chunk, room, limit - c.sent});
        scheduleRead(connection);
        if (c.sent < c.size) {
            scheduleSend(connection, trickling       ? plan.trickleEvery
                                     : c.application ? applicationPeriod()
                                                     : plan.period);
        }
    }

    std::size_t applicationChunk() { return applicationRandom.between(64, 212) * KiB; }
    Micros applicationPeriod() { return Micros(applicationRandom.between(1000, 5000)); }

    // The service's side: one turn of the connection's reading, as the listener's loop takes it.
    void scheduleRead(const std::shared_ptr<Connection>& connection) {
        if (connection->readScheduled || connection->closed) {
            return;
        }
        connection->readScheduled = true;
        at(now, [this, connection] {
            connection->readScheduled = false;
            read(connection);
        });
    }

    void read(const std::shared_ptr<Connection>& connection) {
        auto& c = *connection;
        if (c.closed) {
            return;
        }
        if (c.whole) {
            // Woken for a decoding thread.
            askDecode(connection);
            return;
        }
        if (!mayReadOn(connection)) {
            return;
        }
        std::size_t readNow = 0;
        while (!c.closed && c.read < c.sent && readNow < readTurn) {
            if (!frames.mayRead(c.holding, c.size)) {
                if (!c.pausedSince) {
                    note(name(c) + " waits for room at " + std::to_string(c.read / KiB) + " KiB");
                }
                frames.holdReading(c.holding, Frames::Pause::frameRoom);
                c.pausedSince = c.pausedSince.value_or(now);
                return;
            }
            frames.holdReading(c.holding, std::nullopt);
            if (c.pausedSince) {
                note(name(c) + " reads on at " + std::to_string(c.read / KiB) + " KiB");
                c.readingSince = now;
            }
            c.pausedSince.reset();
            const std::size_t length = std::min({readStep, c.sent - c.read});
            c.read += length;
            c.received += length;
            c.lastRead = now;
            readNow += length;
            const bool whole = c.read == c.size;
            const auto verdict = frames.charge(c.holding, c.read, c.received, whole);
            if (verdict == Frames::Verdict::gaveWay) {
                giveWay(c);
                return;
            }
            if (verdict == Frames::Verdict::overUserBound) {
                note(name(c) + " over its user's bound, dropped");
                close(connection);
                return;
            }
            if (whole) {
                c.whole = true;
                if (c.application) {
                    applicationRead = true;
                    applicationReadAfter = now - c.frameBegan;
                    note("app's start read whole after " +
                         std::to_string(applicationReadAfter->count() / 1000) + " ms");
                }
                askDecode(connection);
                return;
            }
            if (verdict == Frames::Verdict::paused) {
                note(name(c) + " waits for room at " + std::to_string(c.read / KiB) + " KiB");
                frames.holdReading(c.holding, Frames::Pause::frameRoom);
                c.pausedSince = c.pausedSince.value_or(now);
                break;
            }
        }
        // Its client may send on into the room the read made.
        scheduleSend(connection, Micros(0));
        if (c.read < c.sent && !frames.isPaused(c.holding)) {
            scheduleRead(connection);
        }
    }

    // The loop's first wait: its own unread replies; with the ledgers together, whatever the
    // waits say before its next command (its user's share, its replies' room).
    bool mayReadOn(const std::shared_ptr<Connection>& connection) {
        auto& c = *connection;
        if (!together) {
            frames.holdReading(c.holding, c.repliesUnread
                                              ? std::optional(Frames::Pause::unreadReplies)
                                              : std::nullopt);
            return !c.repliesUnread;
        }
        c.reading.unsentBytes = c.repliesUnread ? repliesLeftUnread : 0;
        return goesOn(connection, waits.beforeNextCommand(c.reading, clockNow()));
    }

    // Does what a step of the waits says, as the listener's `waitUntil` does: true when the
    // connection goes on; a wait is asked again when what it waits for may have freed, or at its
    // deadline.
    bool goesOn(const std::shared_ptr<Connection>& connection, const VantorelWaits::Step& step) {
        auto& c = *connection;
        if (step.goes()) {
            frames.holdReading(c.holding, std::nullopt);
            return true;
        }
        if (step.kind == VantorelWaits::Step::Kind::answerBusy) {
            note(name(c) + " answered busy, its document in the room kept for one frame");
            if (c.application) {
                fail("the application's start was answered busy");
            }
            // Its client reads the answer before it sends again: sent again at once, a small
            // document read whole in the kept room went round without time passing.
            answered(connection, busyAnswerRead);
            return false;
        }
        if (step.kind == VantorelWaits::Step::Kind::dropForUnreadReplies) {
            note(name(c) + " dropped for its unread replies");
            if (!c.repliesUnread) {
                fail(name(c) + " was dropped for unread replies its client reads");
            }
            close(connection);
            return false;
        }
        frames.holdReading(c.holding, step.reason);
        waitingOnTheWaits.emplace(c.id, connection);
        if (step.until != Clock::time_point::max()) {
            at(std::chrono::duration_cast<Micros>(step.until.time_since_epoch()),
               [this, connection] { scheduleRead(connection); });
        }
        return false;
    }

    // Memory freed, or a large item ended: every connection that waits asks again.
    void askAgain() {
        auto waiting = std::move(waitingOnTheWaits);
        waitingOnTheWaits.clear();
        for (const auto& [id, connection] : waiting) {
            scheduleRead(connection);
        }
    }

    Clock::time_point clockNow() const { return Clock::time_point(now); }

    const std::atomic<std::int64_t>& memoryOf(uid_t user) {
        auto& counter = memory[user];
        if (!counter) {
            counter = std::make_unique<std::atomic<std::int64_t>>(0);
        }
        return *counter;
    }

    void hold(uid_t user, std::int64_t bytes) {
        memoryOf(user);
        *memory[user] += bytes;
    }

    std::size_t heldInTotal() const {
        std::int64_t total = 0;
        for (const auto& [user, held] : memory) {
            total += held->load();
        }
        return static_cast<std::size_t>(std::max<std::int64_t>(total, 0));
    }

    DocumentKind kindOf(const Connection& c) const {
        return c.application ? DocumentKind::start : c.plan.kind;
    }
    bool answeredAtOnce(const Connection& c) const {
        return c.application || c.plan.answeredAtOnce;
    }

    // With the ledgers together, a whole document waits for room past the shares in its rank
    // and for its user's decode, then for a decoding thread; alone, the ledger's decoding
    // threads only.
    bool mayDecode(const std::shared_ptr<Connection>& connection) {
        auto& c = *connection;
        if (!together) {
            frames.holdReading(c.holding, Frames::Pause::decode);
            return frames.decodeGranted(c.holding, c.size);
        }
        if (!c.item) {
            if (c.ticket == 0) {
                c.ticket = admission.awaitLarge(c.user, c.size, answeredAtOnce(c), clockNow());
                c.awaitsSince = now;
            }
            std::weak_ptr<Connection> weak = connection;
            const auto step = waits.forLargeDocument(
                c.reading, c.ticket, c.item, c.holding, answeredAtOnce(c),
                [this, weak] {
                    if (auto woken = weak.lock()) {
                        scheduleRead(woken);
                    }
                },
                false, clockNow(), clockNow());
            if (!goesOn(connection, step)) {
                return false;
            }
            admission.withdraw(std::exchange(c.ticket, 0));
            c.holdsDecode = true;
            admittedSince.push_back({c.user, c.awaitsSince, now});
            note(name(c) + " admitted at " + std::to_string(admission.estimate(c.size) / KiB) +
                 " KiB, committed " + std::to_string(admission.committed() / KiB) + " KiB");
        }
        return goesOn(connection,
                      waits.forDecodingThread(c.reading, c.holding, c.size, false, clockNow()));
    }

    void askDecode(const std::shared_ptr<Connection>& connection) {
        auto& c = *connection;
        if (c.closed || c.decoding || !c.whole || c.decodedAlready) {
            return;
        }
        if (!mayDecode(connection)) {
            return;
        }
        frames.holdReading(c.holding, Frames::Pause::decode);
        if (together) {
            admission.decoding(c.item);
            c.treeHeld = true;
            hold(c.user, static_cast<std::int64_t>(treeOf(c)));
        }
        c.decoding = true;
        ++decodingNow;
        if (decodingNow > 1) {
            fail("two documents decoded at once");
        }
        const Micros decode{decodePerMiB.count() * static_cast<int64_t>(c.size) /
                            static_cast<int64_t>(MiB)};
        at(now + decode, [this, connection] { decoded(connection); });
    }

    void decoded(const std::shared_ptr<Connection>& connection) {
        auto& c = *connection;
        if (c.closed || !c.decoding) {
            return;
        }
        c.decoding = false;
        --decodingNow;
        // Decoded, its document's text is gone: its command counts in its user's work.
        frames.charge(c.holding, 0, c.received, true);
        frames.decodeEnded(c.holding);
        frames.holdReading(c.holding, std::nullopt);
        if (together) {
            c.decodedAlready = true;
            hold(c.user, -static_cast<std::int64_t>(treeOf(c)));
            c.treeHeld = false;
            c.memory =
                static_cast<std::size_t>(heldPerByte(kindOf(c)) * static_cast<double>(c.size));
            hold(c.user, static_cast<std::int64_t>(c.memory));
            waits.endDecode(c.user);
            c.holdsDecode = false;
            const bool runs = admission.decoded(c.item, c.memory);
            askAgain();
            if (!runs) {
                note(name(c) + " answered busy");
                if (c.application) {
                    fail("the application's start was answered busy");
                }
                answered(connection);
                return;
            }
        }
        Micros command = c.application ? startAnswered
                                       : Micros(commandRandom.between(0, longestCommand.count()));
        if (together && !c.application) {
            command = answeredAtOnce(c) ? startAnswered
                      : kindOf(c) == DocumentKind::search
                          ? Micros(commandRandom.between(0, longestSearch.count()))
                          : command;
        }
        at(now + command, [this, connection] { answered(connection); });
    }

    std::size_t treeOf(const Connection& c) const { return admissionModel::treeOf(c.size); }

    // What its document holds of its user's work goes, and its large item ends.
    void freeDocument(Connection& c) {
        if (!together) {
            return;
        }
        if (c.ticket != 0) {
            admission.withdraw(std::exchange(c.ticket, 0));
        }
        if (c.holdsDecode) {
            c.holdsDecode = false;
            waits.endDecode(c.user);
        }
        if (c.treeHeld) {
            c.treeHeld = false;
            hold(c.user, -static_cast<std::int64_t>(treeOf(c)));
        }
        hold(c.user, -static_cast<std::int64_t>(std::exchange(c.memory, 0)));
        if (c.item) {
            admission.endLarge(std::exchange(c.item, {}));
        }
        c.decodedAlready = false;
        askAgain();
    }

    void answered(const std::shared_ptr<Connection>& connection, Micros sendsAgainAfter = {}) {
        auto& c = *connection;
        if (c.closed) {
            return;
        }
        frames.charge(c.holding, 0, c.received, true);
        note(name(c) + " answered");
        freeDocument(c);
        if (together && c.application) {
            applicationAnswered = true;
            if (now - c.frameBegan > startReadWithin) {
                fail("the application's start was answered " +
                     std::to_string((now - c.frameBegan).count() / 1000) +
                     " ms after its first byte");
            }
        }
        c.size = 0;
        c.sent = 0;
        c.read = 0;
        c.whole = false;
        if (c.application) {
            return;
        }
        if (c.plan.move == Move::documents || c.plan.move == Move::barrier) {
            beginFrame(connection, sendsAgainAfter);
        }
    }

    void hangUp(const std::shared_ptr<Connection>& connection) {
        if (connection->closed) {
            return;
        }
        note(name(*connection) + " hangs up");
        const uid_t user = connection->user;
        Plan plan = connection->plan;
        close(connection);
        // Back on a new connection a moment later.
        plan.start = Micros(0);
        plan.moment = plan.moment / 2 + Micros(50'000);
        at(now + Micros(10'000), [this, user, plan] { connect(user, plan); });
    }

    void giveWay(Connection& connection) {
        if (connection.closed) {
            return;
        }
        note(name(connection) + " gives way");
        // Only a client that sends slower than the progress rate, stops, or leaves its replies
        // unread gives way; or one slower than a step per quarter of it, through a standstill.
        const bool ownFault = !connection.application &&
                              (connection.clientHolds || connection.repliesUnread ||
                               (connection.heldAt && now - *connection.heldAt <= progressWithin) ||
                               (connection.plan.move == Move::trickle &&
                                connection.plan.trickleEvery > progressWithin / 4));
        if (!ownFault) {
            fail(name(connection) + " was dropped, though its client sent on");
        }
        for (const auto& held : connections) {
            if (held.get() == &connection) {
                close(held);
                return;
            }
        }
    }

    void close(const std::shared_ptr<Connection>& connection) {
        auto& c = *connection;
        if (c.closed) {
            return;
        }
        c.closed = true;
        if (c.application) {
            fail("the application's connection was dropped");
        }
        if (c.decoding) {
            c.decoding = false;
            --decodingNow;
        }
        frames.decodeEnded(c.holding);
        c.holding.reset();
        freeDocument(c);
        if (together) {
            admission.left(c.user);
            waitingOnTheWaits.erase(c.id);
        }
        // A copy: `connection` may be the element erased.
        const auto going = connection;
        std::erase(connections, going);
    }

    void check() {
        const std::size_t total = frames.held();
        peakTotal = std::max(peakTotal, total);
        if (total > totalBound + totalOvershoot) {
            fail("the frames hold " + std::to_string(total) +
                 " bytes, past the bound by more "
                 "than a read and a frame");
        }
        std::vector<uid_t> holders;
        // A connection whose client keeps its frame idle past the time allowed, should another
        // wait for room.
        const Connection* keptIdle = nullptr;
        bool anyPaused = false;
        bool anyMoving = false;
        for (const auto& connection : connections) {
            auto& c = *connection;
            if (c.read > 0 || c.whole) {
                holders.push_back(c.user);
            }
            const bool paused = frames.isPaused(c.holding);
            if (paused) {
                // Its frame's time runs again from when it stops waiting for room.
                c.readingSince = now;
                anyPaused = true;
                if (c.pausedSince && now - *c.pausedSince > waitEndsWithin) {
                    fail(name(c) + " has waited for room for over " +
                         std::to_string(waitEndsWithin.count() / 1'000'000) + " s");
                }
            } else if (c.read < c.size && !c.clientHolds && !c.repliesUnread) {
                anyMoving = true;
            }
            if (c.whole || c.decoding) {
                anyMoving = true;
            }
            // A frame its client keeps unfinished, by holding back or leaving its replies
            // unread, holds room only as long as a frame may go without progress.
            const bool idles = (c.clientHolds || c.repliesUnread) && c.read > 0 &&
                               c.read < c.size && !c.askedToGiveWay;
            if (!idles) {
                c.idleSince.reset();
            } else if (!c.idleSince) {
                c.idleSince = now;
            }
            if (idles && !paused && keptIdle == nullptr &&
                now - std::max({*c.idleSince, c.lastRead, c.readingSince}) > idleFrameKept) {
                keptIdle = &c;
            }
            if (c.application && !applicationRead && c.read < c.size &&
                now - c.frameBegan > startReadWithin) {
                fail("the application's start is not read whole " +
                     std::to_string(startReadWithin.count() / 1000) + " ms after its first byte (" +
                     std::to_string(c.read) + " of " + std::to_string(c.size) + " read)");
            }
        }
        if (keptIdle != nullptr && anyPaused) {
            fail(name(*keptIdle) +
                 " keeps its frame while its client holds it back and others wait");
        }
        std::sort(holders.begin(), holders.end());
        holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
        for (const uid_t user : holders) {
            if (frames.heldBy(user) > userBound + readStep) {
                fail("user " + std::to_string(user) + " holds past its bound");
            }
        }
        if (together) {
            checkMemory();
        }
        // Someone waits for room while no client sends a frame being read and no document will
        // free any: only drops of frames whose clients hold back can end the wait, and must, in
        // the time a frame may go without progress.
        if (!anyPaused || anyMoving) {
            standingSince.reset();
        } else if (!standingSince) {
            standingSince = now;
        } else if (now - *standingSince > progressWithin + 2 * reviewEvery) {
            fail("frames wait for room that nothing frees");
        }
    }

    // What clients make the service hold (the tree of a decode under way aside: it has a line of
    // its own) and the estimates of the documents admitted and not yet decoded stay within the
    // budget, but for what users take up within their shares before it shows; and no document
    // waits for admission without an end.
    void checkMemory() {
        std::size_t held = heldInTotal();
        std::size_t admittedNotHeld = 0;
        for (const auto& connection : connections) {
            const auto& c = *connection;
            if (c.treeHeld) {
                held -= std::min(held, treeOf(c));
            }
            if (c.item && !c.decodedAlready) {
                admittedNotHeld += admission.estimate(c.size);
            }
            if (c.ticket != 0 && now - c.awaitsSince > admissionWaitEndsWithin &&
                !lineMovedBefore(c.user, c.awaitsSince)) {
                fail(name(c) + " has waited for admission for over " +
                     std::to_string(admissionWaitEndsWithin.count() / 1'000'000) +
                     " s, and no document that waited as long was admitted meanwhile");
            }
        }
        const std::size_t slack = memory.size() * 64 * KiB;
        if (held + admittedNotHeld > admission.budget() + slack) {
            fail("clients make the service hold " + std::to_string(held) + " bytes and " +
                 std::to_string(admittedNotHeld) + " admitted, past the budget of " +
                 std::to_string(admission.budget()));
        }
    }

    // True when a document that began to wait at `since` or before was admitted within the last
    // `admissionWaitEndsWithin`, or one of `user`'s own that came later: a user's commands
    // answered at once go before its other documents, and its client chose to send them.
    bool lineMovedBefore(uid_t user, Micros since) const {
        return std::any_of(admittedSince.begin(), admittedSince.end(), [&](const auto& admitted) {
            return (admitted.since <= since || admitted.user == user) &&
                   now - admitted.at <= admissionWaitEndsWithin;
        });
    }

    const Schedule& schedule;
    std::vector<bool> kept;
    const bool together;
    const Micros length = together ? simulatedTogether : simulated;
    /// Whose each admitted document was, when it began to wait, and when it was admitted.
    struct Admitted {
        uid_t user;
        Micros since;
        Micros at;
    };
    std::vector<Admitted> admittedSince;
    Micros now{};
    Frames frames;
    std::map<uid_t, std::unique_ptr<std::atomic<std::int64_t>>> memory;
    VantorelAdmission admission;
    VantorelWaits waits;
    /// By connection, in the order they came: the schedule is the seed's alone.
    std::map<std::size_t, std::shared_ptr<Connection>> waitingOnTheWaits;
    std::priority_queue<Event> events;
    uint64_t eventOrder = 0;
    std::vector<std::shared_ptr<Connection>> connections;
    std::size_t connectionCount = 0;
    std::size_t decodingNow = 0;
    bool applicationRead = false;
    bool applicationAnswered = false;
    /// Since when frames wait for room that only drops can free.
    std::optional<Micros> standingSince;
    Random applicationRandom{7};
    Random commandRandom{11};
    std::deque<std::string> trace;
    std::optional<Failure> failure;
    bool finished = false;
};

// Runs a seed; on a failure, drops hostile users one at a time while it still fails, and
// describes the smallest schedule left.
std::optional<std::string> runSeed(uint64_t seed, bool shrink, bool together) {
    const Schedule schedule = drawSchedule(seed);
    std::vector<bool> kept(schedule.users.size(), true);
    auto failure = Simulation(schedule, kept, together).run();
    if (!failure) {
        return std::nullopt;
    }
    for (std::size_t index = 0; shrink && index < kept.size(); ++index) {
        kept[index] = false;
        if (auto smaller = Simulation(schedule, kept, together).run()) {
            failure = smaller;
        } else {
            kept[index] = true;
        }
    }
    std::ostringstream out;
    out << "seed " << seed << ": " << failure->what << "\n  app's start at "
        << schedule.applicationStart.count() / 1000 << " ms, barrier at "
        << schedule.barrier.count() / 1000 << " ms; hostile users left:";
    for (std::size_t index = 0; index < kept.size(); ++index) {
        if (!kept[index]) {
            continue;
        }
        out << "\n    u" << schedule.users[index].user << ":";
        for (const auto& plan : schedule.users[index].connections) {
            out << " " << nameOf(plan.move) << " " << plan.size << " B"
                << (together ? std::string(" ") + nameOf(plan.kind) : std::string()) << " from "
                << plan.start.count() / 1000 << " ms";
            if (plan.move == Move::trickle) {
                out << " (64 KiB per " << plan.trickleEvery.count() / 1000 << " ms past "
                    << plan.stopAt << " B)";
            } else if (plan.move == Move::halfway) {
                out << " (stops at " << plan.stopAt << " B)";
            } else if (plan.move == Move::unreadReplies || plan.move == Move::churn) {
                out << " (at " << plan.moment.count() / 1000 << " ms)";
            }
            out << ";";
        }
    }
    out << "\n  last steps:";
    for (const auto& line : failure->trace) {
        out << "\n    " << line;
    }
    return out.str();
}

// Runs the seeds the environment names (CI's fixed set otherwise), the ledgers `together` or
// the frames' alone.
void searchSchedules(bool together) {
    const uint64_t first = numberFromEnvironment("VANTOREL_SIM_FIRST_SEED", 1000);
    const uint64_t seeds = numberFromEnvironment("VANTOREL_SIM_SEEDS", together ? 100 : 16);
    // Failures shown in full, shrunk; past them only their first line.
    const uint64_t shown = numberFromEnvironment("VANTOREL_SIM_SHOWN", 3);
    std::size_t failed = 0;
    for (uint64_t seed = first; seed < first + seeds; ++seed) {
        // A long search says how far it came, should it be stopped.
        if ((seed - first) % 1000 == 0 && seed > first) {
            std::fprintf(stderr, "%llu schedules, %zu failed\n",
                         static_cast<unsigned long long>(seed - first), failed);
        }
        if (auto failure = runSeed(seed, failed < shown, together)) {
            ADD_FAILURE() << (failed < shown ? *failure : failure->substr(0, failure->find('\n')));
            ++failed;
        }
    }
    ::testing::Test::RecordProperty("schedules", static_cast<int>(seeds));
}

// Every promise holds for every schedule tried: no frame waits without an end, nobody whose
// client sends on is dropped, the total and each user stay within their bounds, and the
// application's start is read whole in time.
TEST(VantorelUnfinishedFramesSimulation, KeepsItsPromisesForEverySchedule) {
    searchSchedules(false);
}

// With the memory for clients' work beside the frames, every step asked of the waits: the
// frames' promises hold, and besides them what clients make the service hold stays within the
// budget, no document waits for admission without an end, and the application's start is
// answered in time and never busy.
TEST(VantorelWaitsSimulation, KeepsEveryPromiseWithTheLedgersTogether) {
    searchSchedules(true);
}

} // namespace framesSimulation
} // namespace
} // namespace profinet
