#include "listener/VantorelUnfinishedFrames.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace profinet {
namespace {

using Frames = VantorelUnfinishedFrames;
using Verdict = Frames::Verdict;

// Connections named by their user and their number within the user ("7#2"), opened on their
// first charge; records which ones were asked to give way, in order.
struct Ledger {
    explicit Ledger(Frames::Bounds bounds) : frames(bounds) {}

    Frames frames;
    std::map<std::string, std::shared_ptr<Frames::Holding>> holdings;
    std::vector<std::string> askedToGiveWay;

    Verdict charge(uid_t user, int number, std::size_t bytes) {
        const auto name = std::to_string(user) + "#" + std::to_string(number);
        auto& holding = holdings[name];
        if (!holding) {
            holding = frames.open(user, [this, name] { askedToGiveWay.push_back(name); });
        }
        return frames.charge(holding, bytes);
    }
    void close(uid_t user, int number) {
        holdings.erase(std::to_string(user) + "#" + std::to_string(number));
    }
};

TEST(VantorelUnfinishedFrames, TheLargestHolderBeyondItsShareGivesWay) {
    struct Charge {
        uid_t user;
        int number;
        std::size_t bytes;
        Verdict verdict = Verdict::kept;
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
        {"lone documents that alone pass the bound give way, the largest first",
         {100, 100},
         {{7, 1, 30}, {8, 1, 40}, {9, 1, 35}},
         {"8#1"},
         65},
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
            EXPECT_EQ(ledger.charge(charge.user, charge.number, charge.bytes), charge.verdict)
                << charge.user << "#" << charge.number << " to " << charge.bytes;
        }
        EXPECT_EQ(ledger.askedToGiveWay, testCase.askedToGiveWay);
        EXPECT_EQ(ledger.frames.held(), testCase.held);
    }
}

// In KiB, at the listener's bounds: users of 64 connections each keep frames of 32-64 KiB
// arriving, and every connection that gives way comes back with a new frame, while one user
// sends one document in steps of 64 KiB, the application's largest or one of 200 KiB. The
// document is read whole, the total stays within its bound, and no connection of the
// document's user is asked to give way.
TEST(VantorelUnfinishedFrames, ReadsALoneLargeDocumentWholeWhileManyUsersFlood) {
    struct Case {
        std::size_t flooders;
        std::size_t document;
        /// Whether the flood alone passes the bound.
        bool passesBound;
    };
    const Case cases[] = {{8, 3400, false}, {15, 3400, true}, {15, 200, true}, {30, 3400, true}};
    constexpr std::size_t perUser = 16 * 1024;
    constexpr std::size_t total = 32 * 1024;
    constexpr uid_t reader = 0;
    constexpr uid_t firstFlooder = 1000;
    constexpr std::size_t connections = 64;
    constexpr std::size_t frame = 64;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::to_string(testCase.flooders) + " flooding users, a document of " +
                     std::to_string(testCase.document));
        Ledger ledger({perUser, total});
        std::size_t gaveWay = 0;
        std::size_t read = 0;
        // A round: each flooding connection grows its frame by a step, then the document does.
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
            for (const auto& asked : ledger.askedToGiveWay) {
                const auto user = static_cast<uid_t>(std::stoul(asked.substr(0, asked.find('#'))));
                EXPECT_NE(user, reader);
                ledger.close(user, std::stoi(asked.substr(asked.find('#') + 1)));
                ++gaveWay;
            }
            ledger.askedToGiveWay.clear();
            read = std::min(read + frame, testCase.document);
            ASSERT_EQ(ledger.charge(reader, 1, read), Verdict::kept) << "at " << read;
            EXPECT_LE(ledger.frames.held(), total);
        }
        EXPECT_EQ(ledger.frames.heldBy(reader), testCase.document);
        EXPECT_EQ(gaveWay > 0, testCase.passesBound);
    }
}

} // namespace
} // namespace profinet
