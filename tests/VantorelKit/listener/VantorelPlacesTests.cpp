#include "listener/VantorelPlaces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

/// A step of a case that gives back the place claimed longest ago and not given back yet.
constexpr std::optional<uid_t> giveBack = std::nullopt;

/// A case of requests and places given back, with the grants it should see.
struct StepCase {
    const char* name;
    Places::Bounds bounds;
    /// Users asking, in this order, each with its next number, or `giveBack`.
    std::vector<std::optional<uid_t>> steps;
    /// Granted by the end of the steps.
    std::vector<std::string> atOnce;
    /// Granted as the other places are given back, one after the other in the order claimed.
    std::vector<std::string> later;
    /// Kept by the end of the steps, for those below their part and the user who comes next.
    std::optional<std::size_t> kept = std::nullopt;
};

void runSteps(const StepCase& testCase) {
    SCOPED_TRACE(testCase.name);
    Places places(testCase.bounds);
    Grants grants{places, {}, {}, {}};
    std::map<uid_t, int> numbers;
    std::size_t givenBack = 0;
    for (const auto& step : testCase.steps) {
        if (step) {
            grants.ask(*step, ++numbers[*step]);
        } else {
            grants.claimGranted();
            grants.release(givenBack++);
        }
    }
    EXPECT_EQ(grants.order, testCase.atOnce);
    if (testCase.kept) {
        EXPECT_EQ(places.kept(), *testCase.kept);
    }
    grants.claimGranted();
    for (; givenBack < grants.held.size(); ++givenBack) {
        grants.release(givenBack);
        grants.claimGranted();
    }
    auto expected = testCase.atOnce;
    expected.insert(expected.end(), testCase.later.begin(), testCase.later.end());
    EXPECT_EQ(grants.order, expected);
    EXPECT_EQ(places.held(), 0u);
}

TEST(VantorelPlaces, GivesFreedPlacesToUsersInTurn) {
    const StepCase cases[] = {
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
        // 7 holds nothing and wants nothing while 8 has its turn; 8 asks again before 7 does.
        {"a user back from idle waits behind one that was already waiting",
         {1, 1},
         {7, 8, giveBack, 8, 7},
         {"7#1", "8#1"},
         {"8#2", "7#2"}},
    };
    for (const auto& testCase : cases) {
        runSteps(testCase);
    }
}

// What users below their equal part lack of it, and the part of the user who comes next, are
// kept: users at or above their part never take them, and places that free go first to users
// below it, the one holding fewest first.
TEST(VantorelPlaces, KeepsForUsersBelowTheirPartWhatTheyLack) {
    const StepCase cases[] = {
        // Alone, 7's part is 2 of the 4: the other 2 are kept for whoever comes next. 8 and 9
        // take them; 10, coming when more share than there are places, waits its turn.
        {"a lone user leaves the part of the next one free",
         {10, 4, true},
         {7, 7, 7, 7, 8, 9, 10},
         {"7#1", "7#2", "8#1", "9#1"},
         {"10#1", "7#3", "7#4"}},
        // Among five the part is 1 of 8: 7, 8 and 9 take a second place past it, 10 does not,
        // since one would then be left for 11, who comes next and holds none.
        {"users past their part leave the next user's part free",
         {10, 8, true},
         {7, 8, 9, 10, 7, 8, 9, 10, 11},
         {"7#1", "8#1", "9#1", "10#1", "7#2", "8#2", "9#2", "11#1"},
         {"10#2"},
         1},
        // All places held, 9 and 10 wait for their second when 11 comes back from idle: the
        // first place that frees goes to 11, below its part, though they waited first.
        {"a user back from idle takes a place that frees ahead of users at their part",
         {10, 6, true},
         {7, 8, 7, 8, 9, 10, 9, 10, 11},
         {"7#1", "8#1", "7#2", "8#2", "9#1", "10#1"},
         {"11#1", "9#2", "10#2"}},
        // 7 asks for seven but stops at its part of 6; 8, coming next, takes its part of 4 at
        // once while 7 waits, and the 4 of a third are kept from both.
        {"a user below its part takes places at once while one past it waits",
         {10, 12, true},
         {7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8},
         {"7#1", "7#2", "7#3", "7#4", "7#5", "7#6", "8#1", "8#2", "8#3", "8#4"},
         {"7#7"},
         4},
        // 9 comes before any place frees after 8 came: it is owed a third place that is not
        // free (and a third user's 3 are kept too). The first place that frees goes to 9, though
        // 7 waited longer.
        {"a place that frees goes first to a user below its part",
         {10, 12, true},
         {7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 9, 9, 9},
         {"7#1", "7#2", "7#3", "7#4", "7#5", "7#6", "8#1", "8#2", "8#3", "8#4", "9#1", "9#2"},
         {"9#3", "7#7"},
         4},
    };
    for (const auto& testCase : cases) {
        runSteps(testCase);
    }
}

