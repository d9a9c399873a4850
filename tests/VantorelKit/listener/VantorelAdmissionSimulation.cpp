// A seeded, deterministic search for schedules that break the promises of `VantorelAdmission`.
// It runs in virtual time and drives the real component as the listener does, with a cost
// model in place of the decoder and the commands: the application's client beside up to 63
// hostile users, each choosing among generic moves (documents released together at a barrier,
// long target searches, padded documents, documents that hold far more decoded than their
// estimate, pipelined Gets to silent devices, clients that leave while their documents wait or
// decode, users who come and go). Every promise is checked after every step; a failure prints
// the seed and the schedule's last steps.
//
// VANTOREL_ADMISSION_SEEDS=N runs N schedules (from VANTOREL_ADMISSION_FIRST_SEED, default 1)
// for a long search; CI runs a fixed set.

#include "AdmissionModel.hpp"
#include "listener/VantorelAdmission.hpp"
#include "support/SimulationSeeds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace profinet {
namespace {
namespace admissionSimulation {

using Clock = VantorelAdmission::Clock;
using std::chrono::milliseconds;

using namespace admissionModel;

// The cost model, as measured on the service (Release build): the decoder takes some 90 ms per
// megabyte of a document of small values; what a document holds decoded is the shared model's; a
// Get waiting for a silent device holds some 12 KB, for up to 3 s.
struct CostModel {
    double decodeMillisecondsPerMegabyte = 90;
    std::size_t silentGetHeld = 12 * 1000;
    milliseconds silentGetTime{3000};
};

constexpr uid_t applicationUser = 0;
constexpr std::size_t applicationStart = 3'370'000;

struct Document {
    uint64_t id = 0;
    uid_t user = 0;
    DocumentKind kind = DocumentKind::search;
    std::size_t bytes = 0;
    bool answeredAtOnce = false;
    milliseconds runs{0};
    Clock::time_point arrived{};
    uint64_t ticket = 0;
    VantorelAdmission::LargeItem item;
    /// What it holds of its user's work now: its decode's tree, then its command.
    std::size_t held = 0;
    bool decoding = false;
    bool gone = false;
};

class Simulation {
public:
    Simulation(uint64_t seed, CostModel cost)
        : seed(seed), random(seed), cost(cost),
          admission(serviceBounds(), [this] { return heldInTotal(); }) {}

    /// Runs one schedule; the first broken promise, with the trace, or none.
    std::optional<std::string> run() {
        plan();
        while (!events.empty() && !failure) {
            auto event = events.top();
            events.pop();
            now = event.at;
            event.action();
            retryWaiting();
            check();
        }
        if (failure) {
            std::ostringstream out;
            out << "seed " << seed << ": " << *failure << "\nadmitted and not answered:";
            for (const auto& [id, document] : running) {
                out << " #" << id << " (" << nameOf(document->kind) << " of user " << document->user
                    << ", " << document->bytes << " bytes, holds " << document->held << ")";
            }
            out << "\nlast steps:\n";
            for (const auto& line : trace) {
                out << "  " << line << "\n";
            }
            return out.str();
        }
        return std::nullopt;
    }

    std::size_t steps = 0;

private:
    struct Event {
        Clock::time_point at;
        uint64_t order;
        std::function<void()> action;
        bool operator>(const Event& other) const {
            return at != other.at ? at > other.at : order > other.order;
        }
    };

    struct User {
        std::unique_ptr<std::atomic<std::int64_t>> held =
            std::make_unique<std::atomic<std::int64_t>>(0);
        std::size_t connections = 0;
        /// Gets it keeps in flight, and those waiting to be taken up.
        std::size_t getsWaiting = 0;
        std::optional<Clock::time_point> pastShareSince;
    };

    Clock::time_point start() const { return Clock::time_point{} + std::chrono::hours(1); }
    double seconds() const { return std::chrono::duration<double>(now - start()).count(); }

    void at(Clock::time_point when, std::function<void()> action) {
        events.push({when, order++, std::move(action)});
    }

