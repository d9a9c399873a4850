// Raw Ethernet I/O for real: two network namespaces of the test's own joined by a veth pair,
// a packet session on each end. Sessions are opened on a thread that entered the namespace;
// their sockets stay there when used from the test's thread.

#include "platform/linux/PacketSession.hpp"
#include "platform/linux/ProfinetPacketFrameIO.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace profinet {
namespace {

using Clock = std::chrono::steady_clock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* prefix = "qlio-";

// Runs `body` on a thread that has entered the named network namespace.
template <class Body> auto inNamespace(const std::string& name, Body&& body) {
    std::optional<decltype(body())> result;
    std::thread([&] {
        const int file = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (file >= 0 && ::setns(file, CLONE_NEWNET) == 0) {
            result = body();
        }
        if (file >= 0) {
            ::close(file);
        }
    }).join();
    return result;
}

bool ip(const std::string& arguments) {
    return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// A veth end set up drops what it is given until the kernel's link watch has seen the carrier
// and attached the queueing discipline, which can take up to a second on a busy machine.
bool waitUntilRunning(const std::string& space, const std::string& adapter) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    do {
        if (ip("-n " + space + " link show dev " + adapter +
               " | grep 'LOWER_UP.*state UP' | grep -qv 'qdisc noop'")) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return false;
}

// Namespaces of a test run that crashed are named after a process that no longer exists.
void removeAbandonedNamespaces() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
        const auto name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        const auto owner = name.substr(5, name.find('-', 5) - 5);
        if (!std::filesystem::exists("/proc/" + owner)) {
            ip("netns del " + name);
        }
    }
}

// Namespaces "a" and "b" joined by the veth pair lab0 (in a) and lab1 (in b), both up.
class VethPairLab : public ::testing::Test {
protected:
    void SetUp() override {
        removeAbandonedNamespaces();
        static std::atomic<int> counter{0};
        const auto stem = prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        a = stem + "-a";
        b = stem + "-b";
        ASSERT_TRUE(ip("netns add " + a) && ip("netns add " + b));
        created = true;
        ASSERT_TRUE(ip("-n " + a + " link add lab0 type veth peer name lab1 netns " + b));
        ASSERT_TRUE(ip("-n " + a + " link set lab0 up") && ip("-n " + b + " link set lab1 up"));
        ASSERT_TRUE(waitUntilRunning(a, "lab0") && waitUntilRunning(b, "lab1"));
    }
    void TearDown() override {
        if (created) {
            ip("netns del " + a);
            ip("netns del " + b);
        }
    }

    std::optional<PacketSession> open(const std::string& space, const std::string& adapter) {
        auto session = inNamespace(space, [&] { return PacketSession::open(adapter); });
        if (!session || !session->has_value()) {
            ADD_FAILURE() << "cannot open " << adapter << " in " << space << ": "
                          << (session ? session->error().errorDescription() : "no namespace");
            return std::nullopt;
        }
        return std::move(**session);
    }

    std::string a;
    std::string b;
    bool created = false;
};

// A DCP Identify All request as the tool sends it, source left for the kernel to fill in.
std::vector<uint8_t> identifyRequest(std::vector<uint8_t> tag = {}) {
    const std::vector<uint8_t> addresses = {0x01, 0x0e, 0xcf, 0x00, 0x00, 0x00,  // DCP multicast
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00}; // source: filled in
    std::vector<uint8_t> frame;
    frame.reserve(64); // also keeps GCC 12's -Warray-bounds from misreading the inserts
    frame.insert(frame.end(), addresses.begin(), addresses.end());
    frame.insert(frame.end(), tag.begin(), tag.end());
    const std::vector<uint8_t> dcp = {0x88, 0x92,              // EtherType DCP
                                      0xfe, 0xfe, 0x05, 0x00,  // Identify request
                                      0x12, 0x34, 0x56, 0x78,  // XID
                                      0x00, 0x01, 0x00, 0x04,  // response delay 1, length 4
                                      0xff, 0xff, 0x00, 0x00}; // All selector
    frame.insert(frame.end(), dcp.begin(), dcp.end());
    frame.resize(std::max<std::size_t>(frame.size(), 60));
    return frame;
}

