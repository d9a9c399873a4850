#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace profinet {

/// One variable binding of an SNMP response.
struct ProfinetSNMPValue {
    std::vector<uint32_t> oid;
    /// The value's BER identifier octet as received: 0x04 OCTET STRING, 0x06 OBJECT IDENTIFIER,
    /// 0x02 INTEGER, 0x05 NULL, 0x80-0x82 the SNMPv2 exceptions, or anything else.
    uint8_t tag = 0;
    /// The value's content octets, without identifier and length.
    std::vector<uint8_t> bytes;

    bool operator==(const ProfinetSNMPValue&) const = default;
};

/// SNMP version 2c messages (RFC 1901, RFC 3416) in the Basic Encoding Rules of ITU-T X.690,
/// as far as a scan needs them: GetRequest and GetNextRequest with NULL values out, Response in.
/// Pure functions without state.
namespace ProfinetSNMPCodec {

enum class CodecError { malformed };

inline constexpr uint8_t getRequestTag = 0xA0;
inline constexpr uint8_t getNextRequestTag = 0xA1;
inline constexpr uint8_t responseTag = 0xA2;

inline constexpr uint8_t integerTag = 0x02;
inline constexpr uint8_t octetStringTag = 0x04;
inline constexpr uint8_t nullTag = 0x05;
inline constexpr uint8_t objectIdentifierTag = 0x06;
inline constexpr uint8_t sequenceTag = 0x30;
/// RFC 3416 exceptions, returned in place of a value.
inline constexpr uint8_t noSuchObjectTag = 0x80;
inline constexpr uint8_t noSuchInstanceTag = 0x81;
inline constexpr uint8_t endOfMibViewTag = 0x82;

/// The complete request message: version 1 (v2c), the community's UTF-8 bytes, the PDU with
/// `pduTag` (GetRequest or GetNextRequest), error-status and error-index 0, and one binding
/// with a NULL value per identifier, in order.
std::vector<uint8_t> encodeRequest(uint32_t requestID, std::string_view community, uint8_t pduTag,
                                   const std::vector<std::vector<uint32_t>>& objectIdentifiers);

/// The bindings of a Response PDU in message order (possibly none). Anything else, an
/// error-status other than 0 included, is malformed; no partial result.
tl::expected<std::vector<ProfinetSNMPValue>, CodecError>
decodeResponse(std::span<const uint8_t> datagram);

/// The components of an OBJECT IDENTIFIER's content octets; malformed when empty, when a
/// component needs more than 32 bits or when the content ends inside a non-zero component.
tl::expected<std::vector<uint32_t>, CodecError>
decodeObjectIdentifier(std::span<const uint8_t> content);

/// The components in decimal joined with "." ("1.3.6.1.2.1.1.5.0").
std::string dottedText(const std::vector<uint32_t>& oid);

} // namespace ProfinetSNMPCodec

} // namespace profinet