// 30 users keep 32 Gets to silent devices in flight each, which end in waves, and ask again at
// once; a member keeps 16. Below its part of 32, the member finds a place for each Get at once,
// whenever its wave falls among theirs.
TEST(VantorelPlaces, PlacesAMemberBelowItsPartAmongUsersWhoKeepTheirsBusy) {
    Places places({384, 1024, true});
    constexpr uid_t member = 1000;
    constexpr std::size_t memberGets = 16;
    constexpr std::size_t othersGets = 32;
    std::map<uid_t, std::vector<Places::Held>> held;
    // A Get not placed at once gives up at once: none waits for a wave to end.
    std::size_t notPlaced = 0;
    const auto ask = [&](uid_t user) {
        auto ticket = places.request(user, {});
        if (places.isGranted(ticket)) {
            held[user].push_back(places.claim(ticket));
        } else {
            ++notPlaced;
            places.claim(ticket);
        }
    };
    for (uid_t user = 1; user <= 30; ++user) {
        for (std::size_t get = 0; get < othersGets; ++get) {
            ask(user);
        }
    }
    for (std::size_t get = 0; get < memberGets; ++get) {
        ask(member);
    }
    ASSERT_EQ(notPlaced, 0u);
    ASSERT_EQ(places.equalPart(member), 32u);
    for (int wave = 0; wave < 3; ++wave) {
        for (uid_t user = 1; user <= 30; ++user) {
            // The member's wave ends among theirs, a third of the way through.
            if (user == 10 + static_cast<uid_t>(wave) * 5) {
                held[member].clear();
                for (std::size_t get = 0; get < memberGets; ++get) {
                    ask(member);
                }
                EXPECT_EQ(places.heldBy(member), memberGets) << "wave " << wave;
            }
            held[user].clear();
            for (std::size_t get = 0; get < othersGets; ++get) {
                ask(user);
            }
        }
    }
    EXPECT_EQ(notPlaced, 0u);
}