std::vector<uint8_t> withSource(std::vector<uint8_t> frame, const std::array<uint8_t, 6>& mac) {
    std::copy(mac.begin(), mac.end(), frame.begin() + 6);
    return frame;
}

// The MAC the session's frames leave from now.
std::array<uint8_t, 6> sourceOf(const PacketSession& session) {
    const auto mac = session.sourceMACAddress();
    EXPECT_TRUE(mac.has_value()) << mac.error().errorDescription();
    return mac.value_or(std::array<uint8_t, 6>{});
}

std::vector<uint8_t> frameOfType(uint16_t etherType) {
    std::vector<uint8_t> frame(60, 0);
    frame[0] = 0xff, frame[1] = 0xff, frame[2] = 0xff, frame[3] = 0xff, frame[4] = 0xff;
    frame[5] = 0xff;
    frame[12] = static_cast<uint8_t>(etherType >> 8);
    frame[13] = static_cast<uint8_t>(etherType & 0xff);
    return frame;
}

TEST_F(VethPairLab, FrameCrossesThePairWithTheSendersMAC) {
    auto sender = inNamespace(a, [] { return ProfinetPacketFrameIO::open("lab0"); });
    ASSERT_TRUE(sender && sender->has_value());
    ProfinetFrameIO& io = ***sender;
    const auto receiver = open(b, "lab1");
    ASSERT_TRUE(receiver);

    ASSERT_TRUE(io.send(identifyRequest()).has_value());
    const auto frames = receiver->receive(0.3);
    ASSERT_TRUE(frames.has_value()) << frames.error().errorDescription();
    const auto mac = sourceOf((**sender)->session());
    EXPECT_NE(mac, (std::array<uint8_t, 6>{}));
    EXPECT_THAT(*frames, ElementsAre(withSource(identifyRequest(), mac)));
}

// The adapter's MAC changes under an open session: each frame leaves from the MAC the adapter
// has when it is sent, whatever the frame carried and whatever the adapter had at opening.
TEST_F(VethPairLab, EachFrameLeavesFromTheAdaptersMACAtSending) {
    const auto sender = open(a, "lab0");
    ASSERT_TRUE(sender);
    const auto receiver = open(b, "lab1");
    ASSERT_TRUE(receiver);
    struct Step {
        std::string text;
        std::array<uint8_t, 6> bytes;
    };
    for (const auto& [text, mac] : {Step{"02:00:00:5e:10:01", {0x02, 0, 0, 0x5e, 0x10, 0x01}},
                                    Step{"02:00:00:5e:10:02", {0x02, 0, 0, 0x5e, 0x10, 0x02}}}) {
        ASSERT_TRUE(ip("-n " + a + " link set dev lab0 address " + text));
        // A frame built with another adapter's MAC in its source field.
        const auto request = withSource(identifyRequest(), {0x02, 0, 0, 0x5e, 0x10, 0xff});
        ASSERT_TRUE(sender->send(request).has_value()) << text;
        const auto frames = receiver->receive(0.3);
        ASSERT_TRUE(frames.has_value()) << text;
        EXPECT_THAT(*frames, ElementsAre(withSource(request, mac))) << text;
        EXPECT_EQ(sourceOf(*sender), mac) << text;
    }
}

TEST_F(VethPairLab, VLANTaggedFramesArriveWithTheirTag) {
    const auto sender = open(a, "lab0");
    ASSERT_TRUE(sender);
    const auto receiver = open(b, "lab1");
    ASSERT_TRUE(receiver);
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
    };
    auto taggedIPv4 = frameOfType(0x8100);
    taggedIPv4[14] = 0x00, taggedIPv4[15] = 0x05, taggedIPv4[16] = 0x08, taggedIPv4[17] = 0x00;
    const Case cases[] = {
        {"802.1Q VID 100, priority 6", identifyRequest({0x81, 0x00, 0xc0, 0x64})},
        // Devices answer with priority tags; the tag must survive although it has VID 0.
        {"priority tag", identifyRequest({0x81, 0x00, 0xc0, 0x00})},
        // Accepted whatever it carries: the kernel's filter sees the inner IPv4 type only.
        {"802.1Q carrying IPv4", taggedIPv4},
        {"802.1ad outer tag over 802.1Q",
         identifyRequest({0x88, 0xa8, 0x00, 0x07, 0x81, 0x00, 0x00, 0x64})},
    };
    for (const auto& testCase : cases) {
        ASSERT_TRUE(sender->send(testCase.frame).has_value()) << testCase.name;
        const auto frames = receiver->receive(0.5);
        ASSERT_TRUE(frames.has_value()) << testCase.name;
        EXPECT_THAT(*frames, ElementsAre(withSource(testCase.frame, sourceOf(*sender))))
            << testCase.name;
    }
}

