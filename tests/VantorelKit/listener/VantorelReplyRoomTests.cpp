#include "listener/VantorelReplyRoom.hpp"

#include "listener/VantorelListener.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace profinet {
namespace {

using Room = VantorelReplyRoom;

constexpr std::size_t KiB = 1024;

// The room remembers what users recently wanted for a while: a clock that stands still keeps
// every verdict independent of the machine's speed.
Room::Clock::time_point frozen() {
    return Room::Clock::time_point{} + std::chrono::hours(1);
}

// Small bounds: 100 KiB per connection, 10 KiB of it outside the pool, a pool of 200 KiB of
// which one user may hold at most 120 KiB (100 alone, half of it; 66 beside another user).
Room::Bounds smallBounds() {
    return Room::Bounds{100 * KiB, 10 * KiB, 120 * KiB, 200 * KiB};
}

// Larger bounds with a floor: a pool of 300 KiB, and a share of at least 60 KiB, the size of one
// of the application's polls here.
Room::Bounds flooredBounds() {
    return Room::Bounds{100 * KiB, 10 * KiB, 120 * KiB, 300 * KiB, 60 * KiB};
}

// A reply of `bytes` its client reads at once: taken, written and read 10 ms later.
void readAtOnce(Room& room, const std::shared_ptr<Room::Account>& account, std::size_t bytes,
                Room::Clock::time_point& now) {
    ASSERT_TRUE(room.take(account, bytes));
    now += std::chrono::milliseconds(10);
    room.exchange(account, bytes, 0);
}

// Connections of `user` (3000 unless told), each holding one of `replies` made in room reserved
// before, whatever the bounds: they leave the pool as full as a test needs.
std::vector<std::shared_ptr<Room::Account>>
holders(Room& room, std::initializer_list<std::size_t> replies, uid_t user = 3000) {
    std::vector<std::shared_ptr<Room::Account>> accounts;
    for (const std::size_t bytes : replies) {
        accounts.push_back(room.open(user, {}));
        room.exchange(accounts.back(), 0, bytes);
    }
    return accounts;
}

TEST(VantorelReplyRoom, KeepsEachConnectionsAllowanceOutsideThePool) {
    Room room(smallBounds(), frozen);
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

// One user may hold a share of the pool: what is left when each other user that holds, wants or
// recently wanted some has what it wants up to the share, and one more user has a share too.
// A user holding nothing may take one item past its share, and what a user who comes next would
// have stays free of what users holding some take.
TEST(VantorelReplyRoom, BoundsOneConnectionOneUserAndThePool) {
    // 100 KiB per connection, 10 KiB of it outside the pool, 90 KiB of the pool per user, a
    // pool of 240 KiB: one user alone may hold 90 KiB of it, one of two that want more 80.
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
        {"up to an equal share beside another user",
         {{2000, 100 * KiB}, {1000, 20 * KiB}},
         80 * KiB,
         true},
        {"beyond an equal share beside another user",
         {{2000, 100 * KiB}, {1000, 20 * KiB}},
         80 * KiB + 1,
         false},
        // Before, one of five users, each counted whole, could hold 48 KiB.
        {"beside users who hold little, all but what they hold and a share for one more",
         {{2000, 11 * KiB}, {3000, 11 * KiB}, {4000, 11 * KiB}, {1000, 20 * KiB}},
         90 * KiB,
         true},
        {"a user holding nothing takes one item past its share",
         {{2000, 100 * KiB}},
         100 * KiB,
         true},
        // 2000 holds 90 KiB of the pool and 3000 80: 70 KiB are left.
        {"up to the pool's end", {{2000, 100 * KiB}, {3000, 90 * KiB}}, 80 * KiB, true},
        {"beyond the pool's end", {{2000, 100 * KiB}, {3000, 90 * KiB}}, 80 * KiB + 1, false},
        // 1000 holds 10 KiB of the pool too. Beside it asking 2 KiB more, a newcomer's share is
        // 57 KiB: what 1000 wants aside, a quarter of the pool among 2000, 3000, the newcomer
        // and one more user. Of the 60 KiB left, 1000 may take 3 KiB.
        {"one who holds some of the pool leaves a newcomer's share free",
         {{2000, 100 * KiB}, {3000, 90 * KiB}, {1000, 20 * KiB}},
         10 * KiB + 2 * KiB,
         true},
        {"one who holds some of the pool takes no more of a newcomer's share",
         {{2000, 100 * KiB}, {3000, 90 * KiB}, {1000, 20 * KiB}},
         10 * KiB + 4 * KiB,
         false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Room room(bounds, frozen);
        std::vector<std::shared_ptr<Room::Account>> holders;
        for (const auto& [user, bytes] : testCase.before) {
            holders.push_back(room.open(user, {}));
            ASSERT_TRUE(room.take(holders.back(), bytes));
        }
        auto asking = room.open(1000, {});
        EXPECT_EQ(room.take(asking, testCase.asked), testCase.taken);
    }
}

// Freed room goes to the user holding least, and within a user to the request that came first.
// A user who holds less than those who wait passes them: what they are owed stays free anyway.
TEST(VantorelReplyRoom, HandsFreedRoomOutInTurn) {
    Room room(Room::Bounds{100 * KiB, 10 * KiB, 120 * KiB, 300 * KiB}, frozen);
    auto hog = room.open(1000, {});
    auto hogSibling = room.open(1000, {});
    auto modest = room.open(2000, {});
    // Replies made in room reserved before: 180 KiB of the pool for one user, 50 for the other.
    room.exchange(hog, 0, 100 * KiB);
    room.exchange(hogSibling, 0, 100 * KiB);
    room.exchange(modest, 0, 60 * KiB);

    std::vector<std::string> order;
    auto hogWaits = room.open(1000, {});
    auto hogRequest = room.request(hogWaits, 50 * KiB, [&] { order.push_back("hog"); });
    auto modestFirst = room.request(modest, 20 * KiB, [&] { order.push_back("modest first"); });
    auto modestSecond = room.open(2000, {});
    auto modestLater =
        room.request(modestSecond, 30 * KiB, [&] { order.push_back("modest later"); });
    EXPECT_TRUE(order.empty()) << "each would leave less than a newcomer's share free";
    EXPECT_TRUE(room.anyoneWaits());
    auto newcomer = room.open(3000, {});
    EXPECT_TRUE(room.take(newcomer, 10 * KiB)) << "its allowance passes over nobody";
    EXPECT_TRUE(room.take(newcomer, 1)) << "holding nothing, it is served first";

    // 50 KiB free up: user 2000 holds least of those who wait (50 KiB against 130), so its
    // requests come first, in the order they came; user 1000 is still beyond its share.
    room.exchange(hogSibling, 100 * KiB, 50 * KiB);
    EXPECT_EQ(order, (std::vector<std::string>{"modest first", "modest later"}));
    room.exchange(hog, 100 * KiB, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"modest first", "modest later", "hog"}));
    EXPECT_TRUE(room.claim(hogRequest));
    EXPECT_TRUE(room.claim(modestFirst));
    EXPECT_TRUE(room.claim(modestLater));
    EXPECT_FALSE(room.anyoneWaits());
}

