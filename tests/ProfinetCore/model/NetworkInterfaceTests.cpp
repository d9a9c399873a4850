/*
 * Checks what a network interface record derives from its fields: titles, address configurations,
 * the recommendation for discovery, and its JSON form. One builder makes an active physical
 * Ethernet adapter named enp3s0, and the tests vary its names and addresses or overwrite fields
 * afterwards. Derived values are computed when asked for, so changing a field between two checks
 * changes the next answer.
 */
#include "json/Json.hpp"
#include "model/ProfinetDCPNetworkInterface.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

using Kind = ProfinetDCPInterfaceKind;
using Transport = ProfinetDCPInterfaceTransport;
using Link = ProfinetDCPInterfaceLinkStatus;

// The service name comes first here, but the constructor takes the localized name first. Both have
// the same type, so the compiler would not notice a swap.
ProfinetDCPNetworkInterface adapter(std::optional<std::string> serviceName,
                                    std::optional<std::string> localizedName,
                                    std::vector<std::string> addresses = {}) {
    return ProfinetDCPNetworkInterface("enp3s0", std::move(localizedName), std::move(serviceName),
                                       "00:11:22:33:44:55", Kind::physical, Transport::ethernet,
                                       true, true, true, Link::active, std::move(addresses));
}

TEST(ProfinetDCPNetworkInterface, Titles) {
    struct Case {
        std::optional<std::string> serviceName;
        std::optional<std::string> localizedName;
        const char* title;
    };
    // The service name is tried first, then the localized name, with blank ones skipped. A service
    // name equal to the interface name gives just "enp3s0": it is not repeated, and Onboard is not
    // used in its place.
    const Case cases[] = {
        {" Plant LAN ", std::nullopt, "Plant LAN · enp3s0"},
        {"enp3s0", "Onboard", "enp3s0"},
        {"  ", std::nullopt, "enp3s0"},
        {"  ", " Onboard ", "Onboard · enp3s0"},
        {std::nullopt, "", "enp3s0"},
    };
    for (const auto& testCase : cases) {
        const auto value = adapter(testCase.serviceName, testCase.localizedName);
        EXPECT_EQ(value.displayTitle(), testCase.title);
        EXPECT_EQ(value.id, "enp3s0");
    }
    const auto withAddress = adapter("Plant LAN", std::nullopt, {"10.0.0.5", "10.0.0.6"});
    // The picker shows the first address only, while the summary further down joins them all.
    EXPECT_EQ(withAddress.pickerTitle(), "Plant LAN · enp3s0 · 10.0.0.5");
    EXPECT_EQ(withAddress.displayName(), "Plant LAN · enp3s0 (00:11:22:33:44:55)");
    EXPECT_EQ(withAddress.ipv4SummaryText(), "10.0.0.5, 10.0.0.6");
    EXPECT_EQ(adapter(std::nullopt, std::nullopt).ipv4SummaryText(), "No IPv4");
}

TEST(ProfinetDCPNetworkInterface, AddressConfigurations) {
    auto value = adapter(std::nullopt, std::nullopt, {"10.0.0.5", "10.0.0.6"});
    const std::vector<ProfinetIPv4AddressConfiguration> resolved{
        {"10.0.0.5", "255.255.255.0"}, {"10.0.0.6", "255.255.255.0"}};
    // With no mask and no explicit configurations, each address gets 255.255.255.0. The first
    // entry is the primary one, and the aliases are those after it.
    EXPECT_EQ(value.resolvedIPv4AddressConfigurations(), resolved);
    EXPECT_EQ(value.ipv4Aliases(), std::vector<ProfinetIPv4AddressConfiguration>{resolved[1]});
    // A mask on the interface replaces the assumed one for the second address too.
    value.ipv4SubnetMask = "255.255.0.0";
    EXPECT_EQ(value.resolvedIPv4AddressConfigurations()[1].subnetMask, "255.255.0.0");
    // An explicit list takes over completely: it has one entry, so one is returned although two
    // plain addresses are still set, and no alias remains.
    value.ipv4AddressConfigurations = std::vector<ProfinetIPv4AddressConfiguration>{{"10.0.0.5", "255.0.0.0"}};
    EXPECT_EQ(value.resolvedIPv4AddressConfigurations().size(), 1U);
    EXPECT_TRUE(value.ipv4Aliases().empty());
    EXPECT_EQ(value.primaryIPv4Address(), "10.0.0.5");
    EXPECT_EQ(value.discoveryModeText(), "DCP + LLDP + ARP");
}

