#include "AdmissionModel.hpp"
#include "listener/VantorelWaits.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace profinet {
namespace {

using Clock = VantorelWaits::Clock;
using Pause = VantorelWaits::Pause;
using Kind = VantorelWaits::Step::Kind;
using std::chrono::milliseconds;

constexpr std::size_t mebibyte = 1024 * 1024;

// The waits over the real ledgers, with the listener's bounds and counters the test sets.
struct Waits {
    std::map<uid_t, std::atomic<std::int64_t>> held;
    VantorelAdmission admission{admissionModel::serviceBounds(), [this] {
                                    std::int64_t sum = 0;
                                    for (const auto& [user, bytes] : held) {
                                        sum += bytes.load();
                                    }
                                    return static_cast<std::size_t>(sum);
                                }};
    VantorelUnfinishedFrames frames{
        {.perUser = 16 * mebibyte, .total = 32 * mebibyte, .keptForOne = 3'500'000},
        [this] { return now; }};
    VantorelWaits waits{{.maximumCommandsInFlight = 16,
                         .unsentBytesBeforePause = 256 * 1024,
                         .commandReservation = 1024,
                         .deviceCommandPlaceWait = milliseconds(500),
                         .unsentTimeout = milliseconds(30000)},
                        admission,
                        frames};
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);

    VantorelWaits::Reading reading(uid_t user) {
        admission.joined(user, held[user]);
        return {.user = user, .replyCapacity = 16 * mebibyte};
    }

    std::shared_ptr<VantorelUnfinishedFrames::Holding> holding(uid_t user) {
        return frames.open(user, [] {});
    }
};

TEST(VantorelWaits, SaysWhyTheNextCommandWaitsAndUntilWhen) {
    struct Case {
        const char* name;
        std::size_t inFlight;
        std::size_t unsentBytes;
        std::size_t reservedBytes;
        std::optional<Pause> reason;
    };
    const Case cases[] = {
        {"nothing held", 0, 0, 0, std::nullopt},
        {"as many commands as a connection runs", 16, 0, 0, Pause::commandsInFlight},
        {"its client leaves replies unread", 0, 256 * 1024, 0, Pause::unreadReplies},
        {"its replies leave no room for the next", 1, 0, 16 * mebibyte, Pause::replyRoom},
    };
    for (const auto& test : cases) {
        Waits waits;
        auto reading = waits.reading(1);
        reading.inFlight = test.inFlight;
        reading.unsentBytes = test.unsentBytes;
        reading.reservedBytes = test.reservedBytes;
        const auto step = waits.waits.beforeNextCommand(reading, waits.now);
        EXPECT_EQ(step.goes(), !test.reason) << test.name;
        if (test.reason) {
            EXPECT_EQ(step.reason, *test.reason) << test.name;
            EXPECT_EQ(step.until, Clock::time_point::max()) << test.name << ": woken, not timed";
        }
    }
}

TEST(VantorelWaits, ReadsTheNextCommandPastItsUsersShareOnceADeviceCommandWouldHaveWaited) {
    // A user whose work holds its share waits for it, woken when that work frees some; but no
    // longer than a device command waits for a place: its next command is read then, and a Get
    // answered at once rather than left unread past its client's patience.
    Waits waits;
    auto reading = waits.reading(1);
    waits.admission.started(1);
    waits.held[1] = 12 * mebibyte;
    waits.admission.look(waits.now);
    auto step = waits.waits.beforeNextCommand(reading, waits.now);
    ASSERT_EQ(step.kind, Kind::wait);
    EXPECT_EQ(step.reason, Pause::memoryShare);
    EXPECT_TRUE(step.wakeOnMemory);
    EXPECT_EQ(step.until, waits.now + milliseconds(500));
    step = waits.waits.beforeNextCommand(reading, waits.now + milliseconds(499));
    EXPECT_EQ(step.kind, Kind::wait);
    step = waits.waits.beforeNextCommand(reading, waits.now + milliseconds(500));
    EXPECT_TRUE(step.goes());
    EXPECT_TRUE(reading.pastShareSince) << "read past the share: a device command is answered "
                                           "busy unless a place is free to it at once";
}

TEST(VantorelWaits, DropsAConnectionOnlyOnceItsOwnUnreadRepliesFillItsBoundForTheirTime) {
    Waits waits;
    auto reading = waits.reading(1);
    reading.unsentBytes = reading.replyCapacity;
    auto step = waits.waits.beforeNextCommand(reading, waits.now);
    ASSERT_EQ(step.kind, Kind::wait);
    EXPECT_EQ(step.until, waits.now + milliseconds(30000));
    step = waits.waits.beforeNextCommand(reading, waits.now + milliseconds(29999));
    EXPECT_EQ(step.kind, Kind::wait);
    // Its client reads a little: the time starts again once it is full again.
    reading.unsentBytes = 300 * 1024;
    EXPECT_EQ(waits.waits.beforeNextCommand(reading, waits.now + milliseconds(29999)).kind,
              Kind::wait);
    reading.unsentBytes = reading.replyCapacity;
    step = waits.waits.beforeNextCommand(reading, waits.now + milliseconds(30000));
    EXPECT_EQ(step.kind, Kind::wait);
    step = waits.waits.beforeNextCommand(reading, waits.now + milliseconds(60000));
    EXPECT_EQ(step.kind, Kind::dropForUnreadReplies);
}

