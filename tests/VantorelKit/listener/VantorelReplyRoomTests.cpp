#include "listener/VantorelReplyRoom.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace profinet {
namespace {

using Room = VantorelReplyRoom;

constexpr std::size_t KiB = 1024;

// Small bounds: 100 KiB per connection, 10 KiB of it outside the pool, a pool of 200 KiB of
// which one user may hold 120 KiB.
Room::Bounds smallBounds() {
    return Room::Bounds{100 * KiB, 10 * KiB, 120 * KiB, 200 * KiB};
}

TEST(VantorelReplyRoom, KeepsEachConnectionsAllowanceOutsideThePool) {
    Room room(smallBounds());
    auto first = room.open(1000, {});
    auto second = room.open(1000, {});
    auto third = room.open(2000, {});
    // The pool is taken whole by two users...
    ASSERT_TRUE(room.take(first, 100 * KiB));
    ASSERT_TRUE(room.take(second, 40 * KiB));
    ASSERT_TRUE(room.take(third, 90 * KiB));
    EXPECT_FALSE(room.take(third, 5 * KiB)) << "third is at the pool's end";
    // ...and still a new connection of either user has its allowance.
    auto late = room.open(1000, {});
    EXPECT_TRUE(room.take(late, 10 * KiB));
    EXPECT_FALSE(room.take(late, 1));
    EXPECT_EQ(room.heldInTotal(), 240 * KiB);
}

TEST(VantorelReplyRoom, BoundsOneConnectionOneUserAndThePool) {
    struct Case {
        const char* name;
        std::size_t heldByOtherUser;
        std::size_t heldBySameUser;
        std::size_t asked;
        bool taken;
    };
    const Case cases[] = {
        {"within the allowance", 0, 0, 10 * KiB, true},
        {"up to the connection's bound", 0, 0, 100 * KiB, true},
        {"beyond the connection's bound", 0, 0, 100 * KiB + 1, false},
        // The other connection of the user holds 90 KiB of the pool; 30 KiB are left to the user.
        {"up to the user's part", 0, 100 * KiB, 40 * KiB, true},
        {"beyond the user's part", 0, 100 * KiB, 40 * KiB + 1, false},
        // The other user holds 90 KiB of the pool and the same user another 90 KiB: 20 are left.
        {"up to the pool's end", 100 * KiB, 100 * KiB, 30 * KiB, true},
        {"beyond the pool's end", 100 * KiB, 100 * KiB, 30 * KiB + 1, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Room room(smallBounds());
        auto other = room.open(2000, {});
        auto sibling = room.open(1000, {});
        auto asking = room.open(1000, {});
        ASSERT_TRUE(room.take(other, testCase.heldByOtherUser));
        ASSERT_TRUE(room.take(sibling, testCase.heldBySameUser));
        EXPECT_EQ(room.take(asking, testCase.asked), testCase.taken);
    }
}

// Freed room goes to the user holding least, and within a user to the request that came first;
// a newcomer does not pass those who wait.
TEST(VantorelReplyRoom, HandsFreedRoomOutInTurn) {
    Room room(Room::Bounds{100 * KiB, 10 * KiB, 200 * KiB, 200 * KiB});
    auto hog = room.open(1000, {});
    auto hogSibling = room.open(1000, {});
    auto modest = room.open(2000, {});
    ASSERT_TRUE(room.take(hog, 100 * KiB));
    ASSERT_TRUE(room.take(hogSibling, 100 * KiB));
    ASSERT_TRUE(room.take(modest, 30 * KiB)); // the pool is full: 90 + 90 + 20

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

    // 50 KiB free up: user 2000 holds least of the pool (20 KiB against 180), so its requests
    // come first, in the order they came.
    room.exchange(hogSibling, 100 * KiB, 50 * KiB);
    EXPECT_EQ(order, (std::vector<std::string>{"modest first", "modest later"}));
    room.exchange(hog, 100 * KiB, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"modest first", "modest later", "hog"}));
    EXPECT_TRUE(room.claim(hogRequest));
    EXPECT_TRUE(room.claim(modestFirst));
    EXPECT_TRUE(room.claim(modestLater));
    EXPECT_FALSE(room.anyoneWaits());
}

TEST(VantorelReplyRoom, WithdrawsRequestsThatEndUnservedAndThoseOfAClosedConnection) {
    Room room(smallBounds());
    auto holder = room.open(1000, {});
    ASSERT_TRUE(room.take(holder, 100 * KiB));
    auto other = room.open(2000, {});
    ASSERT_TRUE(room.take(other, 100 * KiB));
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
    ASSERT_TRUE(room.take(small, 40 * KiB));
    ASSERT_TRUE(room.take(large, 100 * KiB));
    ASSERT_TRUE(room.take(fresh, 80 * KiB));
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