    void note(std::string line) {
        std::ostringstream out;
        out.precision(3);
        out << std::fixed << seconds() << " s  " << line;
        trace.push_back(out.str());
        if (trace.size() > traceLength) {
            trace.pop_front();
        }
        ++steps;
    }

    std::size_t heldInTotal() const {
        std::int64_t total = 0;
        for (const auto& [id, user] : users) {
            total += user.held->load();
        }
        return static_cast<std::size_t>(std::max<std::int64_t>(total, 0));
    }

    void hold(uid_t user, std::int64_t bytes) { *users[user].held += bytes; }

    void join(uid_t user) {
        auto& ofUser = users[user];
        ++ofUser.connections;
        admission.joined(user, *ofUser.held);
    }

    void leave(uid_t user) {
        --users[user].connections;
        admission.left(user);
    }

    std::size_t pick(std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random);
    }
    bool chance(double probability) { return std::bernoulli_distribution(probability)(random); }
    milliseconds millis(std::size_t low, std::size_t high) {
        return milliseconds(static_cast<long>(pick(low, high)));
    }

    // The schedule: the application, then hostile users with one kind of attack each, some
    // released together at a barrier.
    void plan() {
        const auto begin = start();
        now = begin;
        join(applicationUser);
        for (int round = 0; round < 8; ++round) {
            // Its client gives a start up after 5 s.
            at(begin + milliseconds(500 + 2500 * round), [this] {
                send(applicationUser, DocumentKind::start, applicationStart, true, milliseconds(5),
                     now + std::chrono::seconds(5));
            });
        }
        const std::size_t hostile = pick(1, 63);
        const auto barrier = begin + millis(200, 6000);
        for (std::size_t index = 0; index < hostile; ++index) {
            const uid_t user = static_cast<uid_t>(1000 + index);
            const auto arrives = chance(0.5) ? barrier : begin + millis(0, 15000);
            const auto stays = millis(2000, 20000);
            at(arrives, [this, user] { join(user); });
            at(arrives + stays, [this, user] { leave(user); });
            const std::size_t move = pick(0, 5);
            const std::size_t repeats = pick(1, 6);
            for (std::size_t time = 0; time < repeats; ++time) {
                const auto when = arrives + milliseconds(static_cast<long>(time * pick(0, 3000)));
                if (when >= arrives + stays) {
                    break;
                }
                at(when,
                   [this, user, move, stays, arrives] { attack(user, move, arrives + stays); });
            }
        }
        for (auto look = begin; look < begin + std::chrono::seconds(30);
             look += milliseconds(100)) {
            at(look, [this] { admission.look(now); });
        }
    }