TEST(VantorelWaits, LetsAUserDecodeOneLargeDocumentAtATimeAndWakesTheNext) {
    Waits waits;
    auto first = waits.reading(1);
    auto second = waits.reading(1);
    // Within its user's share both are admitted; the decodes take them one at a time.
    waits.admission.look(waits.now);
    int woken = 0;
    const auto wake = [&woken] { ++woken; };
    VantorelAdmission::LargeItem firstItem;
    VantorelAdmission::LargeItem secondItem;
    const auto firstTicket = waits.admission.awaitLarge(1, 100'000, true, waits.now);
    const auto secondTicket = waits.admission.awaitLarge(1, 100'000, true, waits.now);
    const auto firstFrame = waits.holding(1);
    const auto secondFrame = waits.holding(1);
    EXPECT_TRUE(waits.waits
                    .forLargeDocument(first, firstTicket, firstItem, firstFrame, true, wake, false,
                                      waits.now, waits.now)
                    .goes());
    const auto step = waits.waits.forLargeDocument(second, secondTicket, secondItem, secondFrame,
                                                   true, wake, false, waits.now, waits.now);
    ASSERT_EQ(step.kind, Kind::wait);
    EXPECT_EQ(step.reason, Pause::decode);
    EXPECT_FALSE(secondItem) << "taken back to wait in its rank";
    EXPECT_EQ(waits.waits.decodesOf(1), 1U);
    waits.waits.endDecode(1);
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(waits.waits
                    .forLargeDocument(second, secondTicket, secondItem, secondFrame, true, wake,
                                      false, waits.now, waits.now)
                    .goes());
    EXPECT_TRUE(secondItem);
}

TEST(VantorelWaits, AnswersBusyADocumentThatWouldWaitForRoomInTheKeptFrameRoom) {
    // The frames' room kept for one frame is left by a document after its decode. Read whole in
    // it, a 3 MB target search that finds no room past the shares (another user's search runs,
    // and it would go alone) is answered busy rather than keep a start's frame out as long as
    // that search runs. A command answered at once waits in rank: it leaves in a moment.
    struct Case {
        const char* name;
        std::size_t othersHold;
        bool answeredAtOnce;
        /// The search that runs is the document's own user's.
        bool ownSearch;
        std::optional<Pause> reason;
    };
    const Case cases[] = {
        {"read in the kept room", 29'000'000, false, false, std::nullopt},
        {"read in the kept room, answered at once", 29'000'000, true, false, Pause::memoryShare},
        {"read in the kept room, answered at once, its own search running", 29'000'000, true, true,
         std::nullopt},
        {"read below the kept room", 26'000'000, false, false, Pause::memoryShare},
    };
    for (const auto& test : cases) {
        Waits waits;
        auto running = waits.reading(test.ownSearch ? 1 : 2);
        auto reading = waits.reading(1);
        waits.admission.look(waits.now);
        const auto others = waits.holding(3);
        waits.frames.charge(others, test.othersHold, test.othersHold, true);
        VantorelAdmission::LargeItem search;
        const auto searchTicket =
            waits.admission.awaitLarge(running.user, 2'000'000, false, waits.now);
        ASSERT_TRUE(waits.waits
                        .forLargeDocument(
                            running, searchTicket, search, waits.holding(running.user), false,
                            [] {}, false, waits.now, waits.now)
                        .goes())
            << test.name;
        const auto frame = waits.holding(1);
        waits.frames.charge(frame, 3'000'000, 3'000'000);
        waits.frames.charge(frame, 3'000'000, 3'000'000, true);
        VantorelAdmission::LargeItem item;
        const auto ticket =
            waits.admission.awaitLarge(1, 3'000'000, test.answeredAtOnce, waits.now);
        const auto step = waits.waits.forLargeDocument(
            reading, ticket, item, frame, test.answeredAtOnce, [] {}, false, waits.now, waits.now);
        EXPECT_FALSE(item) << test.name;
        if (test.reason) {
            EXPECT_EQ(step.kind, Kind::wait) << test.name;
            EXPECT_EQ(step.reason, *test.reason) << test.name;
        } else {
            EXPECT_EQ(step.kind, Kind::answerBusy) << test.name;
        }
    }
}

} // namespace
} // namespace profinet
