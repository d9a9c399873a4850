#include "listener/VantorelUnfinishedFrames.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace profinet {
namespace {

using Frames = VantorelUnfinishedFrames;
using Verdict = Frames::Verdict;

// Connections named by their user and their number within the user ("7#2"), opened on their
// first charge; records which ones were asked to give way, in order. A connection has received
// what its charges grew by, unless a charge says otherwise.
struct Ledger {
    explicit Ledger(Frames::Bounds bounds) : frames(bounds) {}

    struct Connection {
        std::shared_ptr<Frames::Holding> holding;
        std::size_t bytes = 0;
        uint64_t received = 0;
    };
    Frames frames;
    std::map<std::string, Connection> connections;
    std::vector<std::string> askedToGiveWay;

    Verdict charge(uid_t user, int number, std::size_t bytes, bool whole = false,
                   std::optional<uint64_t> received = std::nullopt) {
        const auto name = std::to_string(user) + "#" + std::to_string(number);
        auto& connection = connections[name];
        if (!connection.holding) {
            connection.holding =
                frames.open(user, [this, name] { askedToGiveWay.push_back(name); });
        }
        connection.received = received.value_or(
            connection.received + std::max(bytes, connection.bytes) - connection.bytes);
        connection.bytes = bytes;
        return frames.charge(connection.holding, bytes, connection.received, whole);
    }
    void close(uid_t user, int number) {
        connections.erase(std::to_string(user) + "#" + std::to_string(number));
    }
};

TEST(VantorelUnfinishedFrames, FloodsGiveWayFirstThenTheDocumentLongestWithoutProgress) {
    struct Charge {
        uid_t user;
        int number;
        std::size_t bytes;
        Verdict verdict = Verdict::kept;
        /// The frame was read whole and waits for its decode.
        bool whole = false;
        /// All the connection has received, when it is not what its charges grew by.
        std::optional<uint64_t> received = std::nullopt;
    };
    struct Case {
        const char* name;
        Frames::Bounds bounds;
        std::vector<Charge> charges;
        /// Asked to give way by others' charges, in order.
        std::vector<std::string> askedToGiveWay;
        /// What counts towards the bound for all once the charges are made.
        std::size_t held;
    };
    const Case cases[] = {
        {"within the bound nobody gives way",
         {100, 100},
         {{7, 1, 40}, {7, 2, 30}, {8, 1, 30}},
         {},
         100},
        {"the user within its share keeps its frames although its growth passes the bound",
         {100, 100},
         {{7, 1, 30}, {7, 2, 30}, {8, 1, 20}, {8, 2, 25}},
         {"7#2"},
         75},
        {"the largest holder gives way with its newest frame, then the next as needed",
         {100, 100},
         {{7, 1, 20}, {7, 2, 20}, {7, 3, 20}, {7, 4, 20}, {8, 1, 10}, {9, 1, 5}, {9, 2, 40}},
         {"7#4", "7#3"},
         95},
        {"the growing connection gives way itself when its user holds most",
         {100, 100},
         {{7, 1, 30}, {7, 2, 30}, {8, 1, 10}, {8, 2, 10}, {7, 3, 30, Verdict::gaveWay}},
         {},
         80},
        {"a frame that grows stays the newest only from when it began",
         {100, 100},
         {{7, 1, 10}, {7, 2, 30}, {8, 1, 10}, {8, 2, 10}, {7, 1, 60}},
         {"7#2"},
         80},
        {"a lone document beyond its share goes after the users of several frames",
         {100, 100},
         {{7, 1, 20}, {7, 2, 20}, {8, 1, 20}, {8, 2, 20}, {9, 1, 45}},
         {"7#2", "8#2"},
         85},
        {"lone documents that alone pass the bound give way, the one begun first when none made "
         "progress since",
         {100, 100},
         {{7, 1, 30}, {8, 1, 40}, {9, 1, 35}},
         {"7#1"},
         75},
        {"documents left unfinished within their shares give way to one still arriving, the one "
         "longest without progress first, however recent its trickle",
         {100, 60, 5},
         {{1, 1, 9},
          {2, 1, 9},
          {3, 1, 9},
          {4, 1, 9},
          {5, 1, 9},
          {2, 1, 10},
          {3, 1, 10},
          {4, 1, 10},
          {5, 1, 10},
          {0, 1, 5},
          {0, 1, 10},
          {1, 1, 10},
          {0, 1, 15},
          {0, 1, 20},
          {0, 1, 25}},
         {"1#1", "2#1"},
         55},
        {"a trickle short of a step is no progress",
         {100, 90, 5},
         {{8, 1, 20},
          {7, 1, 20},
          {9, 1, 20},
          {7, 1, 21},
          {7, 1, 22},
          {7, 1, 23},
          {8, 1, 26},
          {0, 1, 30}},
         {"7#1"},
         76},
        {"a trickle that adds up to a step is progress",
         {100, 90, 5},
         {{8, 1, 20},
          {7, 1, 20},
          {9, 1, 20},
          {7, 1, 21},
          {7, 1, 22},
          {7, 1, 23},
          {7, 1, 24},
          {7, 1, 25},
          {8, 1, 26},
          {0, 1, 30}},
         {"9#1"},
         81},
        {"what a connection receives is progress while what it holds stays as it is",
         {100, 90, 5},
         {{7, 1, 30}, {8, 1, 30}, {7, 1, 30, Verdict::kept, false, 40}, {9, 1, 31}},
         {"8#1"},
         61},
        {"a document read whole makes progress until its decode ends",
         {100, 100, 5},
         {{7, 1, 40},
          {7, 1, 40, Verdict::kept, true},
          {8, 1, 30},
          {9, 1, 20},
          {9, 1, 25},
          {9, 1, 31}},
         {"8#1"},
         71},
        {"a user over its own bound stops the connection that grew",
         {50, 100},
         {{7, 1, 30}, {7, 2, 25, Verdict::overUserBound}},
         {},
         55},
        {"a connection asked to give way is told so when it charges again",
         {100, 100},
         {{7, 1, 30}, {7, 2, 40}, {8, 1, 20}, {8, 2, 20}, {7, 2, 41, Verdict::gaveWay}},
         {"7#2"},
         70},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Ledger ledger(testCase.bounds);
        for (const auto& charge : testCase.charges) {
            EXPECT_EQ(ledger.charge(charge.user, charge.number, charge.bytes, charge.whole,
                                    charge.received),
                      charge.verdict)
                << charge.user << "#" << charge.number << " to " << charge.bytes;
        }
        EXPECT_EQ(ledger.askedToGiveWay, testCase.askedToGiveWay);
        EXPECT_EQ(ledger.frames.held(), testCase.held);
    }
}

// In KiB, at the listener's bounds: users of 64 connections each keep frames of 32-64 KiB
// arriving, and every connection that gives way comes back with a new frame; users of one
// connection each send all but a little of a document just under their share among them and the
// reader, then trickle a KiB now and then, and come back with their document at once when they
// gave way. Meanwhile one user sends one document in steps of 64 KiB, the application's largest
// or one of 200 KiB. The document is read whole, the total stays within its bound, and no
// connection of the document's user is asked to give way.
TEST(VantorelUnfinishedFrames, ReadsALoneLargeDocumentWholeWhileManyUsersFlood) {
    struct Case {
        std::size_t flooders;
        std::size_t tricklers;
        std::size_t document;
        /// Whether the others alone pass the bound.
        bool passesBound;
    };
    const Case cases[] = {{8, 0, 3400, false}, {15, 0, 3400, true}, {15, 0, 200, true},
                          {30, 0, 3400, true}, {0, 10, 3400, true}, {0, 30, 3400, true},
                          {15, 10, 3400, true}};
    constexpr std::size_t perUser = 16 * 1024;
    constexpr std::size_t total = 32 * 1024;
    constexpr std::size_t step = 64;
    constexpr uid_t reader = 0;
    constexpr uid_t firstFlooder = 1000;
    constexpr uid_t firstTrickler = 2000;
    constexpr std::size_t connections = 64;
    constexpr std::size_t frame = 64;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::to_string(testCase.flooders) + " flooding users, " +
                     std::to_string(testCase.tricklers) + " trickling users, a document of " +
                     std::to_string(testCase.document));
        Ledger ledger({perUser, total, step});
        std::size_t gaveWay = 0;
        std::size_t read = 0;
        const std::size_t trickled = total / (testCase.tricklers + 1) - 1;
        // What each trickling user holds, 0 when it gave way.
        std::map<uid_t, std::size_t> tricklers;
        for (uid_t user = firstTrickler; user < firstTrickler + testCase.tricklers; ++user) {
            tricklers[user] = 0;
        }
        // A round: each flooding connection grows its frame by a step, each trickling one by a
        // KiB every fourth round or comes back, then the document grows by a step.
        for (std::size_t round = 0; read < testCase.document; ++round) {
            for (std::size_t number = 0; number < connections; ++number) {
                for (uid_t user = firstFlooder; user < firstFlooder + testCase.flooders; ++user) {
                    // Frames of different connections end at different moments.
                    const std::size_t bytes =
                        frame / 2 + (round * 16 + number * 7 + user) % (frame / 2 + 1);
                    const int name = static_cast<int>(number);
                    if (ledger.charge(user, name, bytes) != Verdict::kept) {
                        ledger.close(user, name);
                        ++gaveWay;
                    }
                }
                EXPECT_LE(ledger.frames.held(), total);
            }
            for (auto& [user, bytes] : tricklers) {
                if (bytes != 0 && round % 4 != 0) {
                    continue;
                }
                bytes = bytes == 0 ? trickled : bytes + 1;
                if (ledger.charge(user, 1, bytes) != Verdict::kept) {
                    ledger.close(user, 1);
                    bytes = 0;
                    ++gaveWay;
                }
                EXPECT_LE(ledger.frames.held(), total);
            }
            for (const auto& asked : ledger.askedToGiveWay) {
                const auto user = static_cast<uid_t>(std::stoul(asked.substr(0, asked.find('#'))));
                EXPECT_NE(user, reader);
                ledger.close(user, std::stoi(asked.substr(asked.find('#') + 1)));
                if (tricklers.contains(user)) {
                    tricklers[user] = 0;
                }
                ++gaveWay;
            }
            ledger.askedToGiveWay.clear();
            read = std::min(read + step, testCase.document);
            ASSERT_EQ(ledger.charge(reader, 1, read), Verdict::kept) << "at " << read;
            EXPECT_LE(ledger.frames.held(), total);
        }
        EXPECT_EQ(ledger.frames.heldBy(reader), testCase.document);
        EXPECT_EQ(gaveWay > 0, testCase.passesBound);
    }
}

} // namespace
} // namespace profinet