TEST_F(VethPairLab, OtherTrafficIsFilteredOut) {
    const auto sender = open(a, "lab0");
    ASSERT_TRUE(sender);
    const auto receiver = open(b, "lab1");
    ASSERT_TRUE(receiver);
    for (const uint16_t etherType :
         {uint16_t{0x0800}, uint16_t{0x86dd}, uint16_t{0x8893}, uint16_t{0x0806}}) {
        ASSERT_TRUE(sender->send(frameOfType(etherType)).has_value());
    }
    const auto frames = receiver->receive(0.3);
    ASSERT_TRUE(frames.has_value());
    EXPECT_THAT(*frames, ElementsAre(withSource(frameOfType(0x0806), sourceOf(*sender))));
}

TEST_F(VethPairLab, HostsOwnFramesAreNotSeen) {
    const auto sender = open(a, "lab0");
    ASSERT_TRUE(sender);
    const auto listener = open(a, "lab0");
    ASSERT_TRUE(listener);
    const auto receiver = open(b, "lab1");
    ASSERT_TRUE(receiver);
    ASSERT_TRUE(ip("-n " + a + " addr add 10.77.0.1/24 dev lab0"));

    // The host's own ARP request, sent by its IPv4 stack for a datagram to a neighbour.
    const bool sent = inNamespace(a, [] {
                          const int datagram = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                          sockaddr_in target{};
                          target.sin_family = AF_INET;
                          target.sin_port = htons(9);
                          target.sin_addr.s_addr = htonl(0x0A4D0002); // 10.77.0.2
                          const char byte = 0;
                          const bool written = ::sendto(datagram, &byte, 1, 0,
                                                        reinterpret_cast<const sockaddr*>(&target),
                                                        sizeof target) == 1;
                          ::close(datagram);
                          return written;
                      }).value_or(false);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(sender->send(identifyRequest()).has_value());

    const auto own = listener->receive(0.3);
    ASSERT_TRUE(own.has_value());
    EXPECT_THAT(*own, IsEmpty());
    const auto peer = receiver->receive(0.1);
    ASSERT_TRUE(peer.has_value());
    bool sawARP = false;
    bool sawDCP = false;
    for (const auto& frame : *peer) {
        sawARP = sawARP || (frame[12] == 0x08 && frame[13] == 0x06);
        sawDCP = sawDCP || frame == withSource(identifyRequest(), sourceOf(*sender));
    }
    EXPECT_TRUE(sawARP);
    EXPECT_TRUE(sawDCP);
}

TEST_F(VethPairLab, AdapterSetDownAndUpKeepsReceiving) {
    const auto sender = open(a, "lab0");
    ASSERT_TRUE(sender);
    const auto receiver = open(b, "lab1");
    ASSERT_TRUE(receiver);
    ASSERT_TRUE(ip("-n " + b + " link set lab1 down"));
    const auto whileDown = receiver->receive(0.3);
    ASSERT_TRUE(whileDown.has_value()) << whileDown.error().errorDescription();
    EXPECT_THAT(*whileDown, IsEmpty());

    ASSERT_TRUE(ip("-n " + b + " link set lab1 up"));
    // Both ends lost their carrier: each drops what it is given until it runs again.
    ASSERT_TRUE(waitUntilRunning(a, "lab0") && waitUntilRunning(b, "lab1"));
    ASSERT_TRUE(sender->send(identifyRequest()).has_value());
    const auto afterUp = receiver->receive(0.3);
    ASSERT_TRUE(afterUp.has_value()) << afterUp.error().errorDescription();
    EXPECT_THAT(*afterUp, ElementsAre(withSource(identifyRequest(), sourceOf(*sender))));
}

