/*
 * Checks the SNMP probe of one host over loopback, together with the socket, reverse lookup and
 * MAC filter it is built from. Each probe test starts a scripted agent, points probeHost at the
 * agent's port, and compares the result and the requests the agent recorded. The expected exchange
 * is one GET for three system values, then GETNEXT steps down the ifPhysAddress column; an
 * unusable first answer ends the probe without a result. The socket tests read options back with
 * getsockopt, so they need Linux and an adapter named lo.
 */
#include "platform/linux/SNMPSocket.hpp"
#include "routed/ProfinetRoutedDiscoveryService.hpp"

#include "ProfinetCore/routed/LoopbackSNMPAgent.hpp"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstring>

namespace profinet {
namespace {

using testing::LoopbackSNMPAgent;
using testing::SNMPOID;
using testing::SNMPRequest;
using testing::snmpResponse;

const SNMPOID sysDescr{1, 3, 6, 1, 2, 1, 1, 1, 0};
const SNMPOID sysObjectID{1, 3, 6, 1, 2, 1, 1, 2, 0};
const SNMPOID sysName{1, 3, 6, 1, 2, 1, 1, 5, 0};
// The bare column, without a row index, so that the first GETNEXT from it lands on row 1.
const SNMPOID ifPhysAddress{1, 3, 6, 1, 2, 1, 2, 2, 1, 6};

SNMPOID row(uint32_t index) {
    SNMPOID oid = ifPhysAddress;
    oid.push_back(index);
    return oid;
}

std::vector<uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The blanks and the line end around the description are there to be trimmed. The identifier is
// BER: 0x2B packs 1.3 as 1 * 40 + 3 = 43, and A1 69 is 0x21 * 128 + 0x69 = 4329.
const std::vector<ProfinetSNMPValue> systemGroup{
    {sysDescr, 0x04, bytes("  SIMATIC NET CP 1543-1\r\n")},
    {sysObjectID, 0x06, {0x2B, 0x06, 0x01, 0x04, 0x01, 0xA1, 0x69, 0x06, 0x01, 0x02}},
    {sysName, 0x04, bytes("cp-line1")}};

RoutedHostProbeRequest localRequest(const LoopbackSNMPAgent& agent, bool reverseDNS = false,
                                    double timeout = 1.0) {
    return {"127.0.0.1", "lo", "kestra", timeout, reverseDNS, agent.port()};
}

/// An agent with the system group and an interface table whose rows are `rows` in order
/// (index from 1).
LoopbackSNMPAgent::Script agentWith(std::vector<ProfinetSNMPValue> system,
                                    std::vector<ProfinetSNMPValue> rows) {
    // The script owns both lists, so it stays valid after agentWith has returned.
    return [system = std::move(system), rows = std::move(rows)](
               const SNMPRequest& request) -> std::optional<std::vector<uint8_t>> {
        // 0xA0 is a GET. The whole system list goes back whatever was asked, which lets a test add
        // bindings nobody requested.
        if (request.pduTag == 0xA0) {
            return snmpResponse(request.requestID, system);
        }
        const SNMPOID& asked = request.identifiers.at(0);
        for (const auto& value : rows) {
            // The first row above the asked identifier is its successor, so the rows must be in
            // ascending order. The bare column sorts before row(1), and asking for row(1) gives
            // row(2).
            if (asked < value.oid) {
                return snmpResponse(request.requestID, {value});
            }
        }
        // The asked identifier is echoed, so a caller that carries on from the answer asks the
        // same question again.
        return snmpResponse(request.requestID, {{asked, 0x82, {}}}); // endOfMibView
    };
}

// Rows 1 and 2 hold no usable address and row 3 ends the walk. Row 4 is there to show that the
// first usable address wins: one GET and three GETNEXT make four requests, and row 4 is not
// fetched.
TEST(RoutedHostProbe, ReadsTheSystemGroupAndWalksToTheFirstUsableMAC) {
    LoopbackSNMPAgent agent(
        agentWith(systemGroup, {{row(1), 0x04, {}},                                   // loopback
                                {row(2), 0x04, {0, 0, 0, 0, 0, 0}},                   // tunnel
                                {row(3), 0x04, {0x00, 0x1B, 0x1B, 0x12, 0x34, 0x56}}, // Ethernet
                                {row(4), 0x04, {0x00, 0x1B, 0x1B, 0x12, 0x34, 0x57}}}));
    const auto result = ProfinetRoutedDiscoveryService::probeHost(localRequest(agent, true));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result,
              (RoutedHostProbeResult{"127.0.0.1", "cp-line1", "SIMATIC NET CP 1543-1",
                                     "1.3.6.1.4.1.4329.6.1.2", "00:1b:1b:12:34:56", "localhost"}));

