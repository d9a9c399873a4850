#include "listener/VantorelReplyRoom.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace profinet {
namespace {

using Room = VantorelReplyRoom;

constexpr std::size_t KiB = 1024;

// Small bounds: 100 KiB per connection, 10 KiB of it outside the pool, a pool of 200 KiB of
// which one user may hold at most 120 KiB (100 alone, half of it; 66 beside another user).
Room::Bounds smallBounds() {
    return Room::Bounds{100 * KiB, 10 * KiB, 120 * KiB, 200 * KiB};
}

TEST(VantorelReplyRoom, KeepsEachConnectionsAllowanceOutsideThePool) {
    Room room(smallBounds());
    auto first = room.open(1000, {});
    auto second = room.open(2000, {});
    auto third = room.open(3000, {});
    // The pool is taken whole by three users, each a newcomer to it...
    ASSERT_TRUE(room.take(first, 100 * KiB));
    ASSERT_TRUE(room.take(second, 70 * KiB));
    ASSERT_TRUE(room.take(third, 60 * KiB));
    EXPECT_FALSE(room.take(third, 1)) << "the pool is full";
    // ...and still a new connection of any user has its allowance.
    auto late = room.open(1000, {});
    EXPECT_TRUE(room.take(late, 10 * KiB));
    EXPECT_FALSE(room.take(late, 1));
    EXPECT_EQ(room.heldInTotal(), 240 * KiB);
}

// One user may hold an equal share of the pool among the users that hold or wait for some of
// it and one more; the share of one more stays free for a user who holds none of it yet.
TEST(VantorelReplyRoom, BoundsOneConnectionOneUserAndThePool) {
    // 100 KiB per connection, 10 KiB of it outside the pool, 90 KiB of the pool per user, a
    // pool of 240 KiB: one user alone may hold 90 KiB of it, one of two 80, one of three 60.
    const Room::Bounds bounds{100 * KiB, 10 * KiB, 90 * KiB, 240 * KiB};
    struct Case {
        const char* name;
        /// Taken before, each by a connection of its own: the user and the bytes.
        std::vector<std::pair<uid_t, std::size_t>> before;
        /// Then asked by a new connection of user 1000.
        std::size_t asked;
        bool taken;
    };
    const Case cases[] = {
        {"within the allowance", {}, 10 * KiB, true},
        {"up to the connection's bound", {}, 100 * KiB, true},
        {"beyond the connection's bound", {}, 100 * KiB + 1, false},
        {"up to the user's part alone", {{1000, 50 * KiB}}, 60 * KiB, true},
        {"beyond the user's part alone", {{1000, 50 * KiB}}, 60 * KiB + 1, false},
        {"up to an equal share beside another user", {{2000, 100 * KiB}}, 90 * KiB, true},
        {"beyond an equal share beside another user", {{2000, 100 * KiB}}, 90 * KiB + 1, false},
        // 2000 took 90 KiB of the pool alone, 3000 then 80 beside it; one of three may hold 60.
        {"a newcomer takes the share kept free",
         {{2000, 100 * KiB}, {3000, 90 * KiB}},
         70 * KiB,
         true},
        {"one who holds some of the pool leaves that share free",
         {{2000, 100 * KiB}, {3000, 90 * KiB}, {1000, 20 * KiB}},
         10 * KiB + 1,
         false},
        // 4000 then took 60 KiB: 10 KiB are left.
        {"up to the pool's end",
         {{2000, 100 * KiB}, {3000, 90 * KiB}, {4000, 70 * KiB}},
         20 * KiB,
         true},
        {"beyond the pool's end",
         {{2000, 100 * KiB}, {3000, 90 * KiB}, {4000, 70 * KiB}},
         20 * KiB + 1,
         false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Room room(bounds);
        std::vector<std::shared_ptr<Room::Account>> holders;
        for (const auto& [user, bytes] : testCase.before) {
            holders.push_back(room.open(user, {}));
            ASSERT_TRUE(room.take(holders.back(), bytes));
        }
        auto asking = room.open(1000, {});
        EXPECT_EQ(room.take(asking, testCase.asked), testCase.taken);
    }
}

// Freed room goes to the user holding least, and within a user to the request that came first;
// a newcomer does not pass those who wait.
TEST(VantorelReplyRoom, HandsFreedRoomOutInTurn) {
    // Two users may hold 100 KiB of the pool each, and 100 KiB stay free for a third.
    Room room(Room::Bounds{100 * KiB, 10 * KiB, 120 * KiB, 300 * KiB});
    auto hog = room.open(1000, {});
    auto hogSibling = room.open(1000, {});
    auto modest = room.open(2000, {});
    // Replies made in room reserved before: 180 KiB of the pool for one user, 20 for the other.
    room.exchange(hog, 0, 100 * KiB);
    room.exchange(hogSibling, 0, 100 * KiB);
    room.exchange(modest, 0, 30 * KiB);

    std::vector<std::string> order;
    auto hogWaits = room.open(1000, {});
    auto hogRequest = room.request(hogWaits, 50 * KiB, [&] { order.push_back("hog"); });
    auto modestFirst = room.request(modest, 20 * KiB, [&] { order.push_back("modest first"); });
    auto modestSecond = room.open(2000, {});
    auto modestLater =
        room.request(modestSecond, 30 * KiB, [&] { order.push_back("modest later"); });
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(room.anyoneWaits());
    auto newcomer = room.open(3000, {});
    EXPECT_TRUE(room.take(newcomer, 10 * KiB)) << "its allowance passes over nobody";
    EXPECT_FALSE(room.take(newcomer, 1)) << "room of the pool goes to those who wait first";

    // 50 KiB free up: user 2000 holds least of the pool (20 KiB against 130), so its requests
    // come first, in the order they came; user 1000 is still beyond its share.
    room.exchange(hogSibling, 100 * KiB, 50 * KiB);
    EXPECT_EQ(order, (std::vector<std::string>{"modest first", "modest later"}));
    room.exchange(hog, 100 * KiB, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"modest first", "modest later", "hog"}));
    EXPECT_TRUE(room.claim(hogRequest));
    EXPECT_TRUE(room.claim(modestFirst));
    EXPECT_TRUE(room.claim(modestLater));
    EXPECT_FALSE(room.anyoneWaits());
}

