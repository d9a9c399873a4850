/*
 * Feeds a memory ledger timed looks at one user's holding and share, then compares the debt left
 * after the last look. Time is handed in with each look, so minutes pass without sleeping. Each
 * interval is charged at what was held when it began, so a case needs a closing look before its
 * last holding counts.
 */
#include "listener/VantorelMemoryOverdraft.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace profinet {
namespace {

using Overdraft = VantorelMemoryOverdraft;
using std::chrono::seconds;

// One look at a user's holding: what it held and its share then, a time after the last look.
struct Look {
    // Relative, not absolute: looks with 0, 4 and 5 fall at 0 s, 4 s and 9 s, so the last interval
    // pays back for 5 s.
    seconds after;
    std::size_t held;
    std::size_t share;
};

TEST(VantorelMemoryOverdraft, OwesWhatItHeldPastItsShareAndPaysItBackBelowIt) {
    struct Case {
        const char* name;
        std::vector<Look> looks;
        // In byte-seconds: 300 KiB too much for 4 s is 4 * 300 * 1024 = 1,228,800.
        double owed;
    };
    constexpr std::size_t kibibyte = 1024;
    const Case cases[] = {
        {"within one and a half shares owes nothing",
         {{seconds(0), 300 * kibibyte, 200 * kibibyte}, {seconds(10), 0, 200 * kibibyte}},
         0},
        // A share that shrank as a user came: 600 KiB held where 300 are tolerated, for 4 s.
        {"past it owes for as long as it held it",
         {{seconds(0), 600 * kibibyte, 200 * kibibyte},
          {seconds(4), 600 * kibibyte, 200 * kibibyte}},
         4.0 * 300 * kibibyte},
        {"what it held below its share pays back",
         {{seconds(0), 600 * kibibyte, 200 * kibibyte},
          {seconds(4), 120 * kibibyte, 200 * kibibyte},
          {seconds(5), 120 * kibibyte, 200 * kibibyte}},
         4.0 * 300 * kibibyte - 5.0 * 80 * kibibyte},
        {"paid back owes nothing more",
         {{seconds(0), 600 * kibibyte, 200 * kibibyte},
          {seconds(1), 0, 200 * kibibyte},
          {seconds(60), 0, 200 * kibibyte}},
         0},
        {"between the share and the tolerance neither owes nor pays",
         {{seconds(0), 600 * kibibyte, 200 * kibibyte},
          {seconds(1), 240 * kibibyte, 200 * kibibyte},
          {seconds(60), 240 * kibibyte, 200 * kibibyte}},
         300.0 * kibibyte},
        {"within the slack over a small share owes nothing",
         {{seconds(0), 80 * kibibyte, 20 * kibibyte}, {seconds(10), 0, 20 * kibibyte}},
         0},
        {"past the slack over a small share owes what is past it",
         {{seconds(0), 100 * kibibyte, 20 * kibibyte}, {seconds(2), 0, 20 * kibibyte}},
         2.0 * 16 * kibibyte},
        {"at most its share for half a minute",
         {{seconds(0), 10'000 * kibibyte, 200 * kibibyte},
          {seconds(60), 10'000 * kibibyte, 200 * kibibyte}},
         30.0 * 200 * kibibyte},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The slack matters for small shares: 20 KiB tolerates 84 rather than 30, while 200 KiB
        // tolerates 300, as half a share is more than 64. A new ledger per case keeps debts apart.
        Overdraft overdraft(64 * kibibyte);
        auto now = Overdraft::Clock::time_point{};
        for (const auto& look : testCase.looks) {
            now += look.after;
            overdraft.record(look.held, look.share, now);
        }
        EXPECT_DOUBLE_EQ(overdraft.owed(), testCase.owed);
        // Checked against the table, not against owed(), so a debt paid back in full must also
        // clear the flag.
        EXPECT_EQ(overdraft.owes(), testCase.owed > 0);
    }
}

} // namespace
} // namespace profinet