// A request that does not fit holds back no other user's: before, while one user waited for
// more than its share, every other user's request for room of the pool waited behind it.
TEST(VantorelReplyRoom, HoldsBackNobodyForARequestThatDoesNotFit) {
    Room room(Room::Bounds{100 * KiB, 10 * KiB, 120 * KiB, 300 * KiB}, frozen);
    auto hog = room.open(1000, {});
    auto hogSibling = room.open(1000, {});
    room.exchange(hog, 0, 100 * KiB);
    room.exchange(hogSibling, 0, 60 * KiB);
    auto greedy = room.open(2000, {});
    auto modest = room.open(3000, {});
    ASSERT_TRUE(room.take(greedy, 30 * KiB));
    ASSERT_TRUE(room.take(modest, 50 * KiB));
    // 2000 holds 20 KiB of the pool and asks 90 more, past its share of 83 KiB beside 1000
    // and 3000; 100 KiB of the pool are free.
    auto greedyAgain = room.open(2000, {});
    auto waits = room.request(greedyAgain, 100 * KiB, {});
    EXPECT_FALSE(room.isDone(waits));
    auto modestAgain = room.open(3000, {});
    EXPECT_TRUE(room.take(modestAgain, 20 * KiB)) << "3000 within its share passes it";
    auto third = room.open(3000, {});
    auto queued = room.request(third, 20 * KiB, {});
    EXPECT_TRUE(room.isDone(queued)) << "and so does a request of 3000's that waits its turn";
    EXPECT_TRUE(room.claim(queued));
    EXPECT_FALSE(room.claim(waits));
}

// A request's turn comes to its first item, and it takes as much more as its user's share then
// holds: the share shrinks while users come. Before, a request for 100 KiB made while its user's
// share held it took all of it when room freed, after others had come, and so held more than its
// share until its client read; readers that take each reply just in time kept the pool full so.
TEST(VantorelReplyRoom, TakesNoMoreThanTheShareThereIsWhenTheTurnComes) {
    Room room(Room::Bounds{100 * KiB, 10 * KiB, 120 * KiB, 300 * KiB}, frozen);
    // User 1000 fills the pool with two replies made in room reserved before.
    auto first = room.open(1000, {});
    auto second = room.open(1000, {});
    room.exchange(first, 0, 160 * KiB);
    room.exchange(second, 0, 160 * KiB);
    // Three users come, each asking for an item of 20 KiB and up to 100 KiB more.
    std::map<uid_t, std::shared_ptr<Room::Request>> waiting;
    for (const uid_t user : {uid_t{2000}, uid_t{3000}, uid_t{4000}}) {
        waiting[user] = room.request(room.open(user, {}), 20 * KiB, 100 * KiB, 100 * KiB, {});
        EXPECT_FALSE(room.isDone(waiting[user])) << user;
    }
    // 150 KiB of the pool free up; beside what user 1000 still holds and wants, and one more
    // user, each share is 60 KiB of the pool. The third waits for all of its share, which is
    // kept free of what others ask after it.
    room.exchange(first, 160 * KiB, 0);
    EXPECT_EQ(room.claim(waiting[2000]), 70 * KiB);
    EXPECT_EQ(room.claim(waiting[3000]), 70 * KiB);
    EXPECT_FALSE(room.isDone(waiting[4000]));
    auto later = room.open(5000, {});
    EXPECT_FALSE(room.take(later, 80 * KiB)) << "nor does a user who comes after it take it";
    room.exchange(second, 160 * KiB, 130 * KiB);
    EXPECT_EQ(room.claim(waiting[4000]), 70 * KiB);
    EXPECT_EQ(room.heldInTotal(), 130 * KiB + 210 * KiB);
}