// Readers that take each large reply just in time, and users who come beside them: step by
// step, which requests have their room. Before, three such readers held the whole pool, and
// a user who came next waited until one of them read.
TEST(VantorelReplyRoom, KeepsEachUserToAnEqualShareOfThePool) {
    // Each request wants 40 KiB of the pool (50 KiB on a new connection), which a user alone
    // may hold three times (120 KiB); of a pool of 300 KiB one of two users may hold 100 KiB,
    // one of three 75, one of four 60, one of five 50.
    const Room::Bounds bounds{100 * KiB, 10 * KiB, 120 * KiB, 300 * KiB};
    struct Step {
        enum class Kind { ask, read } kind;
        /// A connection by the user's letter and its number: "A1", "O1".
        std::string connection;
        /// Every request granted so far, in order.
        std::vector<std::string> granted;
    };
    using enum Step::Kind;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"three readers each hold no more than a share; a user who comes next finds room",
         {{ask, "A1", {"A1"}},
          {ask, "B1", {"A1", "B1"}},
          {ask, "C1", {"A1", "B1", "C1"}},
          {ask, "A2", {"A1", "B1", "C1"}},
          {ask, "B2", {"A1", "B1", "C1"}},
          {ask, "C2", {"A1", "B1", "C1"}},
          {ask, "A3", {"A1", "B1", "C1"}},
          {ask, "B3", {"A1", "B1", "C1"}},
          {ask, "C3", {"A1", "B1", "C1"}},
          {ask, "O1", {"A1", "B1", "C1", "O1"}},
          // Room freed goes to the user within its share.
          {read, "A1", {"A1", "B1", "C1", "O1", "A2"}},
          {read, "O1", {"A1", "B1", "C1", "O1", "A2"}}}},
        {"a user beyond its share gets nothing more while another waits, who gets the room "
         "as it frees",
         {{ask, "A1", {"A1"}},
          {ask, "A2", {"A1", "A2"}},
          {ask, "A3", {"A1", "A2", "A3"}},
          {ask, "B1", {"A1", "A2", "A3", "B1"}},
          {ask, "B2", {"A1", "A2", "A3", "B1", "B2"}},
          {ask, "C1", {"A1", "A2", "A3", "B1", "B2", "C1"}},
          {ask, "D1", {"A1", "A2", "A3", "B1", "B2", "C1", "D1"}},
          {ask, "O1", {"A1", "A2", "A3", "B1", "B2", "C1", "D1"}},
          {ask, "A4", {"A1", "A2", "A3", "B1", "B2", "C1", "D1"}},
          {read, "A1", {"A1", "A2", "A3", "B1", "B2", "C1", "D1", "O1"}},
          {read, "A2", {"A1", "A2", "A3", "B1", "B2", "C1", "D1", "O1"}},
          {read, "A3", {"A1", "A2", "A3", "B1", "B2", "C1", "D1", "O1", "A4"}}}},
        {"a user alone holds up to its part",
         {{ask, "A1", {"A1"}},
          {ask, "A2", {"A1", "A2"}},
          {ask, "A3", {"A1", "A2", "A3"}},
          {ask, "A4", {"A1", "A2", "A3"}},
          {read, "A1", {"A1", "A2", "A3", "A4"}}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Room room(bounds);
        std::map<std::string, std::shared_ptr<Room::Account>> connections;
        std::map<std::string, std::shared_ptr<Room::Request>> requests;
        std::vector<std::string> granted;
        for (const auto& step : testCase.steps) {
            SCOPED_TRACE(step.connection);
            auto& connection = connections[step.connection];
            if (!connection) {
                connection = room.open(1000 + static_cast<uid_t>(step.connection[0] - 'A'), {});
            }
            if (step.kind == ask) {
                requests[step.connection] =
                    room.request(connection, 50 * KiB,
                                 [&granted, name = step.connection] { granted.push_back(name); });
            } else {
                ASSERT_TRUE(room.claim(requests.at(step.connection)));
                room.exchange(connection, 50 * KiB, 0);
            }
            EXPECT_EQ(granted, step.granted);
        }
    }
}

