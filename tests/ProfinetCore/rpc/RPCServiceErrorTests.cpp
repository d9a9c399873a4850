/*
 * Checks the error type that the RPC code returns: the message each case produces and how two
 * errors compare. Errors are made through named factory functions, most of which take a text that
 * ends up in the message. The tests need no socket, since they only build errors and read them
 * back.
 */
#include "rpc/ProfinetRPCServiceError.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

using Error = ProfinetRPCServiceError;

TEST(ProfinetRPCServiceError, EveryCaseHasItsMessage) {
    struct Case {
        Error error;
        const char* message;
    };
    // Most cases put their own words around the text. An unsupported record shows its text alone,
    // so whoever creates it must pass a full sentence.
    const Case cases[] = {
        {Error::invalidHost("300.1.1.1"), "Invalid PROFINET RPC host: 300.1.1.1"},
        {Error::missingSourceMAC("eth1"), "Missing local MAC address for interface eth1."},
        {Error::socketUnavailable("Operation not permitted"), "PROFINET RPC socket unavailable: Operation not permitted"},
        {Error::connectFailed("Network is unreachable"), "PROFINET RPC connect failed: Network is unreachable"},
        {Error::sendFailed("No route to host"), "PROFINET RPC send failed: No route to host"},
        {Error::receiveTimedOut("192.168.0.10"), "PROFINET RPC timed out while waiting for 192.168.0.10."},
        {Error::receiveFailed("Connection refused"), "PROFINET RPC receive failed: Connection refused"},
        {Error::malformedResponse("Short PNIO response."), "Malformed PROFINET RPC response: Short PNIO response."},
        {Error::unsupportedRecord("Unsupported topology reference schema 2."), "Unsupported topology reference schema 2."},
        {Error::missingIPAddress(), "PROFINET RPC needs a management IP address."},
        {Error::missingVendorOrDeviceID(), "PROFINET RPC needs DCP vendor and device IDs."},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.error.errorDescription(), testCase.message);
    }
    // Payloads are values, never formats.
    EXPECT_EQ(Error::unsupportedRecord("100% %@").errorDescription(), "100% %@");
    // The text stays unchanged behind a prefix as well.
    EXPECT_EQ(Error::receiveFailed("%d %@").errorDescription(), "PROFINET RPC receive failed: %d %@");
}

TEST(ProfinetRPCServiceError, EqualityComparesCaseAndText) {
    EXPECT_EQ(Error::sendFailed("a"), Error::sendFailed("a"));
    EXPECT_NE(Error::sendFailed("a"), Error::sendFailed("b"));
    // Equal texts are not enough, the case has to match too.
    EXPECT_NE(Error::sendFailed("a"), Error::receiveFailed("a"));
    // Without a text, the case alone tells two errors apart.
    EXPECT_NE(Error::missingIPAddress(), Error::missingVendorOrDeviceID());
}

} // namespace
} // namespace profinet
