// The RPC socket against peers on the loopback interface only.

#include "platform/linux/ProfinetRPCUDPSocket.hpp"
#include "rpc/ProfinetRPCIssue.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace profinet {
namespace {

using Error = ProfinetRPCServiceError;

// A UDP socket bound to a free loopback port.
struct LoopbackPeer {
    int descriptor = -1;
    uint16_t port = 0;

    // The zeroed address asks for port 0, which lets the kernel pick a free port; getsockname then
    // reads back which one it was.
    LoopbackPeer() {
        descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
        // Kept in host byte order, as the tests pass it on to open().
        port = ntohs(address.sin_port);
    }
    ~LoopbackPeer() { ::close(descriptor); }

    // Answers the next datagram with `answer`.
    void answerNext(const std::vector<uint8_t>& answer) const {
        // The receive blocks without a time limit, so the request has to be sent before this is
        // called. It also supplies the sender's address, which the answer needs.
        std::vector<uint8_t> buffer(2048);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ::recvfrom(descriptor, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                   &length);
        ::sendto(descriptor, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 length);
    }
};

TEST(RPCUDPSocket, RefusesHostsThatAreNotDottedQuads) {
    // A name, three parts, a part above 255, an empty text and an IPv6 address: nothing is looked
    // up, and the error carries the host as given.
    for (const char* host : {"plc-1", "192.168.0", "192.168.0.256", "", "::1"}) {
        auto socket = ProfinetRPCUDPSocket::open(host, 0.1, 34964);
        ASSERT_FALSE(socket) << host;
        EXPECT_EQ(socket.error(), Error::invalidHost(host));
    }
}

TEST(RPCUDPSocket, ExchangesDatagramsAndCutsLongOnes) {
    LoopbackPeer peer;
    auto socket = ProfinetRPCUDPSocket::open("127.0.0.1", 2.0, peer.port);
    ASSERT_TRUE(socket);
    EXPECT_EQ((*socket)->timeout(), std::chrono::seconds(2));
    std::vector<uint8_t> request{1, 2, 3};
    ASSERT_TRUE((*socket)->send(request));
    // One thread is enough, because the kernel queues the request on the peer's socket until it is
    // read here.
    peer.answerNext(std::vector<uint8_t>(5000, 0x42));
    auto answer = (*socket)->receive(ProfinetRPCTransport::Clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(answer);
    // 5000 bytes were sent. The rest of the datagram is dropped and the read still counts as a
    // success.
    EXPECT_EQ(answer->size(), 4096u);
}

TEST(RPCUDPSocket, SilenceEndsAtTheDeadline) {
    LoopbackPeer peer;
    auto socket = ProfinetRPCUDPSocket::open("127.0.0.1", 0.05, peer.port);
    ASSERT_TRUE(socket);
    ASSERT_TRUE((*socket)->send(std::vector<uint8_t>{1}));
    // receive() takes a point in time, not a duration, so the timeout is added to the present
    // time.
    auto answer = (*socket)->receive(ProfinetRPCTransport::Clock::now() + (*socket)->timeout());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), Error::receiveTimedOut("127.0.0.1"));
}

TEST(RPCUDPSocket, ClosedPortIsReportedAtOnce) {
    uint16_t closedPort = 0;
    {
        LoopbackPeer peer; // bound, then closed: the port is free again
        // Copied out before the end of the scope closes the peer.
        closedPort = peer.port;
    }
    auto socket = ProfinetRPCUDPSocket::open("127.0.0.1", 30.0, closedPort);
    ASSERT_TRUE(socket);
    ASSERT_TRUE((*socket)->send(std::vector<uint8_t>{1}));
    auto started = ProfinetRPCTransport::Clock::now();
    auto answer = (*socket)->receive(started + std::chrono::seconds(30));
    ASSERT_FALSE(answer);
    // On loopback the kernel answers a datagram to a closed port with an ICMP error, which a
    // connected UDP socket reports as a refused connection. The 30-second limit keeps this apart
    // from a timeout.
    EXPECT_EQ(answer.error(), Error::receiveFailed("Connection refused"));
    EXPECT_EQ(answer.error().issue().code, "rpc.io");
}

TEST(RPCUDPSocket, ClosesOnce) {
    LoopbackPeer peer;
    auto socket = ProfinetRPCUDPSocket::open("127.0.0.1", 1.0, peer.port);
    ASSERT_TRUE(socket);
    (*socket)->close();
    // The descriptor is reset on closing, so a second close cannot hit a number the system has
    // since given to another file.
    EXPECT_EQ((*socket)->descriptor(), -1);
    (*socket)->close();
}

} // namespace
} // namespace profinet