TEST_F(VethPairLab, RemovedAdapterEndsReceiving) {
    const auto receiver = open(b, "lab1");
    ASSERT_TRUE(receiver);
    ASSERT_TRUE(ip("-n " + b + " link del lab1"));
    const auto frames = receiver->receive(0.5);
    ASSERT_FALSE(frames.has_value());
    EXPECT_EQ(frames.error(), ProfinetDCPDiscoveryError::receiveFailed("No such device"));
    const auto sent = receiver->send(identifyRequest());
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(), ProfinetDCPDiscoveryError::sendFailed("No such device"));
}

// Without an Ethernet address of the adapter there is no source to put in: nothing is sent
// rather than a frame from a zero or stale MAC.
TEST_F(VethPairLab, AdapterWithoutEthernetAddressSendsNothing) {
    ASSERT_TRUE(ip("-n " + a + " tuntap add dev tun0 mode tun") &&
                ip("-n " + a + " link set tun0 up"));
    const auto session = open(a, "tun0");
    ASSERT_TRUE(session);
    const auto sent = session->send(identifyRequest());
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(),
              ProfinetDCPDiscoveryError::sendFailed("Cannot assign requested address"));
}

// A frame router's reader blocks in receive while its requests are sent on the same session.
TEST_F(VethPairLab, SendsWhileAnotherThreadReads) {
    const auto near = open(a, "lab0");
    ASSERT_TRUE(near);
    const auto far = open(b, "lab1");
    ASSERT_TRUE(far);
    std::optional<tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError>> received;
    std::thread reader([&] { received = near->receive(0.5); });
    std::vector<std::vector<uint8_t>> sent;
    for (uint8_t index = 0; index < 3; ++index) {
        auto request = identifyRequest();
        request[20] = index; // XID
        ASSERT_TRUE(near->send(request).has_value());
        ASSERT_TRUE(far->send(request).has_value());
        sent.push_back(withSource(request, sourceOf(*far)));
    }
    const auto answers = far->receive(0.2);
    reader.join();
    ASSERT_TRUE(received && received->has_value());
    EXPECT_EQ(**received, sent);
    ASSERT_TRUE(answers.has_value());
    EXPECT_EQ(answers->size(), 3U);
}

TEST_F(VethPairLab, ABurstWaitingToBeReadIsKeptWhole) {
    // 2,000 answers arrive while nobody reads: a stock receive buffer (212,992 bytes) holds a
    // few hundred; the session forces a larger one, and the kernel drops none.
    const auto receiver = open(b, "lab1");
    ASSERT_TRUE(receiver);
    EXPECT_GE(receiver->receiveBufferSize(), 8 << 20);
    auto sender = inNamespace(a, [] { return PacketSession::open("lab0"); });
    ASSERT_TRUE(sender && sender->has_value());
    constexpr std::size_t burst = 2000;
    for (std::size_t index = 0; index < burst; ++index) {
        ASSERT_TRUE((*sender)->send(identifyRequest()).has_value());
    }
    std::size_t received = 0;
    for (int read = 0; read < 100 && received < burst; ++read) {
        const auto frames = receiver->readAvailable(0.1);
        ASSERT_TRUE(frames.has_value());
        received += frames->size();
    }
    EXPECT_EQ(received, burst);
    EXPECT_EQ(receiver->takeDroppedFrameCount(), 0U);
}

TEST_F(VethPairLab, ReceiveLastsItsWindow) {
    const auto receiver = open(b, "lab1");
    ASSERT_TRUE(receiver);
    struct Case {
        double timeout;
        double atLeast;
        double atMost;
    };
    for (const auto& testCase : {Case{0, 0.01, 0.2}, Case{1, 1, 1.3}}) {
        const auto start = Clock::now();
        const auto frames = receiver->receive(testCase.timeout);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        ASSERT_TRUE(frames.has_value());
        EXPECT_THAT(*frames, IsEmpty());
        EXPECT_GE(elapsed, testCase.atLeast) << testCase.timeout;
        EXPECT_LE(elapsed, testCase.atMost) << testCase.timeout;
    }
}

TEST_F(VethPairLab, UnknownAdapterCannotBeOpened) {
    const auto session = inNamespace(a, [] { return PacketSession::open("lab1"); });
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->error(), ProfinetDCPDiscoveryError::receiveFailed("No such device"));
}

} // namespace
} // namespace profinet