// A user counts for the most it last wanted while it holds or waits for room and for a while
// after: readers that take each reply just in time hold theirs for seconds, and others come
// meanwhile. Before, a demand was forgotten 2 s after it was made; each reader then counted for
// what it held, and whoever asked next took a share that grew with every reader that held less
// than a share, and kept it until its client read: those shares kept the pool full. A user idle
// for longer is forgotten though it stays connected: users who polled once and idled shrank
// everyone's share for as long as they stayed.
TEST(VantorelReplyRoom, CountsWhatAUserWantedWhileItHoldsOrWaitsAndAWhileAfter) {
    using namespace std::chrono_literals;
    auto now = frozen();
    Room room(smallBounds(), [&now] { return now; });
    // Two users each take 50 KiB of the 990 they want; beside them and one more user, a user
    // who comes next may take 200 / 4 KiB.
    std::vector<std::shared_ptr<Room::Account>> readers;
    for (const uid_t user : {uid_t{1000}, uid_t{2000}}) {
        readers.push_back(room.open(user, {}));
        ASSERT_EQ(room.claim(room.request(readers.back(), 20 * KiB, 50 * KiB, 1000 * KiB, {})),
                  50 * KiB);
    }
    auto next = room.open(3000, {});
    EXPECT_EQ(room.fairPart(next), 10 * KiB + 50 * KiB);
    now += Room::demandRemembered + 3s;
    EXPECT_EQ(room.fairPart(next), 10 * KiB + 50 * KiB) << "while they hold their replies";
    room.exchange(readers[0], 50 * KiB, 0);
    room.exchange(readers[1], 50 * KiB, 0);
    now += Room::demandRemembered;
    EXPECT_EQ(room.fairPart(next), 10 * KiB + 50 * KiB) << "while they may poll again";
    now += 1ms;
    EXPECT_EQ(room.fairPart(next), 100 * KiB) << "alone once they idle";
    room.close(readers[0]);
    room.close(readers[1]);
    EXPECT_EQ(room.fairPart(next), 100 * KiB) << "and once they have gone";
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
        // A and B each ask for a second reply while the others want one: beside them they may
        // hold more.
        {"three readers each hold no more than a share; a user who comes next finds room",
         {{ask, "A1", {"A1"}},
          {ask, "B1", {"A1", "B1"}},
          {ask, "C1", {"A1", "B1", "C1"}},
          {ask, "A2", {"A1", "B1", "C1", "A2"}},
          {ask, "B2", {"A1", "B1", "C1", "A2", "B2"}},
          {ask, "C2", {"A1", "B1", "C1", "A2", "B2"}},
          {ask, "A3", {"A1", "B1", "C1", "A2", "B2"}},
          {ask, "B3", {"A1", "B1", "C1", "A2", "B2"}},
          {ask, "C3", {"A1", "B1", "C1", "A2", "B2"}},
          {ask, "O1", {"A1", "B1", "C1", "A2", "B2", "O1"}},
          // Room freed goes to the user holding least, once it is within its share.
          {read, "A1", {"A1", "B1", "C1", "A2", "B2", "O1"}},
          {read, "B1", {"A1", "B1", "C1", "A2", "B2", "O1"}},
          {read, "C1", {"A1", "B1", "C1", "A2", "B2", "O1", "C2"}}}},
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
        // The observer reads each reply at once, so it holds nothing of the pool when it asks
        // again. Before, the readers who came meanwhile, each holding nothing when it came,
        // took the share kept free between them, and the observer's next request waited until
        // a reader read.
        {"a user who reads each reply at once finds room again beside readers taking theirs",
         {{ask, "O1", {"O1"}},
          {read, "O1", {"O1"}},
          {ask, "A1", {"O1", "A1"}},
          {ask, "A2", {"O1", "A1", "A2"}},
          {ask, "A3", {"O1", "A1", "A2", "A3"}},
          {ask, "B1", {"O1", "A1", "A2", "A3", "B1"}},
          {ask, "B2", {"O1", "A1", "A2", "A3", "B1"}},
          {ask, "C1", {"O1", "A1", "A2", "A3", "B1", "C1"}},
          {ask, "D1", {"O1", "A1", "A2", "A3", "B1", "C1", "D1"}},
          {ask, "O1", {"O1", "A1", "A2", "A3", "B1", "C1", "D1", "O1"}}}},
        {"a user alone holds up to its part",
         {{ask, "A1", {"A1"}},
          {ask, "A2", {"A1", "A2"}},
          {ask, "A3", {"A1", "A2", "A3"}},
          {ask, "A4", {"A1", "A2", "A3"}},
          {read, "A1", {"A1", "A2", "A3", "A4"}}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Room room(bounds, frozen);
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

// The service's own bounds under many users: users with four connections each poll for as much
// as their connection's fair part allows of 8 MiB and read the reply 8 s later, then poll again
// (readers), or poll so once from one connection, read at once and stay connected (idlers); two
// observers poll the newest 1 MiB every 200 ms, all that came since their last poll wanted, and
// read each reply at once. A poll that finds no room at once waits its turn for 2 s, and then
// takes what fits; the service looks again once it has waited for the polls sent with it.
// Before, beside 46 readers the observers' polls went late: a share was the max-min level of
// the pool over every user, less than one poll; and beside idlers, whose demand counted for as
// long as they stayed connected, they came back short.
TEST(VantorelReplyRoom, GrantsPollsWholeAtOnceBesideReadersThatTakeEachReplyJustInTime) {
    constexpr std::size_t MiB = 1024 * KiB;
    using namespace std::chrono_literals;
    const VantorelListener::Options service;
    const Room::Bounds bounds{service.maximumUnsentBytes, service.replyAllowancePerConnection,
                              service.maximumUnsentBytesPerUser, service.maximumUnsentBytesInTotal,
                              Room::applicationPoll};
    struct Case {
        uid_t readers;
        uid_t idlers;
    };
    for (const Case test :
         {Case{8, 0}, Case{32, 0}, Case{64, 0}, Case{0, 64}, Case{0, 250}, Case{64, 250}}) {
        SCOPED_TRACE(std::to_string(test.readers) + " readers, " + std::to_string(test.idlers) +
                     " idlers");
        auto now = Room::Clock::time_point{} + 1h;
        Room room(bounds, [&now] { return now; });
        enum class Kind { reader, idler, observer };
        struct Connection {
            std::shared_ptr<Room::Account> account;
            Kind kind;
            Room::Clock::time_point nextPoll;
            Room::Clock::time_point polled;
            std::size_t asked = 0;
            std::size_t held = 0;
            std::shared_ptr<Room::Request> waiting;
            bool done = false;
        };
        std::vector<Connection> connections;
        for (uid_t user = 0; user < test.readers; ++user) {
            for (int index = 0; index < 4; ++index) {
                // They come within the first 3 s, each user's connections at once.
                connections.push_back(
                    {room.open(2000 + user, {}), Kind::reader, now + (user * 97ms) % 3s});
            }
        }
        for (uid_t user = 0; user < test.idlers; ++user) {
            connections.push_back(
                {room.open(5000 + user, {}), Kind::idler, now + (user * 13ms) % 3s});
        }
        connections.push_back({room.open(0, {}), Kind::observer, now});
        connections.push_back({room.open(1000, {}), Kind::observer, now + 100ms});
        const auto start = now;
        int observerPolls = 0;
        std::vector<std::string> late;
        const auto granted = [&](Connection& connection, std::size_t bytes) {
            connection.held = bytes;
            if (connection.kind == Kind::observer) {
                ++observerPolls;
                if (bytes < MiB || now - connection.polled > 250ms) {
                    late.push_back(std::to_string(connection.account->user) + " at " +
                                   std::to_string((now - start) / 1ms) +
                                   " ms: " + std::to_string(bytes) + " bytes after " +
                                   std::to_string((now - connection.polled) / 1ms) + " ms");
                }
            }
        };
        for (; now < start + 30s; now += 10ms) {
            for (auto& connection : connections) {
                const bool observer = connection.kind == Kind::observer;
                if (connection.waiting) {
                    if (now - connection.polled == Room::othersArrive) {
                        room.settle();
                    }
                    if (room.isDone(connection.waiting)) {
                        granted(connection, room.claim(connection.waiting));
                        connection.waiting.reset();
                    } else if (now - connection.polled >= 2s) {
                        room.claim(connection.waiting);
                        connection.waiting.reset();
                        granted(connection,
                                room.takeUpTo(connection.account, 4 * KiB, connection.asked));
                    }
                } else if (connection.held > 0) {
                    const auto readAt = connection.kind == Kind::reader ? connection.polled + 8s
                                                                        : connection.polled + 10ms;
                    if (now >= std::max(readAt, connection.polled + 10ms)) {
                        room.exchange(connection.account, connection.held, 0);
                        connection.held = 0;
                        connection.nextPoll = observer ? now + 200ms : now;
                        connection.done = connection.kind == Kind::idler;
                    }
                } else if (now >= connection.nextPoll && !connection.done) {
                    // As the service asks: up to the window and the connection's fair part,
                    // its oldest event first, all that came since the last poll wanted.
                    connection.polled = now;
                    connection.asked =
                        std::min(observer ? MiB : 8 * MiB, room.fairPart(connection.account));
                    if (room.take(connection.account, connection.asked)) {
                        granted(connection, connection.asked);
                    } else {
                        connection.waiting = room.request(connection.account, 4 * KiB,
                                                          connection.asked, 8 * MiB, {});
                    }
                }
            }
        }
        EXPECT_GT(observerPolls, 200);
        EXPECT_EQ(late, std::vector<std::string>{}) << "observers' polls late or short";
    }
}

// Of users holding none of the pool, one that read its last reply at once is served before one
// that kept its last reply for seconds, however long the latter waits: a prompt reader gives
// its room back at once, while behind readers that take each reply just in time its polls
// waited for seconds.
TEST(VantorelReplyRoom, ServesAUserThatReadsAtOnceBeforeOneThatKeepsItsRepliesLong) {
    using namespace std::chrono_literals;
    auto now = frozen();
    Room room(Room::Bounds{100 * KiB, 10 * KiB, 120 * KiB, 300 * KiB}, [&now] { return now; });
    auto slow = room.open(2000, {});
    auto prompt = room.open(3000, {});
    ASSERT_TRUE(room.take(slow, 50 * KiB));
    readAtOnce(room, prompt, 50 * KiB, now);
    now += 3s;
    room.exchange(slow, 50 * KiB, 0);
    // Replies made in room reserved before fill the pool.
    const auto hog = holders(room, {110 * KiB, 110 * KiB, 110 * KiB}, 1000);
    std::vector<std::string> served;
    auto slowWaits = room.request(slow, 50 * KiB, [&] { served.push_back("slow"); });
    now += 100ms;
    auto promptWaits = room.request(prompt, 50 * KiB, [&] { served.push_back("prompt"); });
    room.exchange(hog[0], 110 * KiB, 60 * KiB);
    EXPECT_EQ(served, std::vector<std::string>{"prompt"});
    room.exchange(hog[1], 110 * KiB, 60 * KiB);
    EXPECT_EQ(served, (std::vector<std::string>{"prompt", "slow"}));
    EXPECT_TRUE(room.claim(slowWaits));
    EXPECT_TRUE(room.claim(promptWaits));
}

// Of users holding none of the pool, those remembered for what they wanted but waiting for none
// come after one that waits: room they may ask for again is not kept free of a request that
// waits now. Ranked by how they read, users who polled once and idled kept the application's
// small poll waiting for its whole time beside an empty pool.
TEST(VantorelReplyRoom, KeepsNoRoomFreeForUsersWaitingForNoneOfItFromOneThatWaits) {
    using namespace std::chrono_literals;
    auto now = frozen();
    // A share is at least 60 KiB: five users remembered at that owe the whole pool.
    Room room(flooredBounds(), [&now] { return now; });
    std::vector<std::shared_ptr<Room::Account>> idle;
    for (uid_t user = 2000; user < 2005; ++user) {
        idle.push_back(room.open(user, {}));
        readAtOnce(room, idle.back(), 100 * KiB, now);
    }
    ASSERT_EQ(room.heldInTotal(), 0U);
    // A user that has held none of the pool yet asks for a little of it.
    auto asking = room.open(3000, {});
    bool served = false;
    auto waits = room.request(asking, 50 * KiB, [&served] { served = true; });
    EXPECT_TRUE(served) << "the idle users' remembered demand holds it back";
    EXPECT_EQ(room.claim(waits), 50 * KiB);
    // Once one of them asks again, it waits in turn as before.
    now += 100ms;
    bool idleServed = false;
    auto idleWaits = room.request(idle[0], 100 * KiB, [&idleServed] { idleServed = true; });
    EXPECT_TRUE(idleServed);
    EXPECT_EQ(room.claim(idleWaits), 100 * KiB);
}

// The last poll's room of the pool is kept for a client as the application is: one that reads
// each reply at once and asks from one connection at a time. It goes only in turn, once the
// request has waited for others its client sent with it. Before, readers that had read at once
// took it when they came and kept it for seconds.
TEST(VantorelReplyRoom, KeepsTheLastPollForAClientThatReadsAtOnceFromOneConnection) {
    using namespace std::chrono_literals;
    auto now = frozen();
    Room room(flooredBounds(), [&now] { return now; });
    // Both have read a reply at once.
    auto observer = room.open(1000, {});
    std::vector<std::shared_ptr<Room::Account>> reader;
    for (int index = 0; index < 3; ++index) {
        reader.push_back(room.open(2000, {}));
    }
    for (const auto& account : {observer, reader[0]}) {
        readAtOnce(room, account, 50 * KiB, now);
    }
    now += 3s;
    // Replies made in room reserved before leave 70 KiB of the pool free.
    const auto hog = holders(room, {100 * KiB, 100 * KiB, 60 * KiB});
    EXPECT_FALSE(room.take(reader[0], 50 * KiB)) << "the last 60 KiB go only in turn";
    EXPECT_TRUE(room.take(reader[0], 20 * KiB));
    room.exchange(reader[0], 20 * KiB, 0);

    // The reader asks from two connections at once; the observer from one.
    auto fromFirst = room.request(reader[1], 50 * KiB, {});
    auto fromSecond = room.request(reader[2], 50 * KiB, {});
    now += 10ms;
    auto polled = room.request(observer, 50 * KiB, {});
    room.settle();
    EXPECT_FALSE(room.isDone(polled)) << "it may still send more with it";
    now += Room::othersArrive;
    room.settle();
    EXPECT_FALSE(room.isDone(fromFirst));
    EXPECT_FALSE(room.isDone(fromSecond));
    ASSERT_TRUE(room.isDone(polled));
    EXPECT_EQ(room.claim(polled), 50 * KiB);
    room.exchange(observer, 50 * KiB, 0);
    room.claim(fromSecond);
    room.settle();
    EXPECT_TRUE(room.isDone(fromFirst)) << "its user's only request has waited long enough";
    room.claim(fromFirst);
}

// Users before the application's poll who may not take the kept poll are owed only the room
// above it. Counting all they were owed, two readers owed 1.3 MB beside 1.4 MB free kept the
// application's poll of 1 MB waiting its whole time, though neither reader could take that room.
TEST(VantorelReplyRoom, GivesTheKeptPollPastWhatOthersWhoMayNotTakeItAreOwed) {
    using namespace std::chrono_literals;
    auto now = frozen();
    Room room(flooredBounds(), [&now] { return now; });
    auto observer = room.open(1000, {});
    readAtOnce(room, observer, 50 * KiB, now);
    now += 3s;
    // Replies made in room reserved before leave 80 KiB of the pool free: 20 above the kept 60.
    const auto hog = holders(room, {80 * KiB, 80 * KiB, 90 * KiB});
    // A user that never read asks for 50 KiB of the pool: owed it, ranked first, and kept out
    // of the last 60 KiB.
    auto newcomer = room.open(2000, {});
    auto asked = room.request(newcomer, 60 * KiB, {});
    auto polled = room.request(observer, 65 * KiB, {});
    now += Room::othersArrive;
    room.settle();
    EXPECT_FALSE(room.isDone(asked));
    ASSERT_TRUE(room.isDone(polled)) << "the newcomer can take no more than the 20 KiB above it";
    EXPECT_EQ(room.claim(polled), 65 * KiB);
    room.claim(asked);
}

// The kept poll is the size of one of the application's polls: a request that takes more of
// the pool is not the application's, however its client reads. A reader within a second was
// granted 7 MB past its share, took the kept poll with it and held the pool full until it read;
// the application's poll beside it waited past its 250 ms.
TEST(VantorelReplyRoom, KeepsTheLastPollFromARequestLargerThanIt) {
    using namespace std::chrono_literals;
    // 10 KiB of each request fit the connection's allowance: 55 KiB and 65 KiB of the pool.
    for (const std::size_t asked : {65 * KiB, 75 * KiB}) {
        auto now = frozen();
        Room room(flooredBounds(), [&now] { return now; });
        auto client = room.open(2000, {});
        readAtOnce(room, client, 50 * KiB, now);
        now += 3s;
        // Replies made in room reserved before leave 80 KiB of the pool free: 20 above the kept 60.
        const auto hog = holders(room, {80 * KiB, 80 * KiB, 90 * KiB});
        auto polled = room.request(client, asked, {});
        now += Room::othersArrive;
        room.settle();
        const bool applicationSized = asked - 10 * KiB <= 60 * KiB;
        EXPECT_EQ(room.isDone(polled), applicationSized) << asked;
        // Above the kept poll it is served as soon as a reader frees room.
        room.exchange(hog[0], 80 * KiB, 0);
        ASSERT_TRUE(room.isDone(polled)) << asked;
        EXPECT_EQ(room.claim(polled), asked);
    }
}

// Only a holding its client read shows that the client reads at once. A just-in-time reader
// whose poll's room came back unused (no event fitted) looked prompt and took the kept poll; so
// did one whose other connection hung up on its unread replies.
TEST(VantorelReplyRoom, CountsOnlyAReadHoldingAsReadingAtOnce) {
    using namespace std::chrono_literals;
    enum class Ended { read, smallerReply, hungUp };
    for (const Ended ended : {Ended::read, Ended::smallerReply, Ended::hungUp}) {
        auto now = frozen();
        Room room(flooredBounds(), [&now] { return now; });
        auto client = room.open(2000, {});
        auto other = room.open(2000, {});
        ASSERT_TRUE(room.take(other, 50 * KiB));
        now += 10ms;
        if (ended == Ended::hungUp) {
            room.close(other);
        } else {
            // Its reply written, or a reply of 1 KiB made in its room.
            room.exchange(other, 50 * KiB, ended == Ended::read ? 0 : KiB);
        }
        now += 3s;
        // Only the kept 60 KiB are free.
        const auto hog = holders(room, {90 * KiB, 90 * KiB, 90 * KiB});
        auto polled = room.request(client, 40 * KiB, {});
        now += Room::othersArrive;
        room.settle();
        EXPECT_EQ(room.isDone(polled), ended == Ended::read) << static_cast<int>(ended);
        room.claim(polled);
    }
}

// A client shows that it reads at once by how long its reply waited for it, not by how long the
// service took to make the reply. With a second's bound, a reader within a second took the kept
// poll and kept the application's poll waiting past its 250 ms; timed from the reservation, a
// reply the service made slowly would make the application look like such a reader.
TEST(VantorelReplyRoom, TimesAReadHoldingFromWhenItsReplyWaitedForTheClient) {
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::milliseconds made;
        std::chrono::milliseconds read;
        bool takesKept;
    };
    for (const Case row :
         {Case{0ms, 100ms, true}, Case{0ms, 500ms, false}, Case{1500ms, 10ms, true}}) {
        auto now = frozen();
        Room room(flooredBounds(), [&now] { return now; });
        auto client = room.open(2000, {});
        auto other = room.open(2000, {});
        ASSERT_TRUE(room.take(other, 50 * KiB));
        now += row.made;
        room.noteOldestUnread(other, now);
        now += row.read;
        room.exchange(other, 50 * KiB, 0);
        room.noteOldestUnread(other, std::nullopt);
        now += 3s;
        // Only the kept 60 KiB are free.
        const auto hog = holders(room, {90 * KiB, 90 * KiB, 90 * KiB});
        auto polled = room.request(client, 40 * KiB, {});
        now += Room::othersArrive;
        room.settle();
        EXPECT_EQ(room.isDone(polled), row.takesKept)
            << row.made.count() << "/" << row.read.count();
        room.claim(polled);
    }
}

// A client that asks again soon after its last reply began waiting, all it was sent read, read
// that reply at once. The application's polls within its own allowance so vouch for its first
// poll that needs the pool: counted as a client never seen reading, that poll waited past its
// 250 ms beside a pool full but for the kept poll. A reply written whole to the socket may still
// wait there unread: a small one passes into it at once.
TEST(VantorelReplyRoom, CountsAClientThatAsksAgainSoonAfterReadingAllAsReadingAtOnce) {
    using namespace std::chrono_literals;
    enum class Reply { read, leftInSocket, leftQueued };
    struct Case {
        Reply reply;
        std::chrono::milliseconds asks;
        bool takesKept;
    };
    for (const Case row :
         {Case{Reply::read, 200ms, true}, Case{Reply::read, 400ms, false},
          Case{Reply::leftInSocket, 200ms, false}, Case{Reply::leftQueued, 200ms, false}}) {
        int sockets[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
        const auto start = frozen();
        auto now = start;
        Room room(flooredBounds(), [&now] { return now; });
        auto client = room.open(2000, {}, sockets[0]);
        // A reply within its allowance, written 5 ms after it was made, or still queued.
        ASSERT_TRUE(room.take(client, 5 * KiB));
        room.noteOldestUnread(client, now);
        if (row.reply != Reply::leftQueued) {
            const char reply[1024] = {};
            ASSERT_EQ(::write(sockets[0], reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
            now += 5ms;
            room.exchange(client, 5 * KiB, 0);
            room.noteOldestUnread(client, std::nullopt);
            if (row.reply == Reply::read) {
                char read[sizeof reply];
                ASSERT_EQ(::read(sockets[1], read, sizeof read), static_cast<ssize_t>(sizeof read));
            }
        }
        // Only the kept 60 KiB are free.
        const auto hog = holders(room, {90 * KiB, 90 * KiB, 90 * KiB});
        now = start + row.asks;
        auto polled = room.request(client, 40 * KiB, {});
        now += Room::othersArrive;
        room.settle();
        EXPECT_EQ(room.isDone(polled), row.takesKept)
            << static_cast<int>(row.reply) << "/" << row.asks.count();
        room.claim(polled);
        room.close(client);
        ::close(sockets[0]);
        ::close(sockets[1]);
    }
}

// A client whose reads vary reads a reply within 200 ms now and then: one such read among slow
// ones does not make it the application. A reader within a second that read one poll in 103 ms,
// counted prompt again once as long as its slow holding had passed, took the kept poll with its
// next one and held it past the application's 250 ms.
TEST(VantorelReplyRoom, CountsAHoldingKeptLongAgainstItsUserForFourTimesAsLong) {
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::milliseconds asks;
        bool takesKept;
    };
    // The slow holding ends at 500 ms and counts until 2.5 s.
    for (const Case row : {Case{1500ms, false}, Case{2600ms, true}}) {
        const auto start = frozen();
        auto now = start;
        Room room(flooredBounds(), [&now] { return now; });
        auto client = room.open(2000, {});
        // Kept 500 ms by its client, then one read at once.
        ASSERT_TRUE(room.take(client, 50 * KiB));
        room.noteOldestUnread(client, now);
        now += 500ms;
        room.exchange(client, 50 * KiB, 0);
        room.noteOldestUnread(client, std::nullopt);
        now += 200ms;
        readAtOnce(room, client, 50 * KiB, now);
        // Only the kept 60 KiB are free.
        const auto hog = holders(room, {90 * KiB, 90 * KiB, 90 * KiB});
        now = start + row.asks;
        auto polled = room.request(client, 40 * KiB, {});
        now += Room::othersArrive;
        room.settle();
        EXPECT_EQ(room.isDone(polled), row.takesKept) << row.asks.count();
        room.claim(polled);
    }
}

// Of users holding none of the pool, the one owed least is served first, also before readers
// that read at once from one connection, and a poll whose oldest event fits its connection's
// allowance is owed what it asks. Before, every such poll counted as held up by its own
// connection and was owed nothing, and the application's poll of 33 KB, asked beside another
// client of its user, waited its whole 2 s behind 120 users' polls of a share.
TEST(VantorelReplyRoom, ServesTheUserOwedLeastFirst) {
    using namespace std::chrono_literals;
    auto now = frozen();
    Room room(flooredBounds(), [&now] { return now; });
    // All have read a reply at once; the observer asks from two connections.
    auto observer = room.open(1000, {});
    auto observerSibling = room.open(1000, {});
    std::vector<std::shared_ptr<Room::Account>> readers;
    for (uid_t user = 2000; user < 2003; ++user) {
        readers.push_back(room.open(user, {}));
    }
    readAtOnce(room, observer, 15 * KiB, now);
    for (const auto& reader : readers) {
        readAtOnce(room, reader, 50 * KiB, now);
    }
    now += 3s;
    // Replies made in room reserved before fill the pool.
    const auto hog = holders(room, {110 * KiB, 110 * KiB, 110 * KiB});

    // Polls whose oldest event is 1 KiB: the readers' of up to a share, the observer's of 20 KiB.
    std::vector<std::shared_ptr<Room::Request>> polls;
    for (const auto& reader : readers) {
        polls.push_back(room.request(reader, 1 * KiB, 90 * KiB, 90 * KiB, {}));
    }
    auto observed = room.request(observer, 1 * KiB, 20 * KiB, 20 * KiB, {});
    auto alsoObserved = room.request(observerSibling, 1 * KiB, 20 * KiB, 20 * KiB, {});
    now += Room::othersArrive;
    room.exchange(hog[0], 110 * KiB, 20 * KiB);
    EXPECT_TRUE(room.isDone(observed)) << "it is owed least";
    EXPECT_EQ(room.claim(observed), 20 * KiB);
    EXPECT_TRUE(room.isDone(polls[0])) << "what is left fits the first reader's share";
    EXPECT_EQ(room.claim(polls[0]), 70 * KiB);
    EXPECT_FALSE(room.isDone(alsoObserved)) << "its user holds some now: the readers come first";
    EXPECT_FALSE(room.isDone(polls[1]));
    room.claim(alsoObserved);
    room.claim(polls[1]);
    room.claim(polls[2]);
}

// Settling looks at the ledger only when a waiting request may fit: a user holding none of the
// pool takes at least a share of it, but a user holding some may be owed none and still take a
// reply within its connection's allowance, however full the pool is.
TEST(VantorelReplyRoom, GrantsAUserAtItsShareWhatFitsItsAllowanceInAFullPool) {
    auto now = frozen();
    Room room(flooredBounds(), [&now] { return now; });
    // Replies made in room reserved before fill the pool: 60 KiB of it the observer's, 120 KiB
    // each two others'.
    std::vector<std::shared_ptr<Room::Account>> holders{room.open(1000, {})};
    room.exchange(holders.back(), 0, 70 * KiB);
    for (const uid_t user : {uid_t{2000}, uid_t{3000}}) {
        for (const std::size_t held : {100 * KiB, 40 * KiB}) {
            holders.push_back(room.open(user, {}));
            room.exchange(holders.back(), 0, held);
        }
    }
    ASSERT_EQ(room.heldInTotal(), 300 * KiB + 5 * 10 * KiB);

    // Among three users and one who comes next its share is 75 KiB: the observer's poll would
    // take 15 KiB more of the pool, and waits.
    auto observed = room.request(room.open(1000, {}), 1 * KiB, 90 * KiB, 90 * KiB, {});
    EXPECT_FALSE(room.isDone(observed));
    // Beside one more user the share is the floor, 60 KiB, which the observer holds: its poll
    // takes only its connection's allowance, and is served though the pool stays full.
    auto other = room.request(room.open(4000, {}), 1 * KiB, 90 * KiB, 90 * KiB, {});
    EXPECT_TRUE(room.isDone(observed));
    EXPECT_EQ(room.claim(observed), 10 * KiB);
    EXPECT_FALSE(room.isDone(other));
    room.claim(other);
}

// A client whose other connection leaves a reply unread in its socket does not read at once,
// whatever it held of the pool: replies small enough pass into the socket, out of sight. A request
// that waits only for the kept poll holds back none of its user's others, which may be all that
// keeps it from being its user's only one.
TEST(VantorelReplyRoom, KeepsTheLastPollFromAClientLeavingAReplyUnreadElsewhere) {
    using namespace std::chrono_literals;
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    auto now = frozen();
    Room room(flooredBounds(), [&now] { return now; });
    auto large = room.open(1000, {});
    auto small = room.open(1000, {}, sockets[0]);
    readAtOnce(room, large, 50 * KiB, now);
    auto hog = room.open(3000, {});
    room.exchange(hog, 0, 100 * KiB);
    room.exchange(room.open(3000, {}), 0, 100 * KiB);
    room.exchange(room.open(3000, {}), 0, 10 * KiB + 30 * KiB);

    // A small reply written and left in the socket.
    ASSERT_TRUE(room.take(small, 1 * KiB));
    const char reply[1024] = {};
    ASSERT_EQ(::write(sockets[0], reply, sizeof reply), static_cast<ssize_t>(sizeof reply));
    room.noteOldestUnread(small, now);
    room.exchange(small, 1 * KiB, 0);
    room.noteOldestUnread(small, std::nullopt);

    auto polled = room.request(large, 50 * KiB, {});
    auto alsoPolled = room.request(small, 20 * KiB, {});
    EXPECT_TRUE(room.isDone(alsoPolled)) << "it fits beside the kept poll";
    EXPECT_EQ(room.claim(alsoPolled), 20 * KiB);
    room.exchange(small, 20 * KiB, 0);
    now += Room::othersArrive;
    room.settle();
    EXPECT_FALSE(room.isDone(polled)) << "a reply waits unread on the other connection";
    char read[sizeof reply];
    ASSERT_EQ(::read(sockets[1], read, sizeof read), static_cast<ssize_t>(sizeof read));
    room.settle();
    EXPECT_TRUE(room.isDone(polled));
    EXPECT_EQ(room.claim(polled), 50 * KiB);
    room.close(small);
    ::close(sockets[0]);
    ::close(sockets[1]);
}

// A request that waited long enough takes what fits now: within its user's share while the user
// holds some of the pool, one item past it while it holds none.
TEST(VantorelReplyRoom, TakesWhatFitsTheShareForARequestThatWaitedLongEnough) {
    Room room(Room::Bounds{100 * KiB, 10 * KiB, 120 * KiB, 300 * KiB}, frozen);
    std::vector<std::shared_ptr<Room::Account>> readers;
    for (const uid_t user : {uid_t{1000}, uid_t{2000}, uid_t{3000}}) {
        readers.push_back(room.open(user, {}));
        ASSERT_TRUE(room.take(readers.back(), 50 * KiB));
    }
    // The others want no more than the 40 KiB of the pool they hold: the first user may hold
    // 110 KiB beside them and one more user, 40 of which it holds.
    auto again = room.open(1000, {});
    EXPECT_EQ(room.takeUpTo(again, 100 * KiB, 100 * KiB), 80 * KiB);
    // A user holding nothing takes a whole item, which the pool has room for.
    auto newcomer = room.open(4000, {});
    EXPECT_EQ(room.takeUpTo(newcomer, 100 * KiB, 100 * KiB), 100 * KiB);
    auto newcomersSibling = room.open(4000, {});
    EXPECT_EQ(room.takeUpTo(newcomersSibling, 100 * KiB, 100 * KiB), 10 * KiB)
        << "its allowance only";
}

// A poll asks for no more than its connection can be granted beside the users there are: with
// many users sharing the pool, a request for the connection's whole bound fitted no share and
// waited until its client gave up, however soon the others read. Users who hold little count
// for what they hold: before, each counted for a whole share.
TEST(VantorelReplyRoom, SaysTheMostAConnectionCanBeGrantedBesideTheUsersThereAre) {
    struct Case {
        const char* name;
        /// Users other than 1000, and what each holds (10 KiB of it outside the pool).
        std::vector<uid_t> others;
        std::size_t each;
        std::size_t most;
    };
    const Case cases[] = {
        {"alone: the connection's bound", {}, 0, 100 * KiB},
        {"beside four users who hold 20 KiB of the pool: half of the rest",
         {2000, 3000, 4000, 5000},
         30 * KiB,
         10 * KiB + (200 - 80) * KiB / 2},
        {"beside eight such users",
         {2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000},
         30 * KiB,
         10 * KiB + (200 - 160) * KiB / 2},
        {"beside four users who hold 1 KiB of the pool: the connection's bound",
         {2000, 3000, 4000, 5000},
         11 * KiB,
         100 * KiB},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Room room(smallBounds(), frozen);
        std::vector<std::shared_ptr<Room::Account>> holders;
        for (const uid_t user : test.others) {
            holders.push_back(room.open(user, {}));
            ASSERT_TRUE(room.take(holders.back(), test.each));
        }
        auto poller = room.open(1000, {});
        const std::size_t most = room.fairPart(poller);
        EXPECT_EQ(most, test.most);
        EXPECT_TRUE(room.take(poller, most)) << "granted at once";
        EXPECT_FALSE(room.take(poller, 1)) << "and nothing more";
    }
}

// Fifty connections of one user, each asking for its user's whole share, waited for each other
// while their events piled up, and asked for more with every wait. Each asks for an equal part
// of the share instead, among its user's connections that hold or wait for room.
TEST(VantorelReplyRoom, PartsAUsersShareAmongItsConnectionsThatHoldOrWaitForRoom) {
    Room room(smallBounds(), frozen);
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
    Room room(smallBounds(), frozen);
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
    Room room(smallBounds(), frozen);
    std::vector<std::string> dropped;
    auto small = room.open(1000, [&] { dropped.push_back("small"); });
    auto large = room.open(2000, [&] { dropped.push_back("large"); });
    auto fresh = room.open(4000, [&] { dropped.push_back("fresh"); });
    room.exchange(small, 0, 40 * KiB);
    room.exchange(large, 0, 100 * KiB);
    room.exchange(fresh, 0, 80 * KiB);
    const auto longAgo = frozen() - std::chrono::seconds(20);
    room.noteOldestUnread(small, longAgo);
    room.noteOldestUnread(large, longAgo);
    room.noteOldestUnread(fresh, frozen());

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
