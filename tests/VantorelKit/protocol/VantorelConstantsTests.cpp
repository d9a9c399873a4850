#include "protocol/VantorelConstants.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace profinet {
namespace {

TEST(VantorelConstants, NamesDeriveFromTheBundleIdentifier) {
    using namespace VantorelConstants;
    EXPECT_EQ(std::string(machServiceName), std::string(bundleIdentifier) + ".network-service");
    EXPECT_TRUE(machServiceName.ends_with(".network-service"));
    EXPECT_EQ(serviceUnitName(), std::string(machServiceName) + ".service");
    EXPECT_EQ(socketUnitName(), std::string(machServiceName) + ".socket");
    EXPECT_EQ(defaultSocketPath(), "/run/org.quillmont.Quillmont.network-service.sock");
    EXPECT_EQ(protocolVersion, 1);
    EXPECT_EQ(maximumEventBacklog, 2048);
}

// The variable is set in a child process of the test's own, which has one thread: a setenv
// beside another thread's getenv crashes, and a test cannot know which threads run.
void expectSocketPathWith(const char* value, const std::string& expected) {
    const std::string variable(VantorelConstants::socketPathEnvironmentVariable);
    EXPECT_EXIT(
        {
            value != nullptr ? ::setenv(variable.c_str(), value, 1) : ::unsetenv(variable.c_str());
            std::_Exit(VantorelConstants::socketPath() == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (value != nullptr ? "\"" + std::string(value) + "\"" : "unset");
}

TEST(VantorelConstants, TheSocketPathCanBeNamedByTheEnvironment) {
    expectSocketPathWith(nullptr, VantorelConstants::defaultSocketPath());
    expectSocketPathWith("", VantorelConstants::defaultSocketPath());
    expectSocketPathWith("/tmp/demo/vantorel.sock", "/tmp/demo/vantorel.sock");
}

} // namespace
} // namespace profinet
