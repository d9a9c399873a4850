// The cost of settling one reply in the service's reply room while many users wait for room:
// each reply a client reads hands freed room out in turn, under the room's lock, on the strand
// of the connection that read it. Goal: with 250 users waiting no more than twice the cost with
// 15 (compare the rows' times).
//
// The second argument is what the users wait for: 0, a reply of 512 KiB, whose first item asks
// more of the pool than the reader frees; 1, a poll as the service's clients send it, whose
// oldest event fits its connection's own allowance and so asks nothing of the pool, while the
// poll waits for a share. Counted by their first items alone, polls had every settling build the
// whole ledger of users (64 us with 250 users against 3 us with 15): in 250 users'
// one-poll-then-idle attack the ledger took about a third of the service's time.

#include "listener/VantorelListener.hpp"
#include "listener/VantorelReplyRoom.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace profinet {
namespace {

void settlingAReplyWhileUsersWait(benchmark::State& state) {
    const VantorelListener::Options service;
    const VantorelReplyRoom::Bounds bounds{
        service.maximumUnsentBytes, service.replyAllowancePerConnection,
        service.maximumUnsentBytesPerUser, service.maximumUnsentBytesInTotal,
        VantorelReplyRoom::applicationPoll};
    VantorelReplyRoom room(bounds);
    // One user's replies, made in room reserved before, fill the pool.
    std::vector<std::shared_ptr<VantorelReplyRoom::Account>> holders;
    std::size_t pooled = 0;
    while (pooled < bounds.total) {
        holders.push_back(room.open(1000, {}));
        const std::size_t reply =
            std::min(bounds.perConnection - bounds.ownAllowance, bounds.total - pooled);
        room.exchange(holders.back(), 0, bounds.ownAllowance + reply);
        pooled += reply;
    }
    // Each other user waits for one reply or one poll on one connection.
    const auto users = static_cast<uid_t>(state.range(0));
    std::vector<std::shared_ptr<VantorelReplyRoom::Request>> waiting;
    const bool polls = state.range(1) != 0;
    for (uid_t user = 0; user < users; ++user) {
        auto account = room.open(2000 + user, {});
        waiting.push_back(polls ? room.request(account, 1024, VantorelReplyRoom::applicationPoll,
                                               VantorelReplyRoom::applicationPoll, {})
                                : room.request(account, 512 * 1024, {}));
    }
    // A holder's client reads a small reply, which frees too little for anyone, and its next
    // reply is made in room reserved before.
    auto& reader = holders.front();
    const std::size_t held = room.heldInTotal();
    for (auto _ : state) {
        room.exchange(reader, bounds.perConnection, bounds.perConnection - 1024);
        room.exchange(reader, bounds.perConnection - 1024, bounds.perConnection);
    }
    if (room.heldInTotal() != held || room.isDone(waiting.front())) {
        state.SkipWithError("the room changed while settling");
    }
    state.counters["users waiting"] = static_cast<double>(users);
}

BENCHMARK(settlingAReplyWhileUsersWait)->ArgsProduct({{15, 50, 100, 250}, {0, 1}});

} // namespace
} // namespace profinet
