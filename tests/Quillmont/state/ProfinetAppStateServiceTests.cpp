// The service's status line, the start-up update that discovery waits for, and the activation
// button; over a scripted installer.

#include "Quillmont/state/StateTestSupport.hpp"

#include <gtest/gtest.h>

#include <condition_variable>

namespace {

using namespace quillmont::testing;
using quillmont::VantorelInstaller::Error;
using quillmont::VantorelInstaller::ErrorCase;

/// Holds the scripted update until the test opens it.
struct Gate {
    // Guards `isOpen`, which the test sets while the update's thread reads it.
    std::mutex mutex;
    std::condition_variable opened;
    bool isOpen = false;
    // Opens for good; there is no way to close the gate again.
    void open() {
        std::lock_guard lock(mutex);
        isOpen = true;
        opened.notify_all();
    }
    // Returns at once if the gate is already open, so it does not matter whether the update or the
    // test gets here first.
    void wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return isOpen; });
    }
};

TEST(NetworkServiceUpdate, DiscoveryWaitsForTheUpdateWhichIsReported) {
    clearSavedSelection();
    // Shared with the installer's function, which may still hold it while the update runs on.
    auto gate = std::make_shared<Gate>();
    auto installer = scriptedInstaller();
    // The result `true` stands for an update that was carried out and leads to the message checked
    // at the end.
    installer.refreshRegistrationIfNeeded = [gate] {
        gate->wait();
        return tl::expected<bool, Error>(true);
    };
    StateFixture fixture;
    fixture.gateway->setAdapters({adapter("eth0", "02:00:00:00:00:01")});
    fixture.start(installer);
    fixture.state->startDiscovery();
    // A request that must not come cannot be waited for, so a fixed pause gives a premature one
    // time to appear.
    settle(100);
    EXPECT_EQ(fixture.gateway->count("stop eth0"), 0u) << "no request before the update ended";
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return fixture.gateway->count("start eth0") == 1; }));
    const auto& log = fixture.state->auditLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& entry) {
        return entry.message ==
               "Der PROFINET-Netzwerkdienst wurde auf die aktuelle Version aktualisiert.";
    }));
}

TEST(NetworkServiceUpdate, AFailedUpdateIsReportedAndStatusRefreshed) {
    clearSavedSelection();
    auto installer = scriptedInstaller();
    // The error's own text, "Job failed.", must reappear after the colon in the message shown.
    installer.refreshRegistrationIfNeeded = [] {
        return tl::expected<bool, Error>(tl::unexpected(Error{ErrorCase::system, "Job failed."}));
    };
    // Captured by reference, so it is declared before the fixture and outlives the state that
    // calls the function.
    int statusReads = 0;
    installer.statusText = [&statusReads] {
        ++statusReads;
        return QStringLiteral("Noch nicht aktiviert");
    };
    installer.canActivate = [] { return true; };
    StateFixture fixture;
    fixture.start(installer);
    ASSERT_TRUE(waitUntil([&] { return !fixture.state->errorText().isEmpty(); }));
    EXPECT_EQ(fixture.state->errorText(),
              "Der PROFINET-Netzwerkdienst konnte nicht aktualisiert werden: Job failed.");
    EXPECT_EQ(fixture.state->networkServiceStatusText(), "Noch nicht aktiviert");
    EXPECT_TRUE(fixture.state->canActivateNetworkService());
    // One read alone could come from the start-up; a second shows that the status was read again.
    EXPECT_GE(statusReads, 2);
}

// The state is never started here, so these are its values before any installer has been asked.
TEST(NetworkServiceUpdate, StatusLineStartsAsBeingChecked) {
    quillmont::ProfinetAppState state;
    EXPECT_EQ(state.networkServiceStatusText(), "Wird geprüft…");
    EXPECT_FALSE(state.canActivateNetworkService());
}

TEST(NetworkServiceActivation, AnApprovalNotGivenIsReportedAsError) {
    clearSavedSelection();
    auto installer = scriptedInstaller();
    installer.registerService = [] {
        return tl::expected<void, Error>(tl::unexpected(Error{ErrorCase::requiresApproval, {}}));
    };
    StateFixture fixture;
    fixture.start(installer);
    fixture.state->activateNetworkService();
    const Error approval{ErrorCase::requiresApproval, {}};
    // Checked without waiting, so the activation must report its error before it returns. The
    // expected text comes from the error itself and follows any rewording there.
    EXPECT_EQ(fixture.state->errorText(), approval.localizedDescription());
}

} // namespace
