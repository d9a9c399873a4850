// The alias configurator on a real adapter: a veth pair in a namespace of the test's own.

#include "configuration/ProfinetNetworkConfigurator.hpp"
#include "lab/LabNamespace.hpp"
#include "text/L10n.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

namespace configurator = ProfinetNetworkConfigurator;
using lab::LabNamespace;

// "<address>/<prefix>" of every IPv4 address of the adapter, in the kernel's order.
std::vector<std::string> addresses(const LabNamespace& scratch, const std::string& adapter) {
    // A link without "addr_info" adds nothing, and missing fields fall back to an empty text and
    // prefix 0, so a surprising reply shows up as a failed comparison in the test.
    std::vector<std::string> result;
    const auto links = scratch.ipJSON("-4 address show dev " + adapter);
    for (const auto& link : links)
        for (const auto& address : link.value("addr_info", nlohmann::json::array()))
            result.push_back(address.value("local", "") + "/" +
                             std::to_string(address.value("prefixlen", 0)));
    return result;
}

TEST(AliasConfiguratorLab, AddsAliasAndHostRouteThenRemovesTheAlias) {
    L10n::useTable({});
    LabNamespace scratch("qmalias");
    ASSERT_TRUE(scratch.created());
    ASSERT_TRUE(scratch.ip("link add al0 type veth peer name al1"));
    ASSERT_TRUE(scratch.ip("link set al0 up") && scratch.ip("link set al1 up"));
    ASSERT_TRUE(scratch.ip("address add 10.20.0.1/24 dev al0"));

    const auto alias = scratch.inside([] {
        return configurator::configureAlias("al0", "192.168.7.010", "255.255.255.0", "quillmont");
    });
    ASSERT_TRUE(alias) << alias.error().errorDescription();
    EXPECT_EQ(*alias, "192.168.7.254");
    EXPECT_EQ(addresses(scratch, "al0"),
              (std::vector<std::string>{"10.20.0.1/24", "192.168.7.254/24"}));
    // The /32 query finds the host route to the device itself, apart from the /24 route that comes
    // with the alias.
    const auto routes = scratch.ipJSON("-4 route show 192.168.7.10/32");
    ASSERT_EQ(routes.size(), 1u) << routes.dump();
    EXPECT_EQ(routes[0].value("dev", ""), "al0");

    // Once more: the address exists, so the tool's refusal is reported with its words.
    const auto again = scratch.inside([] {
        return configurator::configureAlias("al0", "192.168.7.10", "255.255.255.0", "quillmont");
    });
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ProfinetNetworkConfigurationError::Case::commandFailed);
    // rfind with position 0 matches at the start of the text or not at all, so a result of 0 means
    // the payload begins with the exact command. What follows is the tool's own wording, checked
    // loosely below.
    EXPECT_EQ(again.error().payload.rfind("/sbin/ip -4 address add 192.168.7.254/24 broadcast + "
                                          "dev al0 failed: ",
                                          0),
              0u)
        << again.error().payload;
    EXPECT_NE(again.error().payload.find("already assigned"), std::string::npos);

    const auto removed = scratch.inside(
        [] { return configurator::removeAlias("al0", "192.168.7.254", "quillmont"); });
    ASSERT_TRUE(removed) << removed.error().errorDescription();
    EXPECT_EQ(addresses(scratch, "al0"), std::vector<std::string>{"10.20.0.1/24"});

    // An adapter that does not exist: the tool says so.
    const auto missing = scratch.inside([] {
        return configurator::configureAlias("al9", "192.168.7.10", "255.255.255.0", "quillmont");
    });
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().payload.find("al9"), std::string::npos);
    // The failed call for al9 must not have touched the other adapter.
    EXPECT_EQ(addresses(scratch, "al0"), std::vector<std::string>{"10.20.0.1/24"});
}

} // namespace
} // namespace profinet
