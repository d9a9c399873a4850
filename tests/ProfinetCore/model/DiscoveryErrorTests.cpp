/*
 * Fixes the exact message of each listed discovery error, and what makes two errors or two results
 * equal. An error is made by a named factory, some of which take a text that becomes part of the
 * message. The checks compare whole strings, so any change of wording has to be made here as well.
 */
#include "model/ProfinetDCPDiscoveryError.hpp"
#include "model/ProfinetDCPRequests.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

using Error = ProfinetDCPDiscoveryError;

// The payload is inserted unchanged, and punctuation depends on the case: "ENOBUFS" ends its
// message with no full stop, "Needs CAP_NET_RAW." brings its own, and the timeouts add one after
// the device address. The table is kept by hand, so a new case goes unchecked until it gets a row.
TEST(ProfinetDCPDiscoveryError, EveryCaseHasItsMessage) {
    struct Case {
        Error error;
        const char* message;
    };
    const Case cases[] = {
        {Error::permissionDenied("Needs CAP_NET_RAW."), "Raw Ethernet access was denied. Needs CAP_NET_RAW."},
        {Error::interfaceUnavailable("eth9"), "Interface eth9 is not available for PROFINET DCP discovery."},
        {Error::continuousSessionActive("eth0"), "Interface eth0 is already being used by continuous PROFINET discovery. Stop monitoring before starting a separate scan or sniff."},
        {Error::invalidAddress("Bad mask."), "Invalid DCP IP assignment data. Bad mask."},
        {Error::invalidName("Too long."), "Invalid PROFINET device name. Too long."},
        {Error::sendFailed("ENOBUFS"), "Could not send the PROFINET DCP frame. ENOBUFS"},
        {Error::receiveFailed("ENODEV"), "Could not read PROFINET DCP responses. ENODEV"},
        {Error::setIPRejected("x"), "PROFINET DCP Set-IP was rejected. x"},
        {Error::setIPTimedOut("00:11:22:33:44:55"), "No PROFINET DCP Set-IP response was received from 00:11:22:33:44:55."},
        {Error::setNameRejected("x"), "PROFINET DCP Set-Name was rejected. x"},
        {Error::setNameTimedOut("m"), "No PROFINET DCP Set-Name response was received from m."},
        {Error::getTimedOut("00:11:22:33:44:55"), "No PROFINET DCP Get response was received from 00:11:22:33:44:55."},
        {Error::signalRejected("x"), "PROFINET DCP Signal was rejected. x"},
        {Error::signalTimedOut("m"), "No PROFINET DCP Signal response was received from m."},
        {Error::unsupportedPlatform(), "PROFINET MAC discovery is only available on Linux because it requires raw Ethernet access."},
        {Error::noInterfaces(), "No active Ethernet or Wi-Fi interfaces were found."},
        {Error::bpfUnavailable(), "No packet socket is available. Another packet capture process may be using all AF_PACKET sockets."},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.error.errorDescription(), testCase.message);
    }
    // A payload is a value, never a format.
    EXPECT_EQ(Error::sendFailed("100% %@ %d").errorDescription(),
              "Could not send the PROFINET DCP frame. 100% %@ %d");
}

// Both parts count: the text "a" under two different cases is unequal, and so are two texts under
// the same case. Errors without a payload differ by case alone.
TEST(ProfinetDCPDiscoveryError, EqualityComparesCaseAndText) {
    EXPECT_NE(Error::noInterfaces(), Error::unsupportedPlatform());
    EXPECT_NE(Error::noInterfaces(), Error::bpfUnavailable());
    EXPECT_NE(Error::sendFailed("a"), Error::sendFailed("b"));
    EXPECT_NE(Error::sendFailed("a"), Error::receiveFailed("a"));
    EXPECT_EQ(Error::getTimedOut("m"), Error::getTimedOut("m"));
}

// A default result holds no block error, while 0 is a value that was set. Treating the two as
// equal would hide whether a block error was present at all.
TEST(ProfinetDCPResults, AbsentBlockErrorDiffersFromZero) {
    ProfinetDCPSetIPResult accepted;
    accepted.blockError = 0;
    EXPECT_NE(accepted, ProfinetDCPSetIPResult{});
}

} // namespace
} // namespace profinet
