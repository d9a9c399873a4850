#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace profinet {

/// The bytes connections hold of frames still arriving or waiting for their decode, bounded
/// per user (all connections of one uid) and for all users, and shared between users as the
/// reply room is. A user's fair share is the bound for all divided by the users holding bytes.
/// When the total passes its bound, the users with several frames give way first: the one
/// holding most beyond its share drops the connection of its newest frame, then the next, until
/// the total fits. A user whose bytes are one connection's frame, its one document, goes last:
/// what that document holds beyond its share comes out of the others' shares. Only when such
/// documents alone pass the bound do they give way, whatever their size, the one that has gone
/// longest without progress first. A frame makes progress when it begins, with every `progress`
/// bytes its connection receives, and when it ends; whole frames, waiting for their decode or
/// for their command's reply, wait on the service, not on their client, and go last. A byte now
/// and then is no progress: a document left unfinished is what the bound is for. So a client sending the largest document an application
/// sends (3.4 MB) as fast as its socket allows, while its user holds nothing else, is read whole
/// however many users flood, and whatever documents other users leave unfinished.
///
/// Thread-safe: connections charge it from their own strands.
class VantorelUnfinishedFrames {
public:
    struct Bounds {
        std::size_t perUser;
        std::size_t total;
        /// What a frame receives at least to count as making progress.
        std::size_t progress = 64 * 1024;
    };

    /// What one connection holds.
    class Holding {
    public:
        const uid_t user;

    private:
        friend class VantorelUnfinishedFrames;
        Holding(uid_t user, std::function<void()> giveWay)
            : user(user), giveWay(std::move(giveWay)) {}
        std::function<void()> giveWay;
        std::size_t bytes = 0;
        /// When its frame began to hold bytes, and when it last made progress, in charges; the
        /// newest is the largest.
        uint64_t since = 0;
        uint64_t progressed = 0;
        /// What its connection had received when it last made progress.
        uint64_t receivedAtProgress = 0;
        /// Its frame was read whole and waits for its decode.
        bool whole = false;
        bool givingWay = false;
    };

    enum class Verdict {
        /// The connection reads on.
        kept,
        /// Its user's frames would hold more than the user's bound: this connection stops.
        overUserBound,
        /// The total passed its bound and this connection gives way.
        gaveWay,
    };

    explicit VantorelUnfinishedFrames(Bounds bounds) : bounds(bounds) {}

    /// A connection's holding, forgotten when it goes. `giveWay` runs, with no lock held and on
    /// the thread of the connection whose charge passed the bound, when another connection's
    /// growth makes this one give way. A holding that gives way no longer counts towards the
    /// bounds. The holdings must go before the ledger.
    std::shared_ptr<Holding> open(uid_t user, std::function<void()> giveWay);

    /// Sets what `holding` holds now, all its connection has `received` so far (what it holds
    /// grows in steps of its buffer, not with each read), and `whole` when its frame was read
    /// whole and waits for its decode. Only a growth can pass a bound; a holding that has been
    /// asked to give way is told so again.
    Verdict charge(const std::shared_ptr<Holding>& holding, std::size_t bytes, uint64_t received,
                   bool whole = false);

    /// Bytes counted towards the bounds for `user`, and for all users.
    std::size_t heldBy(uid_t user) const;
    std::size_t held() const;

private:
    struct User {
        /// Bytes of its holdings that do not give way, and how many of them hold any.
        std::size_t bytes = 0;
        std::size_t holding = 0;
        std::set<Holding*> holdings;
    };

    /// The holding that gives way next, while the total is over its bound; none when no user
    /// holds anything that counts.
    Holding* nextToGiveWay();
    /// The holding of `user`'s newest frame that counts.
    static Holding* newestOf(const User& user);
    void count(User& user, Holding& holding, std::size_t bytes);
    void forget(Holding* holding);

    const Bounds bounds;
    mutable std::mutex mutex;
    std::map<uid_t, User> users;
    std::size_t total = 0;
    uint64_t charges = 0;
};

} // namespace profinet
