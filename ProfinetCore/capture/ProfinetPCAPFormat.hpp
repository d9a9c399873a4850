#pragma once

#include "support/Date.hpp"

#include <cstdint>

// The classic PCAP file format (tcpdump/libpcap, draft-ietf-opsawg-pcap): a 24-byte global
// header, then per frame a 16-byte record header and the captured bytes.
namespace profinet::pcap {

/// Microsecond time stamps; written in the file's byte order, so D4 C3 B2 A1 on disk means
/// little-endian and A1 B2 C3 D4 big-endian.
constexpr uint32_t microsecondMagic = 0xA1B2C3D4;
constexpr uint16_t majorVersion = 2;
constexpr uint16_t minorVersion = 4;
constexpr uint32_t snapshotLength = 65535;
/// LINKTYPE_ETHERNET.
constexpr uint32_t linkTypeEthernet = 1;
constexpr std::size_t globalHeaderSize = 24;
constexpr std::size_t recordHeaderSize = 16;

struct Timestamp {
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
};

/// The record time of a date: whole seconds and microseconds since 1970, cut (never rounded
/// up past the date); 0 before 1970, the last representable microsecond from 2106 on.
Timestamp timestamp(Date date);

/// The date of a record time: seconds + microseconds / 1,000,000 after 1970.
Date date(Timestamp timestamp);

} // namespace profinet::pcap
