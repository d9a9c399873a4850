#include "AdmissionModel.hpp"
#include "listener/VantorelAdmission.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <vector>

namespace profinet {
namespace {

using Clock = VantorelAdmission::Clock;

constexpr std::size_t oneMebibyte = 1024 * 1024;

// The admission with the service's bounds over counters the test sets, as the tracker's
// accounts would read.
struct Ledger {
    std::map<uid_t, std::atomic<std::int64_t>> held;
    VantorelAdmission admission{admissionModel::serviceBounds(), [this] { return total(); }};
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);

    std::size_t total() const {
        std::int64_t sum = 0;
        for (const auto& [user, bytes] : held) {
            sum += bytes.load();
        }
        return static_cast<std::size_t>(sum);
    }
    void join(uid_t user) { admission.joined(user, held[user]); }
    void joinAll(uid_t first, uid_t last) {
        for (uid_t user = first; user <= last; ++user) {
            join(user);
        }
    }
    VantorelAdmission::LargeItem admit(uint64_t ticket) {
        return admission.admitLarge(ticket, now);
    }
    uint64_t wait(uid_t user, std::size_t bytes, bool atOnce = false) {
        return admission.awaitLarge(user, bytes, atOnce, now);
    }
};

TEST(VantorelAdmission, AdmitsDocumentsThatComeTogetherOnlyAsFarAsTheRoomHoldsThem) {
    // Four users' documents read whole at once, before any decode holds a byte: each counts its
    // estimate from its admission, so the room past the shares takes as many as it holds beside
    // the kept room, and not four.
    Ledger ledger;
    std::vector<uint64_t> tickets;
    for (uid_t user = 1; user <= 4; ++user) {
        ledger.join(user);
        tickets.push_back(ledger.wait(user, 700'000));
    }
    std::size_t admitted = 0;
    for (const auto ticket : tickets) {
        admitted += ledger.admit(ticket) ? 1U : 0U;
    }
    EXPECT_EQ(admitted, 2U) << "7.7 MB each beside the 38.5 MB kept of 52 MiB";
    EXPECT_EQ(ledger.admission.committed(), 2 * 7'700'000U);
}

TEST(VantorelAdmission, KeepsTheKeptRoomForTheDocumentRankedFirst) {
    Ledger ledger;
    ledger.joinAll(0, 2);
    // A user that had a start admitted just now ranks behind the one that had none, whatever
    // came first.
    const auto earlier = ledger.admit(ledger.wait(1, 3'000'000, true));
    ASSERT_TRUE(earlier);
    const auto again = ledger.wait(1, 3'000'000, true);
    const auto application = ledger.wait(0, 3'370'000, true);
    EXPECT_FALSE(ledger.admit(again)) << "the kept room is taken by the first start";
    EXPECT_FALSE(ledger.admit(application));
    // The first one ends: the kept room goes to the application's start, though user 1's asked
    // first.
    ledger.admission.endLarge(earlier);
    EXPECT_FALSE(ledger.admit(again));
    EXPECT_TRUE(ledger.admit(application));
}

TEST(VantorelAdmission, AdmitsACommandAnsweredAtOnceBeforeADocumentThatGoesAlone) {
    // A padded Get too large for the room beside the kept room goes alone, and may be answered
    // busy once decoded: a start that came later still goes first, so that it waits out no line
    // of such decodes.
    Ledger ledger;
    ledger.join(0);
    ledger.join(1);
    ledger.join(2);
    const auto running = ledger.admit(ledger.wait(2, 1'000'000));
    ASSERT_TRUE(running);
    const auto alone = ledger.wait(1, 8 * oneMebibyte);
    const auto start = ledger.wait(0, 3'370'000, true);
    ledger.admission.endLarge(running);
    EXPECT_FALSE(ledger.admit(alone));
    EXPECT_TRUE(ledger.admit(start));
}

TEST(VantorelAdmission, EmptiesTheRoomForADocumentThatGoesAlone) {
    // A target search of 2 MB, not answered at once, is estimated past the room beside the kept
    // room: it goes alone, once nothing else is admitted. Documents that came after it and fit
    // beside the kept room wait behind it, or they would keep the room from emptying for good.
    Ledger ledger;
    ledger.joinAll(1, 3);
    const auto running = ledger.admit(ledger.wait(1, 1'000'000));
    ASSERT_TRUE(running);
    const auto alone = ledger.wait(2, 2'000'000);
    const auto smaller = ledger.wait(3, 400'000);
    EXPECT_FALSE(ledger.admit(alone)) << "the room is not empty";
    EXPECT_FALSE(ledger.admit(smaller)) << "it came after one that goes alone";
    ledger.admission.endLarge(running);
    EXPECT_TRUE(ledger.admit(alone));
}

TEST(VantorelAdmission, GivesWayToADocumentThatGoesAloneOnceItHasWaited) {
    // Starts answered at once go before a document that goes alone; but once it has waited two
    // seconds, a start that finds only starts in the room gives way to it, once every two
    // seconds, so that a user's steady starts cannot keep it out for good.
    Ledger ledger;
    ledger.joinAll(1, 4);
    const auto alone = ledger.wait(2, 2'000'000);
    const auto later = ledger.wait(3, 2'000'000);
    const auto first = ledger.admit(ledger.wait(1, 3'000'000, true));
    EXPECT_TRUE(first) << "a start goes first while the others have waited less than 2 s";
    ledger.admission.endLarge(first);
    ledger.now += std::chrono::milliseconds(2000);
    const auto second = ledger.wait(1, 3'000'000, true);
    EXPECT_FALSE(ledger.admit(second)) << "it gives way now";
    EXPECT_FALSE(ledger.admit(later)) << "to the one waiting longest";
    const auto lone = ledger.admit(alone);
    ASSERT_TRUE(lone);
    ledger.admission.endLarge(lone);
    // The other one that goes alone has waited as long, but no start gives way again within two
    // seconds.
    const auto next = ledger.admit(second);
    EXPECT_TRUE(next);
    ledger.admission.endLarge(next);
    ledger.now += std::chrono::milliseconds(1999);
    EXPECT_TRUE(ledger.admit(ledger.wait(4, 3'000'000, true)));
    EXPECT_FALSE(ledger.admit(later));
}

TEST(VantorelAdmission, GivesWayToADocumentBesideTheKeptRoomThatTwoUsersStartsKeepOut) {
    // Two users' starts, each admitted while the other's runs, leave the room beside the kept
    // room never free for a third user's dense document of 1 MB: once it has waited two
    // seconds, the next start gives way to it.
    Ledger ledger;
    ledger.joinAll(1, 3);
    auto running = ledger.admit(ledger.wait(1, 2'000'000, true));
    ASSERT_TRUE(running);
    const auto dense = ledger.wait(3, 1'000'000);
    for (int turn = 0; turn < 3; ++turn) {
        const uid_t next = turn % 2 == 0 ? 2 : 1;
        const auto start = ledger.admit(ledger.wait(next, 2'000'000, true));
        ASSERT_TRUE(start) << "turn " << turn;
        ledger.admission.endLarge(running);
        running = start;
        EXPECT_FALSE(ledger.admit(dense)) << "turn " << turn;
        ledger.now += std::chrono::milliseconds(700);
    }
    const auto waiting = ledger.wait(1, 2'000'000, true);
    EXPECT_FALSE(ledger.admit(waiting)) << "it gives way";
    ledger.admission.endLarge(running);
    EXPECT_TRUE(ledger.admit(dense));
}

TEST(VantorelAdmission, LetsNothingThatCameLaterPassTheDocumentGivenWayTo) {
    // Two users' documents that go alone, each sent again once answered, took the emptied room
    // in turns ahead of a small document that waited longer; once that one has waited two
    // seconds, nothing that came after it passes it.
    Ledger ledger;
    ledger.joinAll(1, 3);
    const auto first = ledger.admit(ledger.wait(1, 2'000'000));
    ASSERT_TRUE(first);
    const auto small = ledger.wait(3, 400'000);
    ledger.now += std::chrono::milliseconds(2000);
    const auto second = ledger.wait(2, 2'000'000);
    ledger.admission.endLarge(first);
    EXPECT_FALSE(ledger.admit(second));
    EXPECT_TRUE(ledger.admit(small));
}

TEST(VantorelAdmission, HoldsTheRoomPastTheSharesForTheDocumentOwedIt) {
    // Gets to silent devices placed past their users' shares hold part of the room past the
    // shares for up to 3 s, and a padded document estimated at all of that room cannot go alone
    // until they end. Once it is owed the room, no more are placed there; a start that gave way
    // to it before they ended waited for them as well, so the start goes first, and the next one
    // gives way once the document would fit beside the start.
    Ledger ledger;
    ledger.joinAll(0, 3);
    ledger.admission.started(3);
    ledger.held[1] = 11 * oneMebibyte + 500'000;
    ledger.admission.look(ledger.now);
    const auto alone = ledger.wait(2, 8 * oneMebibyte);
    EXPECT_TRUE(ledger.admission.mayGoOn(3, false)) << "below its equal part, past the shares";
    EXPECT_TRUE(ledger.admission.deviceCommandFitsPastShares());
    ledger.now += std::chrono::milliseconds(2000);
    ledger.admission.look(ledger.now);
    EXPECT_FALSE(ledger.admission.mayGoOn(3, false)) << "the document is owed the room";
    EXPECT_FALSE(ledger.admission.deviceCommandFitsPastShares());
    const auto start = ledger.admit(ledger.wait(0, 3'370'000, true));
    EXPECT_TRUE(start) << "the document would not fit beside the Gets";
    EXPECT_FALSE(ledger.admit(alone));
    // What the start's own user holds past the memory for work ends with it: two users' starts,
    // each admitted while the other's ran, once kept the document out for good.
    ledger.held[1] = 0;
    ledger.held[0] = 11 * oneMebibyte + 500'000;
    EXPECT_FALSE(ledger.admit(ledger.wait(3, 400'000, true))) << "it gives way now";
    ledger.admission.endLarge(start);
    ledger.held[0] = 0;
    const auto admitted = ledger.admit(alone);
    EXPECT_TRUE(admitted);
    ledger.admission.endLarge(admitted);
    ledger.held[1] = 11 * oneMebibyte + 500'000;
    ledger.admission.look(ledger.now);
    EXPECT_TRUE(ledger.admission.mayGoOn(3, false)) << "owed nothing once admitted";
}

TEST(VantorelAdmission, RanksAUsersOwnDocumentsByHowLongTheyWaited) {
    // A user's smaller start, asking first whenever the room frees, once kept its larger one
    // out for good: the one that waits longest goes first, whoever asks.
    Ledger ledger;
    ledger.join(1);
    ledger.join(2);
    const auto running = ledger.admit(ledger.wait(2, 3'000'000, true));
    ASSERT_TRUE(running);
    const auto larger = ledger.wait(1, 3'300'000, true);
    const auto smaller = ledger.wait(1, 2'000'000, true);
    ledger.admission.endLarge(running);
    EXPECT_FALSE(ledger.admit(smaller));
    EXPECT_TRUE(ledger.admit(larger));
}

TEST(VantorelAdmission, AnswersBusyACommandThatWouldKeepTheKeptRoomOnceDecoded) {
    struct Case {
        const char* name;
        std::size_t documentBytes;
        bool answeredAtOnce;
        std::size_t heldDecoded;
        bool runs;
    };
    const Case cases[] = {
        {"a padded document alone holds next to nothing", 8 * oneMebibyte, false, 80'000, true},
        {"a search alone that holds 21 MiB would keep it", 2'000'000, false, 21 * oneMebibyte,
         false},
        {"answered at once, it gives it back at once", 2'000'000, true, 21 * oneMebibyte, true},
        {"beside the kept room, within its estimate", 1'000'000, false, 10 * oneMebibyte, true},
        {"past its estimate into the kept room", 1'400'000, false, 30 * oneMebibyte, false},
    };
    for (const auto& test : cases) {
        Ledger ledger;
        ledger.join(1);
        const auto item = ledger.admit(ledger.wait(1, test.documentBytes, test.answeredAtOnce));
        ASSERT_TRUE(item) << test.name;
        ledger.admission.decoding(item);
        ledger.held[1] = static_cast<std::int64_t>(test.heldDecoded);
        EXPECT_EQ(ledger.admission.decoded(item, test.heldDecoded), test.runs) << test.name;
    }
}

TEST(VantorelAdmission, LetsAUserPastItsEqualPartGrowOnlyIntoMemoryNoUserHolds) {
    // Shares are levels, not parts: what users took while they were fewer they keep until their
    // commands end. Past its equal part a user then waits; below it, a user grows into the room
    // past the shares, beside the room kept there.
    Ledger ledger;
    for (uid_t user = 1; user <= 3; ++user) {
        ledger.join(user);
        ledger.admission.started(user);
    }
    ledger.held[1] = 7 * oneMebibyte;
    ledger.held[2] = 4 * oneMebibyte;
    ledger.admission.look(ledger.now);
    EXPECT_LT(4 * oneMebibyte, ledger.admission.shareOf(2)) << "its share holds more";
    EXPECT_FALSE(ledger.admission.mayGoOn(2, false)) << "past its equal part, nothing is free";
    EXPECT_TRUE(ledger.admission.mayGoOn(3, false)) << "below its equal part";
    ledger.held[1] = 6 * oneMebibyte;
    EXPECT_TRUE(ledger.admission.mayGoOn(2, false)) << "what user 1 gave back is free";
    // Nor does a user below its equal part take the room kept for the application's item: a
    // large item and user 1's work past the memory for work leave no more beside it.
    ledger.held[1] = 7 * oneMebibyte;
    const auto item = ledger.admit(ledger.wait(4, 1'400'000));
    ASSERT_TRUE(item);
    EXPECT_TRUE(ledger.admission.mayGoOn(3, false));
    ledger.held[1] = 8 * oneMebibyte;
    EXPECT_FALSE(ledger.admission.mayGoOn(3, false));
    // A user with nothing running and no reply unread always goes on, one command at a time.
    ledger.admission.ended(3);
    EXPECT_TRUE(ledger.admission.mayGoOn(3, false));
}

} // namespace
} // namespace profinet
