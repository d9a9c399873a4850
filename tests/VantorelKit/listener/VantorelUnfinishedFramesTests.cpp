#include "listener/VantorelUnfinishedFrames.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace profinet {
namespace {

using Frames = VantorelUnfinishedFrames;
using Verdict = Frames::Verdict;

// Connections named by their user and their number within the user ("7#2"), opened on their
// first charge; records which ones were asked to give way and which were woken, in order. A
// connection has received what its charges grew by, unless a charge says otherwise. The clock
// moves only when a step says so.
struct Ledger {
    explicit Ledger(Frames::Bounds bounds) : frames(bounds, [this] { return clock; }) {}

    struct Connection {
        std::shared_ptr<Frames::Holding> holding;
        std::size_t bytes = 0;
        uint64_t received = 0;
        /// What its client sent that waits unread in its socket.
        std::size_t unread = 0;
    };
    Frames::Clock::time_point clock{};
    // Before the holdings, whose going may still record.
    std::vector<std::string> askedToGiveWay;
    std::vector<std::string> woken;
    Frames frames;
    std::map<std::string, Connection> connections;

    static std::string nameOf(uid_t user, int number) {
        return std::to_string(user) + "#" + std::to_string(number);
    }
    Connection& connection(uid_t user, int number) {
        const auto name = nameOf(user, number);
        auto& connection = connections[name];
        if (!connection.holding) {
            connection.holding = frames.open(
                user, [this, name] { askedToGiveWay.push_back(name); },
                [this, name] { woken.push_back(name); },
                [this, name] { return connections[name].unread; });
        }
        return connection;
    }
    Verdict charge(uid_t user, int number, std::size_t bytes, bool whole = false,
                   std::optional<uint64_t> received = std::nullopt) {
        auto& connection = this->connection(user, number);
        connection.received = received.value_or(
            connection.received + std::max(bytes, connection.bytes) - connection.bytes);
        connection.bytes = bytes;
        return frames.charge(connection.holding, bytes, connection.received, whole);
    }
    bool isPaused(uid_t user, int number) {
        return frames.isPaused(connection(user, number).holding);
    }
    void close(uid_t user, int number) { connections.erase(nameOf(user, number)); }
};

TEST(VantorelUnfinishedFrames, PausesPastTheBoundAndDropsOnlyWhatMakesNoProgress) {
    struct Step {
        uid_t user;
        int number;
        std::size_t bytes;
        Verdict verdict = Verdict::kept;
        /// The frame was read whole and waits for its decode.
        bool whole = false;
        /// All the connection has received, when it is not what its charges grew by.
        std::optional<uint64_t> received = std::nullopt;
        /// The clock moves on by this much before the charge.
        std::chrono::milliseconds later{0};
        /// The connection goes instead of charging.
        bool closes = false;
        /// The connection says why the service holds its reading, or that it reads again,
        /// instead of charging.
        bool holdsReading = false;
        std::optional<Frames::Pause> heldFor = std::nullopt;
        /// What its client sent that waits unread in its socket from this step on.
        std::optional<std::size_t> unread = std::nullopt;
    };
    using std::chrono::milliseconds;
    const auto closing = [](uid_t user, int number) {
        return Step{user, number, 0, Verdict::kept, false, std::nullopt, milliseconds(0), true};
    };
    const auto holdingReading = [](uid_t user, int number, std::optional<Frames::Pause> reason) {
        Step step{user, number, 0};
        step.holdsReading = true;
        step.heldFor = reason;
        return step;
    };
    const auto after = [](milliseconds later, Step step) {
        step.later = later;
        return step;
    };
    const auto unreadBy = [](std::size_t unread, Step step) {
        step.unread = unread;
        return step;
    };
    struct Case {
        const char* name;
        Frames::Bounds bounds;
        std::vector<Step> steps;
        std::vector<std::string> askedToGiveWay;
        std::vector<std::string> woken;
        /// Whose reading waits once the steps are made.
        std::vector<std::string> paused;
        /// What counts towards the bound for all once the steps are made.
        std::size_t held;
    };
    const Case cases[] = {
        {"within the bound nobody waits",
         {100, 100},
         {{7, 1, 40}, {7, 2, 30}, {8, 1, 30}},
         {},
         {},
         {},
         100},
        {"past the bound the frame that grew waits, and nobody is dropped",
         {100, 100},
         {{7, 1, 30}, {7, 2, 30}, {8, 1, 20}, {8, 2, 25, Verdict::paused}},
         {},
         {},
         {"8#2"},
         105},
        {"a whole document counts like an arriving one",
         {100, 100},
         {{7, 1, 60, Verdict::kept, true}, {8, 1, 45, Verdict::paused}},
         {},
         {},
         {"8#1"},
         105},
        {"room that frees goes to the waiting frame of the user holding least beside it",
         {200, 100},
         {{7, 1, 40, Verdict::kept, true},
          {7, 2, 30},
          {7, 3, 30},
          {7, 3, 35, Verdict::paused},
          {8, 1, 10, Verdict::paused},
          closing(7, 1)},
         {},
         {"8#1"},
         {"7#3"},
         75},
        {"then, among equals, to the frame begun first",
         {100, 100},
         {{7, 1, 50, Verdict::kept, true},
          {8, 1, 30},
          {9, 1, 30, Verdict::paused},
          {8, 1, 40, Verdict::paused},
          closing(7, 1)},
         {},
         {"8#1"},
         {"9#1"},
         70},
        {"a frame that ranks after one being handed room waits behind it",
         {100, 100},
         {{7, 1, 50, Verdict::kept, true},
          {8, 1, 60, Verdict::paused},
          closing(7, 1),
          {9, 1, 10, Verdict::paused},
          {8, 1, 90},
          {8, 1, 90, Verdict::kept, true}},
         {},
         {"8#1"},
         {"9#1"},
         100},
        {"room handed to a frame that brings no step soon after goes on to the next",
         {200, 100, 5, milliseconds(1000)},
         {{7, 1, 60, Verdict::kept, true},
          {8, 1, 50, Verdict::paused},
          {9, 1, 10, Verdict::paused},
          closing(7, 1),
          after(milliseconds(249), {9, 1, 10, Verdict::kept, false, 11}),
          after(milliseconds(1), {9, 1, 10, Verdict::kept, false, 12})},
         {},
         {"8#1", "9#1"},
         {},
         60},
        {"room handed to a frame that has read all its client sent goes on at once, and the frame "
         "keeps its turn",
         {200, 100, 5, milliseconds(1000)},
         {{7, 1, 60, Verdict::kept, true},
          {8, 1, 50, Verdict::paused},
          {9, 1, 10, Verdict::paused},
          closing(7, 1),
          {8, 1, 60},
          {8, 1, 65}},
         {},
         {"8#1", "9#1"},
         {},
         75},
        {"while what its client sent waits in its socket, the frame keeps the room handed to it",
         {200, 100, 5, milliseconds(1000)},
         {{7, 1, 60, Verdict::kept, true},
          {8, 1, 50, Verdict::paused},
          {9, 1, 10, Verdict::paused},
          closing(7, 1),
          unreadBy(10, {8, 1, 60})},
         {},
         {"8#1"},
         {"9#1"},
         70},
        {"when every holder waits, none whole, the first in turn reads its frame to the end",
         {100, 100},
         {{7, 1, 50},
          {8, 1, 40},
          {9, 1, 20, Verdict::paused},
          {7, 1, 60, Verdict::paused},
          {8, 1, 45, Verdict::paused},
          {7, 1, 70},
          {7, 1, 70, Verdict::kept, true}},
         {},
         {"7#1"},
         {"8#1", "9#1"},
         135},
        {"a frame without progress while another waits gives way once it went too long",
         {100, 100, 5, milliseconds(1000)},
         {{7, 1, 60},
          after(milliseconds(600), {8, 1, 50, Verdict::paused}),
          after(milliseconds(399), {7, 1, 60, Verdict::kept, false, 63}),
          after(milliseconds(1), {7, 1, 60, Verdict::gaveWay, false, 64})},
         {},
         {"8#1"},
         {},
         50},
        {"a trickle that adds up to a step is progress",
         {100, 100, 5, milliseconds(1000)},
         {{7, 1, 60},
          after(milliseconds(600), {8, 1, 50, Verdict::paused}),
          after(milliseconds(600), {7, 1, 60, Verdict::kept, false, 65}),
          after(milliseconds(600), {7, 1, 60, Verdict::kept, false, 66})},
         {},
         {},
         {"8#1"},
         110},
        {"a step its client sent that waits unread in its socket keeps a frame, and counts once "
         "read",
         {100, 100, 5, milliseconds(1000)},
         {{7, 1, 60},
          after(milliseconds(600), {8, 1, 50, Verdict::paused}),
          after(milliseconds(400), unreadBy(5, {7, 1, 60, Verdict::kept, false, 60})),
          after(milliseconds(300), unreadBy(3, {7, 1, 60, Verdict::kept, false, 62})),
          after(milliseconds(999), unreadBy(0, {7, 1, 60, Verdict::kept, false, 65})),
          after(milliseconds(1000), {7, 1, 60, Verdict::gaveWay, false, 65})},
         {},
         {"8#1"},
         {},
         50},
        {"bytes waiting unread short of a step do not keep a trickle",
         {100, 100, 5, milliseconds(1000)},
         {{7, 1, 60},
          after(milliseconds(600), {8, 1, 50, Verdict::paused}),
          after(milliseconds(400), unreadBy(1, {7, 1, 60, Verdict::gaveWay, false, 63}))},
         {},
         {"8#1"},
         {},
         50},
        {"a frame that waits for room or is whole makes no progress and still stays",
         {100, 100, 5, milliseconds(1000)},
         {{7, 1, 60, Verdict::kept, true},
          {8, 1, 30},
          {8, 1, 45, Verdict::paused},
          after(milliseconds(5000), {9, 1, 10, Verdict::paused})},
         {},
         {},
         {"8#1", "9#1"},
         115},
        {"a frame whose reading the service holds for its connection's own commands, replies or "
         "memory, or for a decode, stays; once it reads again, its time counts",
         {100, 100, 5, milliseconds(1000)},
         {{7, 1, 60},
          holdingReading(7, 1, Frames::Pause::commandsInFlight),
          after(milliseconds(600), {8, 1, 50, Verdict::paused}),
          after(milliseconds(5000), {9, 1, 10, Verdict::paused}),
          holdingReading(7, 1, Frames::Pause::memoryShare),
          after(milliseconds(5000), {9, 1, 11, Verdict::paused}),
          holdingReading(7, 1, std::nullopt),
          after(milliseconds(999), {7, 1, 60, Verdict::kept, false, 61}),
          after(milliseconds(1), {7, 1, 60, Verdict::gaveWay, false, 62})},
         {},
         {"8#1"},
         {"9#1"},
         61},
        {"a frame whose reading its own unread replies hold gives way once it went too long, "
         "whatever waits unread in its socket",
         {100, 100, 5, milliseconds(1000)},
         {{7, 1, 60},
          holdingReading(7, 1, Frames::Pause::unreadReplies),
          after(milliseconds(600), {8, 1, 50, Verdict::paused}),
          after(milliseconds(399), unreadBy(10, {7, 1, 60, Verdict::kept, false, 60})),
          after(milliseconds(1), {7, 1, 60, Verdict::gaveWay, false, 60})},
         {},
         {"8#1"},
         {},
         50},
        {"a user over its own bound stops the connection that grew",
         {50, 100},
         {{7, 1, 30}, {7, 2, 25, Verdict::overUserBound}},
         {},
         {},
         {},
         55},
        {"the read that makes a frame whole counts towards its user's bound as any other",
         {50, 100},
         {{7, 1, 30, Verdict::kept, true}, {7, 2, 25, Verdict::overUserBound, true}},
         {},
         {},
         {},
         55},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Ledger ledger(testCase.bounds);
        for (const auto& step : testCase.steps) {
            ledger.clock += step.later;
            if (step.closes) {
                ledger.close(step.user, step.number);
                continue;
            }
            if (step.unread) {
                ledger.connection(step.user, step.number).unread = *step.unread;
            }
            if (step.holdsReading) {
                ledger.frames.holdReading(ledger.connection(step.user, step.number).holding,
                                          step.heldFor);
                continue;
            }
            EXPECT_EQ(ledger.charge(step.user, step.number, step.bytes, step.whole, step.received),
                      step.verdict)
                << step.user << "#" << step.number << " to " << step.bytes;
        }
        EXPECT_EQ(ledger.askedToGiveWay, testCase.askedToGiveWay);
        EXPECT_EQ(ledger.woken, testCase.woken);
        std::vector<std::string> paused;
        for (const auto& [name, connection] : ledger.connections) {
            if (ledger.frames.isPaused(connection.holding)) {
                paused.push_back(name);
            }
        }
        EXPECT_EQ(paused, testCase.paused);
        EXPECT_EQ(ledger.frames.held(), testCase.held);
    }
}

// One place says why a connection is not read now: the reason its connection gives, else the
// room its frame waits for, else nothing while it reads.
TEST(VantorelUnfinishedFrames, SaysWhyAConnectionIsNotReadNow) {
    using Pause = Frames::Pause;
    Ledger ledger({100, 100});
    EXPECT_EQ(ledger.charge(7, 1, 60), Verdict::kept);
    EXPECT_EQ(ledger.charge(8, 1, 50), Verdict::paused);
    const auto& reading = ledger.connection(7, 1).holding;
    const auto& waiting = ledger.connection(8, 1).holding;
    EXPECT_EQ(ledger.frames.pausedFor(reading), std::nullopt);
    EXPECT_EQ(ledger.frames.pausedFor(waiting), Pause::frameRoom);
    ledger.frames.holdReading(reading, Pause::replyRoom);
    ledger.frames.holdReading(waiting, Pause::commandsInFlight);
    EXPECT_EQ(ledger.frames.pausedFor(reading), Pause::replyRoom);
    EXPECT_EQ(ledger.frames.pausedFor(waiting), Pause::commandsInFlight);
    ledger.frames.holdReading(reading, std::nullopt);
    ledger.frames.holdReading(waiting, std::nullopt);
    EXPECT_EQ(ledger.frames.pausedFor(reading), std::nullopt);
    EXPECT_EQ(ledger.frames.pausedFor(waiting), Pause::frameRoom);
}

// The last part of the bound for all is kept for one frame of a user who holds no other: a
// user's documents waiting whole for their decodes hold the rest, its next frame pauses short of
// the bound, and another user's one document is still read; a third user's waits for room.
TEST(VantorelUnfinishedFrames, KeepsRoomForOneFrameOfAUserHoldingNoOther) {
    Ledger ledger({.perUser = 10'000, .total = 1000, .keptForOne = 300});
    struct Step {
        uid_t user;
        int number;
        std::size_t bytes;
        bool whole;
        Verdict verdict;
    };
    const Step steps[] = {
        {1, 1, 400, true, Verdict::kept},
        {1, 2, 300, true, Verdict::kept},
        // Past the bound less the kept room, beside its user's own documents.
        {1, 3, 100, false, Verdict::paused},
        {2, 1, 150, false, Verdict::kept},
        {2, 1, 200, false, Verdict::kept},
        {2, 1, 200, true, Verdict::kept},
        {3, 1, 100, false, Verdict::paused},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(Ledger::nameOf(step.user, step.number) + " at " + std::to_string(step.bytes));
        EXPECT_EQ(ledger.charge(step.user, step.number, step.bytes, step.whole), step.verdict);
    }
    EXPECT_TRUE(ledger.isPaused(1, 3));
    EXPECT_FALSE(ledger.isPaused(2, 1));
}

// The kept room goes to one frame at a time whose header announces no more than it, of a user
// who holds no other: a user's one larger frame waits at the bound less the kept room, and a
// second frame that fits waits while the first is read.
TEST(VantorelUnfinishedFrames, HandsTheKeptRoomToOneFrameThatFitsIt) {
    Ledger ledger({.perUser = 10'000, .total = 1000, .keptForOne = 300});
    struct Step {
        uid_t user;
        int number;
        std::size_t announced;
        std::size_t bytes;
        bool whole;
        bool mayRead;
        Verdict verdict;
    };
    const Step steps[] = {
        {1, 1, 400, 400, true, true, Verdict::kept},
        {2, 1, 900, 300, false, true, Verdict::kept},
        // Larger than the kept room: it grows no further than the bound less that room.
        {2, 1, 900, 350, false, true, Verdict::paused},
        {3, 1, 250, 200, false, true, Verdict::kept},
        // The kept room is the first one's until it is whole.
        {4, 1, 200, 0, false, false, Verdict::kept},
        {3, 1, 250, 250, true, true, Verdict::kept},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(Ledger::nameOf(step.user, step.number) + " at " + std::to_string(step.bytes));
        auto& holding = ledger.connection(step.user, step.number).holding;
        ASSERT_EQ(ledger.frames.mayRead(holding, step.announced), step.mayRead);
        if (step.mayRead) {
            EXPECT_EQ(ledger.charge(step.user, step.number, step.bytes, step.whole), step.verdict);
        }
    }
    EXPECT_TRUE(ledger.isPaused(2, 1));
    EXPECT_FALSE(ledger.isPaused(3, 1));
    EXPECT_TRUE(ledger.isPaused(4, 1));
}

// Whole documents that wait for memory free nothing until other work ends, a target search's
// minute perhaps: while every frame waits for room beside them, a frame the kept room is for
// reads its frame to the end. A document waiting for its decode frees its room soon.
TEST(VantorelUnfinishedFrames, ReadsAFrameTheKeptRoomIsForWhileWholeDocumentsWaitForMemory) {
    for (const auto pause : {Frames::Pause::memoryShare, Frames::Pause::decode}) {
        const bool forMemory = pause == Frames::Pause::memoryShare;
        SCOPED_TRACE(forMemory ? "waiting for memory" : "waiting for its decode");
        Ledger ledger({.perUser = 10'000, .total = 1000, .keptForOne = 300});
        EXPECT_EQ(ledger.charge(1, 1, 650, true), Verdict::kept);
        ledger.frames.holdReading(ledger.connection(1, 1).holding, pause);
        ASSERT_TRUE(ledger.frames.mayRead(ledger.connection(2, 1).holding, 900));
        EXPECT_EQ(ledger.charge(2, 1, 100), Verdict::paused);
        ASSERT_TRUE(ledger.frames.mayRead(ledger.connection(3, 1).holding, 300));
        EXPECT_EQ(ledger.charge(3, 1, 250), Verdict::kept);
        EXPECT_EQ(ledger.charge(3, 1, 260), Verdict::paused);
        EXPECT_NE(ledger.isPaused(3, 1), forMemory);
        EXPECT_TRUE(ledger.isPaused(2, 1)) << "larger than the kept room, it waits";
    }
}

// A frame in the kept room that brings no step within a quarter of the time a frame may go
// without progress, while another frame the room is for waits, gives way when it holds some of
// that room, and the room goes to the one waiting: left there, the bytes of each trickled frame
// that lost its turn filled the room. One whose client sent a step the service has not read yet
// only loses its turn.
TEST(VantorelUnfinishedFrames, DropsAFrameThatHoldsTheKeptRoomWithoutAStep) {
    for (const bool stepUnread : {false, true}) {
        SCOPED_TRACE(stepUnread ? "a step unread in its socket" : "no step sent");
        Ledger ledger({.perUser = 10'000,
                       .total = 1000,
                       .progress = 50,
                       .progressWithin = std::chrono::milliseconds(1000),
                       .keptForOne = 300});
        EXPECT_EQ(ledger.charge(1, 1, 650, true), Verdict::kept);
        ASSERT_TRUE(ledger.frames.mayRead(ledger.connection(2, 1).holding, 250));
        EXPECT_EQ(ledger.charge(2, 1, 200), Verdict::kept);
        ledger.connection(2, 1).unread = stepUnread ? 50 : 0;
        EXPECT_FALSE(ledger.frames.mayRead(ledger.connection(3, 1).holding, 250));
        ledger.clock += std::chrono::milliseconds(249);
        ledger.frames.review();
        EXPECT_TRUE(ledger.woken.empty());
        ledger.clock += std::chrono::milliseconds(1);
        ledger.frames.review();
        EXPECT_EQ(ledger.askedToGiveWay,
                  stepUnread ? std::vector<std::string>{} : std::vector<std::string>{"2#1"});
        EXPECT_EQ(ledger.woken, (std::vector<std::string>{"3#1"}));
        EXPECT_EQ(ledger.frames.held(), stepUnread ? 850u : 650u);
    }
}

// A frame handed a standstill that brings no step within a quarter of the time a frame may go
// without progress, while every other frame waits on it, gives way, and the room goes to the
// frame begun after it. A document sent in steps of 64 KiB every 450 ms, begun first, otherwise
// held the standstill for a minute; left to wait again instead, each such frame kept what it had
// read past the bound.
TEST(VantorelUnfinishedFrames, DropsAFrameThatHoldsAStandstillWithoutAStep) {
    Ledger ledger({.perUser = 10'000,
                   .total = 1000,
                   .progress = 50,
                   .progressWithin = std::chrono::milliseconds(1000)});
    EXPECT_EQ(ledger.charge(1, 1, 500), Verdict::kept);
    EXPECT_EQ(ledger.charge(2, 1, 500), Verdict::kept);
    EXPECT_EQ(ledger.charge(2, 1, 550), Verdict::paused);
    EXPECT_EQ(ledger.charge(1, 1, 600), Verdict::paused);
    EXPECT_EQ(ledger.woken, (std::vector<std::string>{"1#1"}));
    ledger.clock += std::chrono::milliseconds(249);
    ledger.frames.review();
    EXPECT_TRUE(ledger.askedToGiveWay.empty());
    ledger.clock += std::chrono::milliseconds(1);
    ledger.frames.review();
    EXPECT_EQ(ledger.askedToGiveWay, (std::vector<std::string>{"1#1"}));
    EXPECT_EQ(ledger.woken, (std::vector<std::string>{"1#1", "2#1"}));
    EXPECT_FALSE(ledger.isPaused(2, 1));
    EXPECT_EQ(ledger.frames.held(), 550u);
}

// The decoding thread goes to the user holding least beside its document first, but a document
// that has waited two seconds goes first: a user holding a second document beside its first once
// lost every turn to two users holding none.
TEST(VantorelUnfinishedFrames, DecodesADocumentThatWaitedLongWhateverItsUserHoldsBeside) {
    Ledger ledger({.perUser = 10'000, .total = 10'000, .decodes = 1});
    const auto decodeGranted = [&](uid_t user, int number) {
        return ledger.frames.decodeGranted(ledger.connection(user, number).holding, 100);
    };
    ledger.charge(1, 1, 100, true);
    ledger.charge(1, 2, 100, true);
    ledger.charge(2, 1, 100, true);
    ledger.charge(3, 1, 100, true);
    ASSERT_TRUE(decodeGranted(2, 1));
    EXPECT_FALSE(decodeGranted(1, 1));
    // Users 2 and 3 take turns, holding nothing beside their documents.
    for (int turn = 0; turn < 4; ++turn) {
        const uid_t ending = turn % 2 == 0 ? 2 : 3;
        const uid_t next = turn % 2 == 0 ? 3 : 2;
        EXPECT_FALSE(decodeGranted(next, 1)) << "turn " << turn;
        ledger.clock += std::chrono::milliseconds(turn < 3 ? 600 : 200);
        ledger.frames.decodeEnded(ledger.connection(ending, 1).holding);
        const bool aged = turn == 3;
        EXPECT_EQ(decodeGranted(1, 1), aged) << "turn " << turn;
        if (aged) {
            break;
        }
        ASSERT_TRUE(decodeGranted(next, 1)) << "turn " << turn;
    }
}

// A frame reads through a standstill only until a frame ranked before it waits for room: one of
// many documents sent in steps as slow as a frame may go once held it for most of a minute, past
// the room kept for one document, while a user's one document waited. The withdrawn frame waits
// again, and the standstill that is left goes to the first in turn.
TEST(VantorelUnfinishedFrames, HandsAStandstillOnToAFrameRankedBefore) {
    Ledger ledger({.perUser = 10'000, .total = 1000, .keptForOne = 300});
    struct Step {
        uid_t user;
        int number;
        std::size_t bytes;
        Verdict verdict;
    };
    const Step steps[] = {
        {1, 1, 400, Verdict::kept},
        {1, 2, 300, Verdict::kept},
        {1, 2, 350, Verdict::paused},
        // Every holder waits, none whole: the first in turn reads through, past the kept room.
        {1, 1, 450, Verdict::paused},
        {1, 1, 600, Verdict::kept},
        // A user's one document waits for room, ranked before it: the standstill is its.
        {2, 1, 100, Verdict::paused},
        {2, 1, 400, Verdict::kept},
        {1, 1, 650, Verdict::paused},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(Ledger::nameOf(step.user, step.number) + " at " + std::to_string(step.bytes));
        EXPECT_EQ(ledger.charge(step.user, step.number, step.bytes), step.verdict);
    }
    EXPECT_EQ(ledger.woken, (std::vector<std::string>{"1#1", "2#1"}));
    EXPECT_TRUE(ledger.isPaused(1, 1));
    EXPECT_TRUE(ledger.isPaused(1, 2));
    EXPECT_FALSE(ledger.isPaused(2, 1));
}

// In KiB, at the listener's bounds, in rounds of 10 ms in which every connection whose reading
// does not wait receives up to a step of 64 KiB. Users of 64 connections each send frames of
// 32-64 KiB; users of one connection each send all but a little of a document just under their
// share among them and the reader, then trickle a KiB now and then, and come back with their
// document at once when they gave way; users of one connection each send documents back to back,
// each decoded in turn and answered at once, begun before the reader's or with it. Meanwhile one
// user sends one document, the application's largest. Nobody but a trickler is dropped, the
// total passes its bound by no more than a frame read through a standstill, and the document is
// read whole and decoded after no more than one document of each other user.
TEST(VantorelUnfinishedFrames, ReadsALoneLargeDocumentWholeWhileManyUsersFlood) {
    struct Case {
        const char* name;
        std::size_t flooders = 0;
        std::size_t tricklers = 0;
        std::size_t senders = 0;
        /// The senders' documents, and the rounds the decoder spends on each.
        std::size_t sent = 0;
        std::size_t decodeRounds = 1;
        /// Whether the senders' first documents are whole before the reader begins.
        bool sentFirst = false;
        std::size_t document = 3291;
    };
    const Case cases[] = {
        {"8 flooding users", 8},
        {"15 flooding users", 15},
        {"15 flooding users, a document of 200 KiB", 15, 0, 0, 0, 1, false, 200},
        {"30 flooding users", 30},
        {"10 trickling users", 0, 10},
        {"30 trickling users", 0, 30},
        {"15 flooding and 10 trickling users", 15, 10},
        {"ten whole documents of 3.3 MB", 0, 0, 10, 3223, 20, true},
        {"twelve whole documents of 3.3 MB", 0, 0, 12, 3223, 20, true},
        {"four whole documents of 8.3 MB", 0, 0, 4, 8105, 20, true},
        {"ten users streaming documents of 3.4 MB", 0, 0, 10, 3320, 2, false},
    };
    constexpr std::size_t perUser = 16 * 1024;
    constexpr std::size_t total = 32 * 1024;
    constexpr std::size_t step = 64;
    constexpr uid_t reader = 0;
    constexpr uid_t firstFlooder = 1000;
    constexpr uid_t firstTrickler = 2000;
    constexpr uid_t firstSender = 3000;
    constexpr int connections = 64;
    constexpr std::size_t frame = 64;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Ledger ledger({perUser, total, step, std::chrono::seconds(1)});
        std::size_t gaveWay = 0;
        // A frame under way, or whole and waiting for its decode.
        struct Sending {
            std::size_t size = 0;
            std::size_t read = 0;
            bool whole = false;
            std::size_t decodingFor = 0;
        };
        std::map<std::string, Sending> sending;
        const auto key = [](uid_t user, int number) { return Ledger::nameOf(user, number); };
        const std::size_t trickled = total / (testCase.tricklers + 1) - 1;
        std::map<uid_t, std::size_t> tricklers;
        for (uid_t user = firstTrickler; user < firstTrickler + testCase.tricklers; ++user) {
            tricklers[user] = 0;
        }
        // Reads a step of the frame of `user`'s connection `number` unless its reading waits;
        // false when the connection was dropped.
        const auto readOn = [&](uid_t user, int number, std::size_t size) {
            auto& under = sending[key(user, number)];
            if (under.whole || !ledger.frames.mayRead(ledger.connection(user, number).holding)) {
                return true;
            }
            if (under.size == 0) {
                under.size = size;
            }
            under.read = std::min(under.read + step, under.size);
            under.whole = under.read == under.size;
            const auto verdict = ledger.charge(user, number, under.read);
            if (verdict == Verdict::gaveWay || verdict == Verdict::overUserBound) {
                return false;
            }
            if (under.whole) {
                EXPECT_EQ(ledger.charge(user, number, under.read, true), Verdict::kept);
            }
            return true;
        };
        const auto drop = [&](uid_t user, int number) {
            EXPECT_NE(user, reader);
            ledger.close(user, number);
            sending.erase(key(user, number));
            if (tricklers.contains(user)) {
                tricklers[user] = 0;
            }
            ++gaveWay;
        };
        std::optional<std::size_t> decodedAt;
        std::size_t decodesBeforeTheDocument = 0;
        bool documentWhole = false;
        const std::size_t readerBegins =
            testCase.sentFirst ? testCase.sent / step + 2 : std::size_t{0};
        const std::size_t largestFrame = std::max(testCase.sent, testCase.document);
        for (std::size_t round = 0; !decodedAt && round < 5000; ++round) {
            ledger.clock += std::chrono::milliseconds(10);
            for (int number = 0; number < connections; ++number) {
                for (uid_t user = firstFlooder; user < firstFlooder + testCase.flooders; ++user) {
                    // Frames of different connections end at different moments.
                    const std::size_t size =
                        frame / 2 + (round * 16 + std::size_t(number) * 7 + user) % (frame / 2 + 1);
                    if (!readOn(user, number, size)) {
                        drop(user, number);
                    }
                }
            }
            for (auto& [user, bytes] : tricklers) {
                // All but a little of the document at once when its reading may begin, then a
                // KiB now and then, which its buffer, at the frame's end, holds already.
                const bool trickling = bytes != 0;
                if ((trickling && round % 4 != 0) ||
                    (!trickling && !ledger.frames.mayRead(ledger.connection(user, 1).holding))) {
                    continue;
                }
                bytes = trickled;
                const auto verdict =
                    ledger.charge(user, 1, bytes, false,
                                  ledger.connection(user, 1).received + (trickling ? 1 : trickled));
                if (verdict == Verdict::gaveWay || verdict == Verdict::overUserBound) {
                    drop(user, 1);
                }
            }
            for (uid_t user = firstSender; user < firstSender + testCase.senders; ++user) {
                if (!readOn(user, 1, testCase.sent)) {
                    drop(user, 1);
                }
            }
            if (round >= readerBegins && !documentWhole) {
                ASSERT_TRUE(readOn(reader, 1, testCase.document)) << "in round " << round;
                documentWhole = sending[key(reader, 1)].whole;
            }
            // Whole documents ask for the decoder; the one that has it ends after its rounds and
            // is answered at once, and its connection sends the next.
            for (auto& [name, document] : sending) {
                if (!document.whole) {
                    continue;
                }
                const auto user = static_cast<uid_t>(std::stoul(name.substr(0, name.find('#'))));
                const int number = std::stoi(name.substr(name.find('#') + 1));
                auto& holding = ledger.connection(user, number).holding;
                if (!ledger.frames.decodeGranted(holding, document.size) ||
                    ++document.decodingFor < (user >= firstSender ? testCase.decodeRounds : 1)) {
                    continue;
                }
                ledger.frames.decodeEnded(holding);
                ledger.charge(user, number, 0);
                if (user == reader) {
                    decodedAt = round;
                } else if (documentWhole) {
                    ++decodesBeforeTheDocument;
                }
                document = Sending{};
            }
            for (const auto& asked : ledger.askedToGiveWay) {
                drop(static_cast<uid_t>(std::stoul(asked.substr(0, asked.find('#')))),
                     std::stoi(asked.substr(asked.find('#') + 1)));
            }
            ledger.askedToGiveWay.clear();
            // The listener's timer.
            ledger.frames.review();
            EXPECT_LE(ledger.frames.held(), total + largestFrame) << "in round " << round;
        }
        ASSERT_TRUE(decodedAt) << "the document was never decoded";
        // Each other user's document whole when the reader's became whole, and one more
        // flooding frame per flooding connection at most.
        EXPECT_LE(decodesBeforeTheDocument,
                  testCase.senders + testCase.flooders * connections + testCase.tricklers);
        if (testCase.senders > 0) {
            EXPECT_LE(decodesBeforeTheDocument, testCase.senders);
        }
        EXPECT_EQ(gaveWay > 0, testCase.tricklers > 0);
    }
}

} // namespace
} // namespace profinet