    const auto requests = agent.requests();
    ASSERT_EQ(requests.size(), 4U);
    EXPECT_EQ(requests[0].pduTag, 0xA0);
    EXPECT_EQ(requests[0].identifiers, (std::vector<SNMPOID>{sysDescr, sysObjectID, sysName}));
    // An SNMP request ID is a signed 32-bit INTEGER, so it must stay below 2^31 = 2147483648 to be
    // positive.
    EXPECT_LT(requests[0].requestID, 2147483648U);
    EXPECT_GE(requests[0].requestID, 1U);
    // GetNext follows the rows, with ids r + 2, r + 3... after the GET's r + 1.
    const std::vector<SNMPOID> walked{ifPhysAddress, row(1), row(2)};
    for (std::size_t step = 0; step < walked.size(); ++step) {
        EXPECT_EQ(requests[step + 1].pduTag, 0xA1);
        EXPECT_EQ(requests[step + 1].identifiers, std::vector<SNMPOID>{walked[step]});
        EXPECT_EQ(requests[step + 1].requestID, requests[0].requestID + 1 + step);
    }
}

// A missing MAC is no failure: the answered GET is enough for a result, and only macAddress stays
// empty.
TEST(RoutedHostProbe, AnswersWithoutUsableMAC) {
    struct Case {
        const char* name;
        std::vector<ProfinetSNMPValue> rows;
        std::size_t getNextRequests;
    };
    std::vector<ProfinetSNMPValue> unusable;
    // The remainder by 3 picks the value: rows 1, 4, 7 are all zeros, rows 2, 5, 8 have seven
    // bytes, rows 3, 6, 9 are all ones. Twenty rows outnumber the 12 steps, so the step limit ends
    // the walk and not the end of the table.
    for (uint32_t index = 1; index <= 20; ++index) {
        std::vector<uint8_t> value = index % 3 == 0   ? std::vector<uint8_t>(6, 0xFF)
                                     : index % 3 == 1 ? std::vector<uint8_t>(6, 0x00)
                                                      : std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7};
        unusable.push_back({row(index), 0x04, value});
    }
    // In the second case the step after row 1 returns an identifier of column 7, which ends the
    // walk after two GETNEXT. The cases with 12 never leave the column and run into the step
    // limit.
    const Case cases[] = {
        {"only empty, all-zero, all-ones or long values in 12 steps", unusable, 12},
        {"the walk leaves the column",
         {{row(1), 0x04, {}}, {{1, 3, 6, 1, 2, 1, 2, 2, 1, 7, 1}, 0x02, {1}}},
         2},
        {"end of the MIB view at once", {}, 12}, // the same identifier comes back each time
        {"a MAC that is no OCTET STRING, then the end of the view",
         {{row(1), 0x02, {0, 0x1B, 0x1B, 1, 2, 3}}},
         12},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LoopbackSNMPAgent agent(agentWith(systemGroup, testCase.rows));
        const auto result = ProfinetRoutedDiscoveryService::probeHost(localRequest(agent));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->systemName, "cp-line1");
        EXPECT_FALSE(result->macAddress);
        EXPECT_FALSE(result->dnsName);
        // The added 1 is the GET for the system group.
        EXPECT_EQ(agent.requests().size(), 1 + testCase.getNextRequests);
    }
}

// The GET is answered but gives no usable value, and the host still counts as found: the result
// holds just its address and the MAC.
TEST(RoutedHostProbe, ReadsOnlyUsableSystemValues) {
    // Values of the wrong type or not UTF-8 are absent; identifiers of other lengths are not
    // looked at; a later binding overrides an earlier one.
    LoopbackSNMPAgent agent(
        agentWith({{sysDescr, 0x04, {0xC3, 0x28}},                 // not UTF-8
                   {sysObjectID, 0x04, bytes("1.3.6.1.4.1.4329")}, // text, not an identifier
                   {sysName, 0x04, bytes("first")},
                   {{1, 3, 6, 1, 2, 1, 1, 5, 0, 0}, 0x04, bytes("ignored")}, // ten components
                   {sysName, 0x04, bytes(" \t ")}}, // overrides: blank is absent
                  {{row(1), 0x04, {0x02, 0x00, 0x00, 0x00, 0x00, 0x01}}}));
    const auto result = ProfinetRoutedDiscoveryService::probeHost(localRequest(agent));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (RoutedHostProbeResult{"127.0.0.1", std::nullopt, std::nullopt, std::nullopt,
                                              "02:00:00:00:00:01", std::nullopt}));
}

