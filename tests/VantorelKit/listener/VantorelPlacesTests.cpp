#include "listener/VantorelPlaces.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace profinet {
namespace {

using Places = VantorelPlaces;

// Records the order in which requests are granted; a request is named by its user and its
// number within the user ("1000#2").
struct Grants {
    Places& places;
    std::vector<std::string> order;
    std::vector<std::shared_ptr<Places::Ticket>> tickets;
    std::vector<Places::Held> held;

    void ask(uid_t user, int number) {
        const auto name = std::to_string(user) + "#" + std::to_string(number);
        auto ticket = places.request(user, [this, name] { order.push_back(name); });
        if (places.isGranted(ticket)) {
            order.push_back(name);
        }
        tickets.push_back(ticket);
    }
    /// Claims every granted ticket not claimed yet.
    void claimGranted() {
        for (auto& ticket : tickets) {
            if (ticket && places.isGranted(ticket)) {
                held.push_back(places.claim(ticket));
                ticket.reset();
            }
        }
    }
    /// Gives back the place claimed `index`-th.
    void release(std::size_t index) { held.at(index).reset(); }
};

TEST(VantorelPlaces, GivesFreedPlacesToUsersInTurn) {
    struct Case {
        const char* name;
        Places::Bounds bounds;
        /// Users asking, in this order; each asks with its next number.
        std::vector<uid_t> asking;
        /// Granted before any place is given back.
        std::vector<std::string> atOnce;
        /// Granted as the places are given back, one after the other in the order claimed.
        std::vector<std::string> later;
    };
    const Case cases[] = {
        {"one user, first come first served", {2, 2}, {7, 7, 7, 7}, {"7#1", "7#2"}, {"7#3", "7#4"}},
        {"two users alternate", {1, 1}, {7, 7, 7, 8, 8}, {"7#1"}, {"8#1", "7#2", "8#2", "7#3"}},
        {"the user holding fewest goes first",
         {3, 3},
         {7, 7, 7, 7, 8},
         {"7#1", "7#2", "7#3"},
         {"8#1", "7#4"}},
        {"a user's own bound holds only that user back",
         {1, 2},
         {7, 7, 8, 8},
         {"7#1", "8#1"},
         {"7#2", "8#2"}},
        {"a newcomer waits behind those who wait", {1, 1}, {7, 9, 8}, {"7#1"}, {"9#1", "8#1"}},
        // Two of the four places are kept for users holding none: 7 stops at two while they
        // are taken, and gets a third only once it holds none again.
        {"the last places are kept for users holding few",
         {10, 4, 2, 1},
         {7, 7, 7, 7, 8, 9, 10},
         {"7#1", "7#2", "8#1", "9#1"},
         {"10#1", "7#3", "7#4"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Places places(testCase.bounds);
        Grants grants{places, {}, {}, {}};
        std::map<uid_t, int> numbers;
        for (const uid_t user : testCase.asking) {
            grants.ask(user, ++numbers[user]);
        }
        EXPECT_EQ(grants.order, testCase.atOnce);
        grants.claimGranted();
        for (std::size_t index = 0; index < grants.held.size(); ++index) {
            grants.release(index);
            grants.claimGranted();
        }
        auto expected = testCase.atOnce;
        expected.insert(expected.end(), testCase.later.begin(), testCase.later.end());
        EXPECT_EQ(grants.order, expected);
        EXPECT_EQ(places.held(), 0u);
    }
}

TEST(VantorelPlaces, WithdrawsARequestThatGaveUpAndServesTheNext) {
    Places places({1, 1});
    auto first = places.request(7, {});
    ASSERT_TRUE(places.isGranted(first));
    int told = 0;
    auto gaveUp = places.request(8, [&told] { ++told; });
    auto next = places.request(9, [&told] { ++told; });
    EXPECT_FALSE(places.claim(gaveUp)) << "withdrawn unserved";
    {
        auto held = places.claim(first);
        EXPECT_TRUE(held);
        EXPECT_FALSE(places.claim(first)) << "a place is claimed once";
    }
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(places.isGranted(next));
    EXPECT_EQ(places.heldBy(9), 1u);
    EXPECT_EQ(places.heldBy(8), 0u);
    places.claim(next);
    EXPECT_EQ(places.held(), 0u);
}

} // namespace
} // namespace profinet
