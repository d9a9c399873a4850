// The state as the application builds it, over the real gateway and client, with no service
// to answer: it starts and goes away cleanly, and discovery ends with the client's error.

#include "state/ProfinetAppStateRuntime.hpp"

#include "Quillmont/state/StateTestSupport.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace quillmont::testing;

TEST(ProfinetAppStateRuntime, StartsAndStopsWithoutAService) {
    clearSavedSelection();
    QTemporaryDir folder;
    {
        quillmont::ProfinetAppStateRuntime runtime(scriptedInstaller(), false,
                                                   folder.filePath("absent.sock").toStdString());
        auto& state = runtime.state();
        // Let the start-up listing of the machine's adapters (read only) settle first.
        settle(300);
        state.selectInterface("quillmont-test0", false);
        state.startDiscovery();
        EXPECT_TRUE(state.isDiscoveryRunning());
        ASSERT_TRUE(waitUntil([&] { return !state.isDiscoveryRunning(); }));
        EXPECT_FALSE(state.errorText().isEmpty());
    }
    clearSavedSelection();
}

} // namespace