// The GET decides whether there is a host at all. An error status, an empty binding list, bytes
// that are no SNMP and silence all give no result after exactly one request, so there is no retry
// either.
TEST(RoutedHostProbe, NoResultWithoutAUsableFirstAnswer) {
    struct Case {
        const char* name;
        LoopbackSNMPAgent::Script script;
    };
    const Case cases[] = {
        {"error-status noSuchName",
         [](const SNMPRequest& request) {
             return std::optional(snmpResponse(request.requestID, systemGroup, 2));
         }},
        {"no binding",
         [](const SNMPRequest& request) {
             return std::optional(snmpResponse(request.requestID, {}));
         }},
        {"not SNMP",
         [](const SNMPRequest&) {
             return std::optional(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
         }},
        {"silence", [](const SNMPRequest&) { return std::optional<std::vector<uint8_t>>(); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LoopbackSNMPAgent agent(testCase.script);
        // The short time-out of 0.1 s keeps the silent case quick.
        EXPECT_FALSE(ProfinetRoutedDiscoveryService::probeHost(localRequest(agent, true, 0.1)));
        EXPECT_EQ(agent.requests().size(), 1U); // no walk, and no lookup either
    }
}

TEST(RoutedHostProbe, AClosedPortFailsWithoutWaitingForTheTimeOut) {
    // The inner block ends the agent before the probe starts, which leaves a port number that was
    // in use a moment ago and that this test no longer serves.
    std::optional<uint16_t> closedPort;
    {
        LoopbackSNMPAgent agent([](const SNMPRequest&) { return std::nullopt; });
        closedPort = agent.port();
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ProfinetRoutedDiscoveryService::probeHost(
        {"127.0.0.1", "lo", "kestra", 5.0, true, *closedPort}));
    // The probe may wait 5 s, so a failure in under 4 s cannot come from the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(SNMPSocket, SetsTimeOutsAndBindsToTheAdapter) {
    struct Case {
        double timeout;
        long seconds;
        long microseconds;
    };
    // The fraction becomes microseconds: 1.5 s is 1 s and 500000, and 0.1234567 s is 123456.7,
    // expected as 123457.
    for (const Case& testCase : {Case{0.25, 0, 250000}, Case{1.5, 1, 500000}, Case{5.0, 5, 0},
                                 Case{0.1234567, 0, 123457}}) {
        auto socket = SNMPSocket::open("127.0.0.1", "lo", testCase.timeout, 16100);
        ASSERT_TRUE(socket);
        for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
            timeval value{};
            socklen_t length = sizeof value;
            ASSERT_EQ(::getsockopt(socket->fileDescriptor(), SOL_SOCKET, option, &value, &length),
                      0);
            EXPECT_EQ(value.tv_sec, testCase.seconds) << testCase.timeout;
            // The kernel keeps the time-out in its own ticks; allow their rounding.
            EXPECT_NEAR(double(value.tv_usec), double(testCase.microseconds), 10000.0)
                << testCase.timeout;
        }
    }
    auto bound = SNMPSocket::open("127.0.0.1", "lo", 0.5);
    ASSERT_TRUE(bound);
    char device[IFNAMSIZ] = {};
    socklen_t length = sizeof device;
    ASSERT_EQ(::getsockopt(bound->fileDescriptor(), SOL_SOCKET, SO_BINDTODEVICE, device, &length),
              0);
    EXPECT_STREQ(device, "lo");

    // An unknown adapter is no error for open: the socket comes back unbound, which reads as an
    // empty device name.
    auto unknownAdapter = SNMPSocket::open("127.0.0.1", "no-such-adapter0", 0.5);
    ASSERT_TRUE(unknownAdapter);
    // Both must be reset. The buffer still holds "lo" and the first call changed length; for an
    // unbound socket the kernel writes no name, so the old one would be compared.
    std::memset(device, 0, sizeof device);
    length = sizeof device;
    ASSERT_EQ(::getsockopt(unknownAdapter->fileDescriptor(), SOL_SOCKET, SO_BINDTODEVICE, device,
                           &length),
              0);
    EXPECT_STREQ(device, "");

    // A host must be a complete dotted IPv4 address. Three parts, a part of 256, a name, an empty
    // text and a trailing blank are each refused with EINVAL.
    for (const char* host : {"10.0.0", "10.0.0.256", "host.example", "", "10.0.0.1 "}) {
        const auto refused = SNMPSocket::open(host, "lo", 0.5);
        ASSERT_FALSE(refused) << host;
        EXPECT_EQ(refused.error(), (SNMPSocketError{SNMPSocketError::Case::system, EINVAL}));
    }
}

TEST(SNMPSocket, ReverseLookup) {
    EXPECT_EQ(reverseDNSName("127.0.0.1"), "localhost");
    EXPECT_EQ(reverseDNSName("not an address"), std::nullopt);
}

// A usable address is an OCTET STRING (0x04) of exactly six bytes that are neither all zero nor
// all ones. One differing byte is enough, as 00:00:00:00:00:ff shows, and another tag refuses even
// six plausible bytes.
TEST(RoutedHostProbe, UsableMACAddresses) {
    EXPECT_EQ(usableMACAddress(0x04, {0x00, 0x1B, 0x1B, 0xAB, 0xCD, 0xEF}), "00:1b:1b:ab:cd:ef");
    EXPECT_EQ(usableMACAddress(0x04, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), std::nullopt);
    EXPECT_EQ(usableMACAddress(0x04, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), std::nullopt);
    EXPECT_EQ(usableMACAddress(0x04, {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}), "00:00:00:00:00:ff");
    EXPECT_EQ(usableMACAddress(0x04, {1, 2, 3, 4, 5}), std::nullopt);
    EXPECT_EQ(usableMACAddress(0x81, {1, 2, 3, 4, 5, 6}), std::nullopt);
}

} // namespace
} // namespace profinet
