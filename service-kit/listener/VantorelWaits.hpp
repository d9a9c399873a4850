#pragma once

#include "listener/VantorelAdmission.hpp"
#include "listener/VantorelUnfinishedFrames.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// Why a connection's reading waits, and what ends each wait. The read loop asks it before
/// each of its steps and does what it answers: go on, wait (for a reason, until a deadline or a
/// wake it names), or drop the connection. It answers from the ledgers (the memory for clients'
/// work, the bytes of unfinished frames) and from what the connection holds of its reply room,
/// with the clock as an input (`now`: the time its deadlines count in); it does no I/O. So this
/// is where to look for why a connection waits:
///
/// - Before its next command:
///   - `memoryShare`: its user's work holds its share. Ends when that work frees some (a reply
///     read, a command or decode ended, a user left), or `deviceCommandPlaceWait` after it
///     began: the command is then read all the same, and a device command answered busy unless
///     a place is free to it at once.
///   - `commandsInFlight`: as many of its commands run as a connection may run. Ends when one
///     of them ends.
///   - `unreadReplies`: `unsentBytesBeforePause` of its replies wait unread. Ends when its
///     client reads them.
///   - `replyRoom`: its replies leave no room for the next command's. Ends when a reply is read
///     or a command ends.
/// - A command read past its user's share, other than a device command: `memoryShare` until its
///   user's work frees some.
/// - A large document:
///   - `memoryShare`: no room past the shares for it in its rank. Ends when a large item ends,
///     or at a look every `memoryRecheck` at all users' work, whose frees wake nobody. A
///     document read whole in the frames' room kept for one frame does not wait so while it
///     keeps some of that room, unless its command is answered at once and its user runs no
///     large command that is not: it is answered busy instead, and the next frame that room is
///     for is read.
///   - `decode`: its user's other document decodes. Ends when that decode ends.
///   - `decode`, admitted: the decoding threads go to another user's document first
///     (`VantorelUnfinishedFrames::decodeGranted`). Ends when a decode ends.
/// - A frame grown past its allowance: `frameRoom` while the unfinished frames' bound for all is
///   reached. Ends when room is handed to it (`VantorelUnfinishedFrames`).
///
/// Every wait above also ends in a drop when the connection's own unread replies fill its bound
/// for `unsentTimeout`: what it waits for then is its client's reading. Its client hanging up
/// ends every wait too (the listener closes the connection). The listener's other waits are
/// turns: a place on the service's thread or a device command's place (`VantorelPlaces`) and
/// reply room (`VantorelReplyRoom`), each given in its own order.
///
/// Thread-safe: connections ask from their own strands; what one connection holds (`Reading`) is
/// touched only from its strand.
class VantorelWaits {
public:
    using Clock = std::chrono::steady_clock;
    using Pause = VantorelUnfinishedFrames::Pause;

    struct Bounds {
        /// Commands of one connection run at once.
        std::size_t maximumCommandsInFlight = 16;
        /// Reply bytes left unread at which a connection's next command waits.
        std::size_t unsentBytesBeforePause = 256 * 1024;
        /// The room a command reserves for its reply.
        std::size_t commandReservation = 1024;
        /// How long a connection's next command waits for its user's share before it is read
        /// all the same.
        std::chrono::milliseconds deviceCommandPlaceWait{500};
        /// How long a connection may stay at its own bound of unread replies.
        std::chrono::milliseconds unsentTimeout{30000};
        /// How often a document waiting for room past the shares looks again at all users'
        /// work, whose frees wake nobody.
        std::chrono::milliseconds memoryRecheck{250};
        /// Large documents of one user decoded at once.
        std::size_t maximumDecodesPerUser = 1;
    };

    /// What one connection's reading holds, kept by the read loop on the connection's strand.
    struct Reading {
        uid_t user = 0;
        /// The connection's own bound for reply bytes, reserved or unread.
        std::size_t replyCapacity = 0;
        std::size_t inFlight = 0;
        /// Reply bytes queued and not yet read by the client.
        std::size_t unsentBytes = 0;
        /// Reply room reserved for the commands that run.
        std::size_t reservedBytes = 0;
        /// It takes up a command it read, until the command runs or is answered.
        bool takingUp = false;
        /// Since when its user's memory has kept it from reading its next command.
        std::optional<Clock::time_point> pastShareSince;
        /// Since when its unread replies fill its own bound.
        std::optional<Clock::time_point> fullSince;
    };

    /// What the read loop does next.
    struct Step {
        enum class Kind {
            go,
            wait,
            /// The client left its replies unread at its bound for `unsentTimeout`.
            dropForUnreadReplies,
            /// Its document would wait for room past the shares in the frames' room kept for one
            /// frame: it is answered busy, not run.
            answerBusy,
        };
        Kind kind = Kind::go;
        Pause reason = Pause::turn;
        /// A wait asks again at this time, if nothing woke it before.
        Clock::time_point until = Clock::time_point::max();
        /// A wait ends early when its user's work frees memory, or a large item ends.
        bool wakeOnMemory = false;
        bool wakeOnLargeRoom = false;

        bool goes() const { return kind == Kind::go; }
    };

    VantorelWaits(Bounds bounds, VantorelAdmission& admission, VantorelUnfinishedFrames& frames);

    /// Before the connection reads its next command.
    Step beforeNextCommand(Reading& reading, Clock::time_point now) const;
    /// A command read past its user's share, other than a device command, waits for the share.
    Step forShare(Reading& reading, Clock::time_point now) const;
    /// A large document, its frame's bytes in `holding`, waits for admission past the shares
    /// (as `ticket`) and for its user's decode; on `go`, `item` holds it admitted and the
    /// decode is the connection's until `endDecode`. `wake` runs when its user's other decode
    /// ends. Nothing starts once `stopped`. `admissionTime` is the time by the clock the
    /// admission ranks and counts by.
    Step forLargeDocument(Reading& reading, uint64_t ticket, VantorelAdmission::LargeItem& item,
                          const std::shared_ptr<VantorelUnfinishedFrames::Holding>& holding,
                          bool answeredAtOnce, const std::function<void()>& wake, bool stopped,
                          Clock::time_point now, Clock::time_point admissionTime);
    /// A large document admitted waits for a decoding thread.
    Step forDecodingThread(Reading& reading,
                           const std::shared_ptr<VantorelUnfinishedFrames::Holding>& holding,
                           std::size_t bytes, bool stopped, Clock::time_point now) const;
    /// A frame grown past the allowance waits for frame room.
    Step forFrameRoom(Reading& reading,
                      const std::shared_ptr<VantorelUnfinishedFrames::Holding>& holding,
                      Clock::time_point now) const;

    /// True while the connection's user may start more work.
    bool withinShare(const Reading& reading) const;

    /// A decode of `user`'s ended: the connections waiting for it are woken.
    void endDecode(uid_t user);
    /// Decodes of `user` under way.
    std::size_t decodesOf(uid_t user) const;

private:
    /// What every wait shares: the connection's own unread replies, and what ends a wait for
    /// memory; `reason` is the step's own.
    Step waitFor(Reading& reading, std::optional<Pause> reason, Clock::time_point now) const;
    bool full(const Reading& reading) const;

    struct Decodes {
        std::size_t running = 0;
        std::vector<std::function<void()>> waiting;
    };

    Bounds bounds;
    VantorelAdmission& admission;
    VantorelUnfinishedFrames& frames;
    mutable std::mutex mutex;
    std::map<uid_t, Decodes> decodes;
};

} // namespace profinet
