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

TEST(VantorelConstants, TheSocketPathCanBeNamedByTheEnvironment) {
    const std::string variable(VantorelConstants::socketPathEnvironmentVariable);
    ::unsetenv(variable.c_str());
    EXPECT_EQ(VantorelConstants::socketPath(), VantorelConstants::defaultSocketPath());
    ::setenv(variable.c_str(), "", 1);
    EXPECT_EQ(VantorelConstants::socketPath(), VantorelConstants::defaultSocketPath());
    ::setenv(variable.c_str(), "/tmp/demo/vantorel.sock", 1);
    EXPECT_EQ(VantorelConstants::socketPath(), "/tmp/demo/vantorel.sock");
    ::unsetenv(variable.c_str());
}

} // namespace
} // namespace profinet