TEST(VantorelPlaces, ServesAUserWithTwoConnectionsWithinOneRound) {
    // Users with one connection each, and one user with two, take turns as connections take
    // turns of the service's thread: each connection holds at most one place and asks again as
    // soon as it gives its place back, so that a user with one connection is idle in between.
    // The place held longest is given back first. More users wait than there are places.
    constexpr uid_t twoConnections = 1;
    constexpr uid_t oneConnection = 100;
    constexpr std::size_t othersCount = 12;
    Places places({4, 4});
    // Told of grants until the connections have given back their places.
    std::vector<std::size_t> grantedNow;
    struct Connection {
        uid_t user;
        std::shared_ptr<Places::Ticket> waiting;
        Places::Held held;
    };
    std::vector<Connection> connections;
    for (uid_t user = oneConnection; user < oneConnection + othersCount; ++user) {
        connections.push_back({user, {}, {}});
    }
    connections.push_back({twoConnections, {}, {}});
    connections.push_back({twoConnections, {}, {}});
    const auto twoWaits = [&] {
        return std::ranges::any_of(connections, [](const Connection& connection) {
            return connection.user == twoConnections && connection.waiting;
        });
    };

    std::deque<std::size_t> holding;
    std::size_t twoServed = 0;
    // Places each other user was given since the user with two had one or began to wait, while
    // it waited, and the most of them.
    std::map<uid_t, std::size_t> othersServed;
    std::size_t mostOthersServed = 0;
    const auto ask = [&](std::size_t index) {
        auto& connection = connections[index];
        if (connection.user == twoConnections && !twoWaits()) {
            othersServed.clear();
        }
        connection.waiting =
            places.request(connection.user, [&grantedNow, index] { grantedNow.push_back(index); });
        if (places.isGranted(connection.waiting)) {
            grantedNow.push_back(index);
        }
    };
    const auto claimGranted = [&] {
        for (const std::size_t index : grantedNow) {
            auto& connection = connections[index];
            connection.held = places.claim(std::exchange(connection.waiting, nullptr));
            ASSERT_TRUE(connection.held);
            holding.push_back(index);
            if (connection.user == twoConnections) {
                ++twoServed;
                othersServed.clear();
            } else if (twoWaits()) {
                mostOthersServed = std::max(mostOthersServed, ++othersServed[connection.user]);
            }
        }
        grantedNow.clear();
    };
    for (std::size_t index = 0; index < connections.size(); ++index) {
        ask(index);
    }
    claimGranted();
    constexpr std::size_t rounds = 20;
    for (std::size_t step = 0; step < rounds * (othersCount + 1); ++step) {
        const std::size_t index = holding.front();
        holding.pop_front();
        connections[index].held.reset();
        claimGranted();
        ask(index);
        claimGranted();
    }
    EXPECT_GE(twoServed, rounds);
    EXPECT_LE(mostOthersServed, 1u);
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

// The places are parted equally among the users who hold or wait for one, the user asking among
// them, and the user who comes next where parts are kept: users whose places ended, or whose
// requests gave up, count no more.
TEST(VantorelPlaces, PartsThePlacesEquallyAmongTheUsersHoldingOrWaiting) {
    struct Case {
        const char* name;
        Places::Bounds bounds;
        /// A place taken for each entry, then a request that waits for each.
        std::vector<uid_t> holding;
        std::vector<uid_t> waiting;
        /// Users whose places and waits end before the look, in this order.
        std::vector<uid_t> ended;
        std::size_t equalPart;
    };
    const Places::Bounds bounds{16, 24, true};
    // Each takes its part as it comes, the last all that is left: 12 of 24, 8 and 4.
    const auto allTaken = [] {
        std::vector<uid_t> users(12, 8);
        users.insert(users.end(), 8, 9);
        users.insert(users.end(), 4, 10);
        return users;
    }();
    const Case cases[] = {
        {"alone, the other half is kept for whoever comes next", bounds, {}, {}, {}, 12},
        {"no more than one user may hold", {8, 24, true}, {}, {}, {}, 8},
        {"where no parts are kept, nobody more is counted", {16, 24}, {7, 8, 9}, {}, {}, 8},
        {"holding one itself, it is counted once", bounds, {7, 8, 9}, {}, {}, 6},
        {"holding none, it is counted beside those holding", bounds, {8, 9}, {}, {}, 6},
        {"users waiting count as those holding", bounds, allTaken, {11, 12}, {}, 3},
        {"a user who gave up and one whose places ended count no more",
         bounds,
         allTaken,
         {11},
         {11, 9},
         6},
    };
    constexpr uid_t asking = 7;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Places places(testCase.bounds);
        std::vector<std::pair<uid_t, Places::Held>> held;
        std::map<uid_t, std::shared_ptr<Places::Ticket>> waits;
        for (const uid_t user : testCase.holding) {
            auto ticket = places.request(user, {});
            ASSERT_TRUE(places.isGranted(ticket));
            held.emplace_back(user, places.claim(ticket));
        }
        for (const uid_t user : testCase.waiting) {
            waits[user] = places.request(user, {});
            ASSERT_FALSE(places.isGranted(waits[user]));
        }
        for (const uid_t user : testCase.ended) {
            std::erase_if(held, [user](const auto& entry) { return entry.first == user; });
            if (waits.count(user) > 0) {
                EXPECT_FALSE(places.claim(waits[user])) << "withdrawn unserved";
            }
        }
        EXPECT_EQ(places.equalPart(asking), testCase.equalPart);
    }
}
} // namespace
} // namespace profinet