// A request that waited long enough takes what fits now, within its user's share and past the
// share kept free only when its user holds none of the pool.
TEST(VantorelReplyRoom, TakesWhatFitsTheShareForARequestThatWaitedLongEnough) {
    Room room(Room::Bounds{100 * KiB, 10 * KiB, 120 * KiB, 300 * KiB});
    std::vector<std::shared_ptr<Room::Account>> readers;
    for (const uid_t user : {uid_t{1000}, uid_t{2000}, uid_t{3000}}) {
        readers.push_back(room.open(user, {}));
        ASSERT_TRUE(room.take(readers.back(), 50 * KiB));
    }
    // One of three users may hold 75 KiB of the pool; the first holds 40.
    auto again = room.open(1000, {});
    EXPECT_EQ(room.takeUpTo(again, 100 * KiB), 45 * KiB);
    // One of four may hold 60 KiB, all of which a newcomer finds free.
    auto newcomer = room.open(4000, {});
    EXPECT_EQ(room.takeUpTo(newcomer, 100 * KiB), 70 * KiB);
    auto newcomersSibling = room.open(4000, {});
    EXPECT_EQ(room.takeUpTo(newcomersSibling, 100 * KiB), 10 * KiB) << "its allowance only";
}

// A poll asks for no more than its connection can be granted beside the users there are: with
// many users sharing the pool, a request for the connection's whole bound fitted no share and
// waited until its client gave up, however soon the others read.
TEST(VantorelReplyRoom, SaysTheMostAConnectionCanBeGrantedBesideTheUsersThereAre) {
    struct Case {
        const char* name;
        /// Users other than 1000 that hold 30 KiB each, 20 of it from the pool.
        std::vector<uid_t> others;
        std::size_t most;
    };
    const Case cases[] = {
        {"alone: the connection's bound", {}, 100 * KiB},
        {"beside one user: a third of the pool", {2000}, 10 * KiB + 200 * KiB / 3},
        {"beside four users: a sixth of the pool", {2000, 3000, 4000, 5000}, 10 * KiB + 200 * KiB / 6},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Room room(smallBounds());
        std::vector<std::shared_ptr<Room::Account>> holders;
        for (const uid_t user : test.others) {
            holders.push_back(room.open(user, {}));
            ASSERT_TRUE(room.take(holders.back(), 30 * KiB));
        }
        auto poller = room.open(1000, {});
        const std::size_t most = room.fairPart(poller);
        EXPECT_EQ(most, test.most);
        EXPECT_FALSE(room.take(poller, most + 1));
        EXPECT_TRUE(room.take(poller, most)) << "granted at once";
    }
}

