/*
 * Checks the raw packet session: how errno values become errors for the user, how a stripped VLAN
 * tag returns to its frame, which frames the kernel filter lets through, and how opening fails.
 * The mappings and the tag work on plain values, and the filter runs on a local socket pair, so
 * none of these needs a privilege. Of the two tests that open a session, one gives up the
 * capability first and the other is skipped without it.
 */
#include "platform/linux/PacketSession.hpp"

#include "support/ThreadCapabilities.hpp"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <thread>

namespace profinet {
namespace {

using Error = ProfinetDCPDiscoveryError;
using packet_session::VLANAuxiliaryData;

const std::string capabilityText = "Grant the app permission to open raw packet sockets "
                                   "(CAP_NET_RAW) or run the debug build with sufficient "
                                   "privileges.";
const std::string sandboxText = "The Linux app sandbox blocks access to raw packet sockets "
                                "(CAP_NET_RAW), which PROFINET DCP needs for raw Ethernet "
                                "discovery. Use the bundled command-line scanner outside the "
                                "sandbox.";

// Whether the scanner finds itself sandboxed with APP_SANDBOX_CONTAINER_ID set to `value`
// (unset when null). The variable is set in a child process of the test's own, which has one
// thread: a setenv beside another thread's getenv crashes.
void expectSandboxedWith(const char* value, bool sandboxed) {
    // The child answers through its exit status, 0 when isSandboxed agrees with the expectation.
    // _Exit ends it without running the exit handlers and static destructors it took over from the
    // test process.
    EXPECT_EXIT(
        {
            value != nullptr ? ::setenv("APP_SANDBOX_CONTAINER_ID", value, 1)
                             : ::unsetenv("APP_SANDBOX_CONTAINER_ID");
            std::_Exit(ProfinetDCPBPFScanner::isSandboxed() == sandboxed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (value != nullptr ? value : "unset");
}

TEST(PacketSession, ErrorMapping) {
    using namespace packet_session;
    EXPECT_EQ(socketCreationError(EPERM, false), Error::permissionDenied(capabilityText));
    EXPECT_EQ(socketCreationError(EACCES, false), Error::permissionDenied(capabilityText));
    // The same errno gives other advice inside a sandbox, where the text points to the
    // command-line scanner instead of the capability.
    EXPECT_EQ(socketCreationError(EPERM, true), Error::permissionDenied(sandboxText));
    // None of these is a matter of permission, so none may ask the user for a capability.
    for (const int exhausted : {EMFILE, ENFILE, ENOBUFS, ENOMEM, EAFNOSUPPORT}) {
        EXPECT_EQ(socketCreationError(exhausted, false), Error::bpfUnavailable()) << exhausted;
    }

    EXPECT_EQ(configurationError(EPERM), Error::permissionDenied("Operation not permitted"));
    EXPECT_EQ(configurationError(EACCES), Error::permissionDenied("Permission denied"));
    EXPECT_EQ(configurationError(ENODEV), Error::receiveFailed("No such device"));

    // An adapter set down pauses reading; only real failures end it.
    for (const int waited : {EAGAIN, EINTR, ENETDOWN}) {
        EXPECT_EQ(readError(waited), std::nullopt) << waited;
    }
    EXPECT_EQ(readError(ENODEV), Error::receiveFailed("No such device"));
    EXPECT_EQ(readError(EBADF), Error::receiveFailed("Bad file descriptor"));
}

TEST(PacketSession, SandboxIsTheEnvironmentVariable) {
    expectSandboxedWith("com.example.quillmont", true);
    expectSandboxedWith(nullptr, false);
}

TEST(PacketSession, RestoresStrippedVLANTag) {
    // A DCP Identify response as the kernel hands it over after taking the 802.1Q tag off.
    const std::vector<uint8_t> stripped = {0x00, 0x1b, 0x21, 0x3c, 0x4d, 0x5e, // destination
                                           0x00, 0x0e, 0x8c, 0x01, 0x02, 0x03, // source
                                           0x88, 0x92, // EtherType DCP (the inner type)
                                           0xfe, 0xff, 0x05, 0x01}; // FrameID, Identify response
    const auto tagged = [&](std::vector<uint8_t> tag) {
        auto frame = stripped;
        // Offset 12 follows the two 6-byte addresses, so the tag comes before the inner EtherType
        // 0x8892.
        frame.insert(frame.begin() + 12, tag.begin(), tag.end());
        return frame;
    };
    struct Case {
        const char* name;
        VLANAuxiliaryData auxiliary;
        std::vector<uint8_t> expected;
    };
    // The auxiliary values are status, tag control and TPID. 0xc064 splits into priority 6 (0xc000
    // >> 13) and VID 0x064 = 100. The status bits decide, not the values: VID 0 with the valid bit
    // still gets its tag, a TPID without that bit gets none, and 0x88a8 without the TPID bit gives
    // way to 0x8100.
    const Case cases[] = {
        {"no tag", {TP_STATUS_USER, 0, 0}, stripped},
        {"802.1Q, VID 100, priority 6",
         {TP_STATUS_VLAN_VALID | TP_STATUS_VLAN_TPID_VALID, 0xc064, 0x8100},
         tagged({0x81, 0x00, 0xc0, 0x64})},
        {"802.1ad outer tag",
         {TP_STATUS_VLAN_VALID | TP_STATUS_VLAN_TPID_VALID, 0x0005, 0x88a8},
         tagged({0x88, 0xa8, 0x00, 0x05})},
        {"kernel without TPID",
         {TP_STATUS_VLAN_VALID, 0x0064, 0x88a8},
         tagged({0x81, 0x00, 0x00, 0x64})},
        {"priority tag, VID 0",
         {TP_STATUS_VLAN_VALID | TP_STATUS_VLAN_TPID_VALID, 0xc000, 0x8100},
         tagged({0x81, 0x00, 0xc0, 0x00})},
        {"TPID without tag", {TP_STATUS_VLAN_TPID_VALID, 0x0064, 0x8100}, stripped},
    };
    for (const auto& testCase : cases) {
        auto frame = stripped;
        packet_session::restoreVLANTag(frame, testCase.auxiliary);
        EXPECT_EQ(frame, testCase.expected) << testCase.name;
    }
    // Eleven bytes do not hold both addresses, so there is no offset 12 to insert at and the frame
    // must keep its size.
    std::vector<uint8_t> runt(11, 0xaa);
    packet_session::restoreVLANTag(runt, {TP_STATUS_VLAN_VALID, 0x0064, 0x8100});
    EXPECT_EQ(runt.size(), 11U);
}

// The kernel runs the same filter on a datagram socket, where no tag was taken off: the
// EtherType tests of the program decide alone.
TEST(PacketSession, FrameFilterKeepsDiscoveryTraffic) {
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sockets), 0);
    // Attached before the first send, because the filter judges a datagram as it arrives, not when
    // it is read.
    ASSERT_EQ(PacketSession::attachFrameFilter(sockets[1]), 0);

    const auto frame = [](std::vector<uint8_t> typeAndPayload) {
        std::vector<uint8_t> bytes = {0x01, 0x0e, 0xcf, 0x00, 0x00, 0x00,
                                      0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
        bytes.insert(bytes.end(), typeAndPayload.begin(), typeAndPayload.end());
        // Pads with zeros to 60 bytes, the smallest Ethernet frame without its checksum; max keeps
        // a longer one from being cut.
        bytes.resize(std::max<std::size_t>(bytes.size(), 60));
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool passes;
    };
    // The tagged frame passes on its outer type 0x8100 although it carries IPv4, which is dropped
    // when untagged. The runt ends at byte 12, where the EtherType would begin, so it has no type
    // to match.
    const Case cases[] = {
        {"DCP", frame({0x88, 0x92, 0xfe, 0xfe, 0x05, 0x00}), true},
        {"LLDP", frame({0x88, 0xcc, 0x02, 0x07, 0x04}), true},
        {"ARP", frame({0x08, 0x06, 0x00, 0x01, 0x08, 0x00}), true},
        {"802.1Q-tagged IPv4", frame({0x81, 0x00, 0x00, 0x64, 0x08, 0x00, 0x45}), true},
        {"IPv4", frame({0x08, 0x00, 0x45, 0x00}), false},
        {"IPv6", frame({0x86, 0xdd, 0x60, 0x00}), false},
        {"PROFINET RT", frame({0x88, 0x93}), false},
        {"runt", std::vector<uint8_t>(12, 0x88), false},
    };
    std::vector<std::vector<uint8_t>> expected;
    for (const auto& testCase : cases) {
        // A datagram the filter drops still counts as sent in full, so only the receiving end
        // shows the verdict.
        ASSERT_EQ(::send(sockets[0], testCase.bytes.data(), testCase.bytes.size(), 0),
                  static_cast<ssize_t>(testCase.bytes.size()));
        if (testCase.passes) {
            expected.push_back(testCase.bytes);
        }
    }
    std::vector<std::vector<uint8_t>> received;
    std::vector<uint8_t> buffer(2048);
    // Sending on a local pair queues at once, so the first recv that would block means that
    // nothing is left.
    for (ssize_t length;
         (length = ::recv(sockets[1], buffer.data(), buffer.size(), MSG_DONTWAIT)) >= 0;) {
        received.emplace_back(buffer.begin(), buffer.begin() + length);
    }
    EXPECT_EQ(received, expected);
    ::close(sockets[0]);
    ::close(sockets[1]);
}

// Capabilities belong to a thread: this one gives up CAP_NET_RAW and tries to open.
TEST(PacketSession, WithoutRawCapabilityPermissionIsDenied) {
    if (ProfinetDCPBPFScanner::isSandboxed()) {
        GTEST_SKIP() << "inside an app sandbox the refusal names the sandbox";
    }
    std::optional<tl::expected<PacketSession, Error>> result;
    bool dropped = false;
    // A thread of its own loses the capability, which leaves later tests theirs. The drop must
    // come before open, and the join lets both results be read here without a race.
    std::thread([&] {
        dropped = testing::dropRawSocketCapabilityOfThisThread();
        result = PacketSession::open("lo");
    }).join();
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error(), Error::permissionDenied(capabilityText));
    EXPECT_NE(result->error().errorDescription().find("CAP_NET_RAW"), std::string::npos);
}

TEST(PacketSession, AdapterNameMustFitFifteenBytes) {
    // Protocol 0 receives nothing; the socket only finds out whether this process may open one.
    const int probe = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        GTEST_SKIP() << "no CAP_NET_RAW";
    }
    ::close(probe);
    // Neither adapter exists: 15 bytes get as far as the kernel's lookup.
    EXPECT_EQ(PacketSession::open("qlio-absent-15b").error(),
              Error::receiveFailed("No such device"));
    // IFNAMSIZ is 16 with the terminating null, so 16 characters no longer fit, and the error
    // carries the name instead of the kernel's text.
    EXPECT_EQ(PacketSession::open("qlio-absent-16by").error(),
              Error::interfaceUnavailable("qlio-absent-16by"));
}

} // namespace
} // namespace profinet