// The adapter has no address and is marked as not running, yet it stays recommended; changing the
// transport to Wi-Fi is enough to end that.
TEST(ProfinetDCPNetworkInterface, RecommendationIgnoresAddressesAndRunningFlag) {
    auto value = adapter(std::nullopt, std::nullopt);
    value.isRunning = false;
    EXPECT_TRUE(value.isRecommendedForProfinetDCP());
    EXPECT_FALSE(value.isUsableIPv4Connection());
    value.transport = Transport::wifi;
    EXPECT_FALSE(value.isRecommendedForProfinetDCP());
    EXPECT_LT(sortOrder(Transport::unknown), sortOrder(Transport::wifi));
    EXPECT_LT(sortOrder(Link::unknown), sortOrder(Link::inactive));
}

TEST(ProfinetDCPNetworkInterface, JsonRoundTripAndRequiredKeys) {
    auto value = adapter("Plant LAN", "Onboard", {"10.0.0.5"});
    // The trailing underscore is there because virtual is a C++ keyword; the JSON text is plain
    // "virtual".
    value.kind = Kind::virtual_;
    value.transport = Transport::virtual_;
    value.ipv4Gateway = "10.0.0.1";
    // False is set on purpose: the round trip must return it as false, not as absent.
    value.usesDHCP = false;
    value.ipv4AddressConfigurations = std::vector<ProfinetIPv4AddressConfiguration>{{"10.0.0.5", "255.255.255.0"}};
    const auto encoded = json::encode(value);
    EXPECT_EQ(encoded["kind"], "virtual");
    EXPECT_EQ(encoded["transport"], "virtual");
    const auto back = json::decode<ProfinetDCPNetworkInterface>(encoded);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, value);
    EXPECT_EQ(std::hash<ProfinetDCPNetworkInterface>{}(*back),
              std::hash<ProfinetDCPNetworkInterface>{}(value));

    // id is read as written, not recomputed from name.
    auto renamed = encoded;
    renamed["id"] = "other";
    EXPECT_EQ(json::decode<ProfinetDCPNetworkInterface>(renamed)->id, "other");

    for (const char* key : {"id", "name", "kind", "transport", "isConfiguredService", "isUp",
                            "isRunning", "linkStatus", "ipv4Addresses"}) {
        // Starts from the full encoding each time, so just one key is missing and the error path
        // must name that key.
        auto missing = encoded;
        missing.erase(key);
        const auto result = json::decode<ProfinetDCPNetworkInterface>(missing);
        ASSERT_FALSE(result) << key;
        EXPECT_EQ(result.error().path, key);
    }
    auto badLink = encoded;
    // An unlisted text is refused, not read as the existing unknown status.
    badLink["linkStatus"] = "up";
    EXPECT_FALSE(json::decode<ProfinetDCPNetworkInterface>(badLink));
    auto badConfiguration = encoded;
    badConfiguration["ipv4AddressConfigurations"] = json::Value::parse(R"([{"ipAddress":"x"}])");
    // The path leads through the list index to the missing inner key, even though the list itself
    // is optional.
    EXPECT_EQ(json::decode<ProfinetDCPNetworkInterface>(badConfiguration).error().message(),
              "ipv4AddressConfigurations[0].subnetMask: missing required key");
}

} // namespace
} // namespace profinet