// Fifty connections of one user, each asking for its user's whole share, waited for each other
// while their events piled up, and asked for more with every wait. Each asks for an equal part
// of the share instead, among its user's connections that hold or wait for room.
TEST(VantorelReplyRoom, PartsAUsersShareAmongItsConnectionsThatHoldOrWaitForRoom) {
    Room room(smallBounds());
    auto poller = room.open(1000, {});
    EXPECT_EQ(room.fairPart(poller), 100 * KiB) << "alone: the connection's bound";
    // Two more connections of its user hold 20 KiB of the pool each, a third waits for more
    // than the user's share of 100 KiB leaves, and another user's connection holds room too.
    std::vector<std::shared_ptr<Room::Account>> holders;
    for (int index = 0; index < 2; ++index) {
        holders.push_back(room.open(1000, {}));
        ASSERT_TRUE(room.take(holders.back(), 30 * KiB));
    }
    auto waiter = room.open(1000, {});
    auto waits = room.request(waiter, 80 * KiB, {});
    ASSERT_FALSE(room.isDone(waits));
    auto otherUser = room.open(2000, {});
    ASSERT_TRUE(room.take(otherUser, 10 * KiB)) << "within its allowance";
    EXPECT_EQ(room.fairPart(poller), 10 * KiB + 100 * KiB / 4);
    EXPECT_EQ(room.fairPart(waiter), 10 * KiB + 100 * KiB / 3)
        << "counted once, and the poller that only asked is not among them";
    // The holders read their replies: the waiter is served and holds room alone.
    room.exchange(holders[0], 30 * KiB, 0);
    room.exchange(holders[1], 30 * KiB, 0);
    EXPECT_TRUE(room.claim(waits));
    EXPECT_EQ(room.fairPart(holders[0]), 10 * KiB + 100 * KiB / 2);
    room.close(waiter);
    EXPECT_EQ(room.fairPart(poller), 100 * KiB) << "alone again";
}

TEST(VantorelReplyRoom, WithdrawsRequestsThatEndUnservedAndThoseOfAClosedConnection) {
    Room room(smallBounds());
    // Replies made in room reserved before: 180 KiB of the pool's 200.
    auto holder = room.open(1000, {});
    room.exchange(holder, 0, 100 * KiB);
    auto other = room.open(2000, {});
    room.exchange(other, 0, 100 * KiB);
    auto waiting = room.open(3000, {});
    int woken = 0;
    auto gaveUp = room.request(waiting, 50 * KiB, [&] { ++woken; });
    EXPECT_FALSE(room.isDone(gaveUp));
    EXPECT_FALSE(room.claim(gaveUp)) << "withdrawn unserved";
    EXPECT_FALSE(room.anyoneWaits());

    auto closedWhileWaiting = room.request(waiting, 50 * KiB, [&] { ++woken; });
    room.close(waiting);
    EXPECT_EQ(woken, 1) << "its waiter is woken";
    EXPECT_TRUE(room.isDone(closedWhileWaiting));
    EXPECT_FALSE(room.claim(closedWhileWaiting));
    room.exchange(waiting, 0, 10 * KiB);
    EXPECT_EQ(room.heldInTotal(), 200 * KiB) << "a closed connection holds nothing";
}

// While someone waits for room others hold, the largest holder among the connections whose
// oldest reply waits unread too long is dropped, one per call.
TEST(VantorelReplyRoom, DropsTheLargestStaleHolderWhileOthersWait) {
    Room room(smallBounds());
    std::vector<std::string> dropped;
    auto small = room.open(1000, [&] { dropped.push_back("small"); });
    auto large = room.open(2000, [&] { dropped.push_back("large"); });
    auto fresh = room.open(4000, [&] { dropped.push_back("fresh"); });
    room.exchange(small, 0, 40 * KiB);
    room.exchange(large, 0, 100 * KiB);
    room.exchange(fresh, 0, 80 * KiB);
    const auto longAgo = Room::Clock::now() - std::chrono::seconds(20);
    room.noteOldestUnread(small, longAgo);
    room.noteOldestUnread(large, longAgo);
    room.noteOldestUnread(fresh, Room::Clock::now());

    EXPECT_FALSE(room.dropStalestHolder(std::chrono::seconds(10))) << "nobody waits";
    auto waiting = room.open(3000, {});
    auto request = room.request(waiting, 60 * KiB, {});
    ASSERT_TRUE(room.anyoneWaits());
    EXPECT_TRUE(room.dropStalestHolder(std::chrono::seconds(10)));
    EXPECT_EQ(dropped, (std::vector<std::string>{"large"}));
    // Its connection closes on its own strand; here at once.
    room.close(large);
    EXPECT_TRUE(room.isDone(request));
    EXPECT_TRUE(room.claim(request));
    EXPECT_FALSE(room.dropStalestHolder(std::chrono::seconds(10)));
    EXPECT_EQ(dropped.size(), 1u);
}

} // namespace
} // namespace profinet
