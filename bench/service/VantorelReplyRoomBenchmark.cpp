// The cost of settling one reply in the service's reply room while many users wait for room:
// each reply a client reads hands freed room out in turn, under the room's lock, on the strand
// of the connection that read it. Goal: with 250 users waiting no more than twice the cost with
// 15 (compare the rows' times).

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
        service.maximumUnsentBytesPerUser, service.maximumUnsentBytesInTotal};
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
    // Each other user waits for one poll on one connection.
    const auto users = static_cast<uid_t>(state.range(0));
    std::vector<std::shared_ptr<VantorelReplyRoom::Request>> waiting;
    for (uid_t user = 0; user < users; ++user) {
        waiting.push_back(room.request(room.open(2000 + user, {}), 512 * 1024, {}));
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

BENCHMARK(settlingAReplyWhileUsersWait)->Arg(15)->Arg(50)->Arg(100)->Arg(250);

} // namespace
} // namespace profinet