    void attack(uid_t user, std::size_t move, Clock::time_point leaves) {
        if (users[user].connections == 0) {
            return;
        }
        switch (move) {
        case 0: // a long target search
            send(user, DocumentKind::search, pick(100'000, 2'200'000), false, millis(5000, 60000),
                 leaves);
            break;
        case 1: // a padded document, a poll or a Get to a silent device
        {
            const bool atOnce = chance(0.5);
            send(user, DocumentKind::padded, pick(4 * kibibyte, 8 * mebibyte), atOnce,
                 atOnce ? milliseconds(1) : cost.silentGetTime, leaves);
            break;
        }
        case 2: // a document that holds more decoded than its estimate
            send(user, DocumentKind::dense, pick(100'000, 1'500'000), false, millis(1000, 20000),
                 leaves);
            break;
        case 3: // Gets to silent devices, pipelined
            users[user].getsWaiting += pick(1, 384);
            break;
        case 4: // a document it leaves before its answer
            send(user, DocumentKind::search, pick(500'000, 2'200'000), false, millis(5000, 60000),
                 now + millis(100, 300));
            break;
        default: // a start of its own, as a member's application sends it
            send(user, DocumentKind::start, pick(200'000, applicationStart), true, milliseconds(5),
                 leaves);
            break;
        }
    }

    void send(uid_t user, DocumentKind kind, std::size_t bytes, bool answeredAtOnce,
              milliseconds runs, std::optional<Clock::time_point> leaves = std::nullopt) {
        auto document = std::make_shared<Document>();
        document->id = nextDocument++;
        document->user = user;
        document->kind = kind;
        document->bytes = bytes;
        document->answeredAtOnce = answeredAtOnce;
        document->runs = runs;
        document->arrived = now;
        document->ticket = admission.awaitLarge(user, bytes, answeredAtOnce, now);
        // Its own earlier start, admitted while this one waits, ranks its user behind others.
        const bool ownWaiting = std::any_of(waiting.begin(), waiting.end(),
                                            [&](const auto& other) { return other->user == user; });
        if (user == applicationUser && !ownWaiting && rankedBeforeIt(*document) == 0) {
            firstInRank.insert(document->id);
        }
        waiting.push_back(document);
        note("user " + std::to_string(user) + " sends " + nameOf(kind) + " #" +
             std::to_string(document->id) + " of " + std::to_string(bytes) + " bytes");
        if (leaves && *leaves > now) {
            at(*leaves, [this, document] { drop(document); });
        }
    }

    // Its client left: nothing of it starts, and what it holds goes once its decode ends.
    void drop(const std::shared_ptr<Document>& document) {
        if (document->gone) {
            return;
        }
        document->gone = true;
        if (std::erase(waiting, document) > 0) {
            admission.withdraw(document->ticket);
        }
        std::erase(decodeQueue, document);
        if (!document->decoding) {
            finish(document);
        }
    }

    void finish(const std::shared_ptr<Document>& document) {
        hold(document->user, -static_cast<std::int64_t>(document->held));
        document->held = 0;
        if (document->item) {
            running.erase(document->id);
            --itemsOf[document->user];
            admission.endLarge(std::exchange(document->item, {}));
            note("#" + std::to_string(document->id) + " ends");
        }
    }

    void retryWaiting() {
        // Whoever waits asks again whenever anything changed: the listener's wakes and its
        // rechecks every 250 ms come to that, a little later.
        for (auto iterator = waiting.begin(); iterator != waiting.end();) {
            const auto document = *iterator;
            const std::size_t before = admission.committed();
            document->item = admission.admitLarge(document->ticket, now);
            if (!document->item) {
                ++iterator;
                continue;
            }
            note("#" + std::to_string(document->id) + " admitted at " +
                 std::to_string(admission.estimate(document->bytes)) + ", committed " +
                 std::to_string(before));
            admitted(*document, before);
            iterator = waiting.erase(iterator);
            decodeQueue.push_back(document);
            running[document->id] = document;
        }
        for (auto& [id, user] : users) {
            serveGets(id, user);
        }
        if (!decoding && !decodeQueue.empty()) {
            // The decoding thread goes to the user holding least beside its document first.
            const auto next =
                std::min_element(decodeQueue.begin(), decodeQueue.end(),
                                 [this](const auto& left, const auto& right) {
                                     return std::pair(users[left->user].held->load(), left->id) <
                                            std::pair(users[right->user].held->load(), right->id);
                                 });
            const auto document = *next;
            decodeQueue.erase(next);
            decode(document);
        }
    }

    void serveGets(uid_t id, User& user) {
        while (user.getsWaiting > 0 && user.connections > 0) {
            if (!admission.mayGoOn(id, false)) {
                user.pastShareSince = user.pastShareSince.value_or(now);
                if (now < *user.pastShareSince + milliseconds(500)) {
                    return;
                }
                // Past its share for as long as a Get waits for a place: answered busy.
                --user.getsWaiting;
                continue;
            }
            user.pastShareSince.reset();
            --user.getsWaiting;
            admission.takeUp(id);
            admission.started(id);
            admission.endTakeUp(id);
            hold(id, static_cast<std::int64_t>(cost.silentGetHeld));
            getsHeld += cost.silentGetHeld;
            at(now + cost.silentGetTime, [this, id] {
                hold(id, -static_cast<std::int64_t>(cost.silentGetHeld));
                getsHeld -= cost.silentGetHeld;
                admission.ended(id);
            });
        }
    }

    void decode(const std::shared_ptr<Document>& document) {
        admission.decoding(document->item);
        decoding = document;
        document->decoding = true;
        // The tree of values is the decode's, up to the room for one.
        const auto tree = treeOf(document->bytes);
        document->held = tree;
        hold(document->user, static_cast<std::int64_t>(tree));
        const auto takes = milliseconds(static_cast<long>(
            cost.decodeMillisecondsPerMegabyte * static_cast<double>(document->bytes) / 1e6 + 1));
        note("#" + std::to_string(document->id) + " decodes for " + std::to_string(takes.count()) +
             " ms");
        at(now + takes, [this, document] { decoded(document); });
    }

    void decoded(const std::shared_ptr<Document>& document) {
        decoding.reset();
        document->decoding = false;
        hold(document->user, -static_cast<std::int64_t>(document->held));
        document->held = static_cast<std::size_t>(heldPerByte(document->kind) *
                                                  static_cast<double>(document->bytes));
        hold(document->user, static_cast<std::int64_t>(document->held));
        if (document->user == applicationUser && firstInRank.contains(document->id) &&
            now - document->arrived > milliseconds(2500)) {
            fail("the application's start #" + std::to_string(document->id) + " was decoded " +
                 std::to_string(
                     std::chrono::duration_cast<milliseconds>(now - document->arrived).count()) +
                 " ms after it was read");
        }
        if (document->gone) {
            finish(document);
            return;
        }
        if (!admission.decoded(document->item, document->held)) {
            note("#" + std::to_string(document->id) + " answered busy");
            finish(document);
            return;
        }
        note("#" + std::to_string(document->id) + " runs for " +
             std::to_string(document->runs.count()) + " ms, holds " +
             std::to_string(document->held));
        at(now + document->runs, [this, document] { finish(document); });
    }

    // How many large documents of a user were admitted in the last two seconds: a document of
    // a user who had fewer admitted of late ranks first, then the one that waits longest.
    std::size_t recentOf(uid_t user) {
        auto& recent = admittedOfLate[user];
        while (!recent.empty() && recent.front().first + milliseconds(2000) <= now) {
            recent.pop_front();
        }
        return recent.size();
    }

    // Documents of other users waiting, queued or decoding that rank before `document` for the
    // kept room: the application's start that comes when none does is decoded within 2.5 s.
    std::size_t rankedBeforeIt(const Document& document) {
        const auto own = std::pair(recentOf(document.user), document.ticket);
        std::size_t before = 0;
        const auto count = [&](const std::shared_ptr<Document>& other) {
            if (other->user != document.user && other->answeredAtOnce &&
                std::pair(recentOf(other->user), other->ticket) < own) {
                ++before;
            }
        };
        std::for_each(waiting.begin(), waiting.end(), count);
        std::for_each(decodeQueue.begin(), decodeQueue.end(), count);
        if (decoding) {
            count(decoding);
        }
        return before;
    }

    // The room kept for the application's item goes first to the document ranked first: no
    // document ranked after a waiting start of the application's size, answered at once, takes
    // it, nor any that is not answered at once itself, but one that goes alone and has waited
    // two seconds, to which the others give way. What is admitted beside the kept room leaves
    // it free.
    void admitted(const Document& document, std::size_t committedBefore) {
        const std::size_t estimate = admission.estimate(document.bytes);
        // One admitted within its user's share counts in the memory for work, not in the room
        // past the shares.
        const bool pastShares = admission.committed() > committedBefore;
        const bool intoKept = pastShares && committedBefore + estimate + serviceBounds().kept >
                                                serviceBounds().decodeRoom;
        const auto rank = std::pair(recentOf(document.user), document.ticket);
        const bool mayTakeKept = document.answeredAtOnce && estimate <= serviceBounds().kept;
        const bool givenWay = !mayTakeKept && itemsOf[document.user] == 0 &&
                              now - document.arrived >= milliseconds(2000);
        if (intoKept && !givenWay) {
            for (const auto& other : waiting) {
                // One whose user's other item is under way waits for that first.
                const bool wantsKept = other->answeredAtOnce &&
                                       admission.estimate(other->bytes) <= serviceBounds().kept &&
                                       itemsOf[other->user] == 0;
                const bool before = std::pair(recentOf(other->user), other->ticket) < rank;
                if (other.get() != &document && other->user != document.user && wantsKept &&
                    (before || !document.answeredAtOnce)) {
                    fail("#" + std::to_string(document.id) + " took the kept room ahead of #" +
                         std::to_string(other->id) + ", ranked before it");
                }
            }
        }
        admittedOfLate[document.user].emplace_back(now, estimate);
        ++itemsOf[document.user];
    }

    void check() {
        // No wait without an end: a document is admitted, or its client leaves, at the latest
        // once what ran when it came has ended.
        for (const auto& document : waiting) {
            if (now - document->arrived > longestWait) {
                fail("#" + std::to_string(document->id) + " waits for admission since " +
                     std::to_string(
                         std::chrono::duration<double>(document->arrived - start()).count()) +
                     " s");
            }
        }
        // What clients make the service hold, the decode's tree aside (it has a line of its
        // own, for the one decoding thread), and the estimates of what is admitted and not
        // decoded yet, stay within the budget: past it by no more than what users take up
        // within their shares before it shows.
        std::size_t held = heldInTotal();
        std::size_t admittedNotHeld = 0;
        for (const auto& document : decodeQueue) {
            admittedNotHeld += admission.estimate(document->bytes);
        }
        if (decoding) {
            held -= decoding->held;
            admittedNotHeld += admission.estimate(decoding->bytes);
        }
        const std::size_t slack = users.size() * 64 * kibibyte;
        if (held + admittedNotHeld > admission.budget() + slack) {
            fail("clients make the service hold " + std::to_string(held) + " bytes and " +
                 std::to_string(admittedNotHeld) + " admitted (Gets hold " +
                 std::to_string(getsHeld) + "), past the budget of " +
                 std::to_string(admission.budget()));
        }
    }

    void fail(std::string why) {
        if (!failure) {
            failure = std::move(why);
        }
    }

    uint64_t seed;
    std::mt19937_64 random;
    CostModel cost;
    std::map<uid_t, User> users;
    VantorelAdmission admission;
    Clock::time_point now{};
    std::priority_queue<Event, std::vector<Event>, std::greater<>> events;
    uint64_t order = 0;
    uint64_t nextDocument = 1;
    std::deque<std::shared_ptr<Document>> waiting;
    std::deque<std::shared_ptr<Document>> decodeQueue;
    std::shared_ptr<Document> decoding;
    std::map<uid_t, std::deque<std::pair<Clock::time_point, std::size_t>>> admittedOfLate;
    /// The longest a command runs, and a document may wait behind it.
    static constexpr milliseconds longestWait{70000};
    std::deque<std::string> trace;
    /// The steps a failure shows: VANTOREL_ADMISSION_TRACE=N shows more.
    const std::size_t traceLength = numberFromEnvironment("VANTOREL_ADMISSION_TRACE", 40);
    std::set<uint64_t> firstInRank;
    std::map<uid_t, std::size_t> itemsOf;
    std::map<uint64_t, std::shared_ptr<Document>> running;
    std::size_t getsHeld = 0;
    std::optional<std::string> failure;
};

} // namespace admissionSimulation

TEST(VantorelAdmissionSimulation, KeepsEveryPromiseInEverySchedule) {
    const uint64_t first = numberFromEnvironment("VANTOREL_ADMISSION_FIRST_SEED", 1);
    const uint64_t count = numberFromEnvironment("VANTOREL_ADMISSION_SEEDS", 300);
    std::size_t steps = 0;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        admissionSimulation::Simulation simulation(seed, admissionSimulation::CostModel{});
        const auto failure = simulation.run();
        steps += simulation.steps;
        ASSERT_FALSE(failure) << *failure;
    }
    std::cout << count << " schedules, " << steps << " steps\n";
}

} // namespace
} // namespace profinet
