/*
 * Builds SNMP request datagrams and reads response datagrams in BER, where every element is a tag,
 * a length and its content. Encoding works from the inside out, because an element's length is
 * known only once its content is finished: bindings first, then the PDU, then the message.
 * Decoding goes the other way and opens a new reader on the content of each enclosing element, so
 * a nested length cannot reach past its parent. A response is accepted or refused as a whole: one
 * malformed binding discards the values read before it. No state is kept between calls.
 */
#include "codec/ProfinetSNMPCodec.hpp"

#include "codec/ByteReader.hpp"
#include "codec/ByteWriter.hpp"

#include <algorithm>

namespace profinet::ProfinetSNMPCodec {

namespace {

// --- writing ----------------------------------------------------------------------------------

/// X.690 8.1.3: short form below 128, else 0x80 + the count of minimal big-endian octets.
void appendLength(ByteWriter& writer, std::size_t length) {
    // A length of 127 becomes 7F, 200 becomes 81 C8 and 300 becomes 82 01 2C.
    if (length < 0x80) {
        writer.appendUInt8(uint8_t(length));
        return;
    }
    std::vector<uint8_t> octets;
    for (std::size_t rest = length; rest != 0; rest >>= 8) {
        octets.insert(octets.begin(), uint8_t(rest & 0xFF));
    }
    writer.appendUInt8(uint8_t(0x80 + octets.size()));
    writer.appendBytes(octets);
}

std::vector<uint8_t> element(uint8_t identifier, std::span<const uint8_t> content) {
    ByteWriter writer;
    writer.appendUInt8(identifier);
    appendLength(writer, content.size());
    writer.appendBytes(content);
    return writer.take();
}

/// Two's complement in the fewest octets (X.690 8.3.2) of a value read as unsigned: values of
/// 2^31 and above get a leading 0x00 so they stay positive.
std::vector<uint8_t> integerElement(uint32_t value) {
    std::vector<uint8_t> octets{uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                                uint8_t(value)};
    // A leading zero may go only while the next octet's top bit is clear; otherwise the value
    // would turn negative. 128 shrinks from 00 00 00 80 to 00 80 and stops there, and 0 keeps its
    // single octet.
    while (octets.size() > 1 && octets[0] == 0x00 && octets[1] < 0x80) {
        octets.erase(octets.begin());
    }
    if (octets[0] >= 0x80) {
        octets.insert(octets.begin(), 0x00);
    }
    return element(integerTag, octets);
}

/// X.690 8.19: the first two arcs share one octet, the rest follow in base 128. The scan only
/// sends identifiers under 1.3, so the shared octet is capped rather than widened.
std::vector<uint8_t> objectIdentifierElement(const std::vector<uint32_t>& oid) {
    std::vector<uint8_t> content;
    // Fewer than two arcs give an element with empty content, which decodeObjectIdentifier
    // refuses.
    if (oid.size() >= 2) {
        // 1.3 becomes 43 (2B). The sum is taken in 64 bits so that a large first arc cannot wrap
        // around before the cap applies.
        content.push_back(uint8_t(std::min<uint64_t>(40 * uint64_t(oid[0]) + oid[1], 0xFF)));
        for (std::size_t index = 2; index < oid.size(); ++index) {
            // Five groups of seven bits hold 35 bits, enough for any 32-bit arc.
            uint8_t groups[5];
            std::size_t count = 0;
            uint32_t rest = oid[index];
            do {
                groups[count++] = uint8_t(rest & 0x7F);
                rest >>= 7;
            } while (rest != 0);
            // The groups were stored lowest first, so they are sent from the end, with the top bit
            // set on all but the last octet: 311 is 2 * 128 + 55 and becomes 82 37. An arc of 0
            // still yields one octet.
            while (count > 1) {
                content.push_back(uint8_t(groups[--count] | 0x80));
            }
            content.push_back(groups[0]);
        }
    }
    return element(objectIdentifierTag, content);
}

void append(std::vector<uint8_t>& target, const std::vector<uint8_t>& bytes) {
    target.insert(target.end(), bytes.begin(), bytes.end());
}

// --- reading ----------------------------------------------------------------------------------

struct Element {
    uint8_t identifier;
    // A view, not a copy: it is valid only while the bytes it was read from stay in place.
    std::span<const uint8_t> content;
};

/// One element at the reader's position. Only single-octet identifiers and definite lengths
/// of up to four octets are accepted.
std::optional<Element> readElement(ByteReader& reader) {
    // Covers both single-octet reads below, which are dereferenced unchecked.
    if (reader.remaining() < 2) {
        return std::nullopt;
    }
    const uint8_t identifier = *reader.readUInt8();
    const uint8_t first = *reader.readUInt8();
    std::size_t length = first;
    if (first >= 0x80) {
        const std::size_t count = first & 0x7F;
        // 0x80 is the indefinite form, which SNMP forbids; beyond four octets no datagram fits.
        if (count == 0 || count > 4) {
            return std::nullopt;
        }
        const auto octets = reader.readBytes(count);
        if (!octets) {
            return std::nullopt;
        }
        length = 0;
        for (const uint8_t octet : *octets) {
            // 82 01 2C yields 1, then 1 * 256 + 44 = 300.
            length = (length << 8) | octet;
        }
    }
    const auto content = reader.readBytes(length);
    if (!content) {
        return std::nullopt;
    }
    return Element{identifier, *content};
}

std::optional<Element> readElement(ByteReader& reader, uint8_t identifier) {
    auto result = readElement(reader);
    // The element is already consumed when its tag turns out wrong, so this cannot probe for
    // alternatives; callers treat a mismatch as final.
    if (!result || result->identifier != identifier) {
        return std::nullopt;
    }
    return result;
}

/// 1 to 8 octets, big-endian, read as unsigned.
std::optional<uint64_t> integerValue(std::span<const uint8_t> content) {
    if (content.empty() || content.size() > 8) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const uint8_t octet : content) {
        value = (value << 8) | octet;
    }
    return value;
}

} // namespace

std::vector<uint8_t> encodeRequest(uint32_t requestID, std::string_view community, uint8_t pduTag,
                                   const std::vector<std::vector<uint32_t>>& objectIdentifiers) {
    static constexpr uint8_t nullValue[] = {nullTag, 0x00};
    std::vector<uint8_t> bindings;
    for (const auto& oid : objectIdentifiers) {
        std::vector<uint8_t> binding = objectIdentifierElement(oid);
        binding.insert(binding.end(), std::begin(nullValue), std::end(nullValue));
        append(bindings, element(sequenceTag, binding));
    }

    // The order is fixed: request ID, two integers, binding list. decodeResponse reads the same
    // order. Under a GetBulk tag the two zeros would instead mean non-repeaters and
    // max-repetitions.
    std::vector<uint8_t> pdu = integerElement(requestID);
    append(pdu, integerElement(0)); // error-status
    append(pdu, integerElement(0)); // error-index
    append(pdu, element(sequenceTag, bindings));

    std::vector<uint8_t> message = integerElement(1); // version: 1 is SNMPv2c (RFC 1901)
    const std::vector<uint8_t> communityBytes(community.begin(), community.end());
    append(message, element(octetStringTag, communityBytes));
    append(message, element(pduTag, pdu));
    return element(sequenceTag, message);
}

tl::expected<std::vector<ProfinetSNMPValue>, CodecError>
decodeResponse(std::span<const uint8_t> datagram) {
    const auto malformed = tl::unexpected(CodecError::malformed);
    ByteReader outer(datagram);
    const auto message = readElement(outer, sequenceTag);
    if (!message) {
        return malformed;
    }
    ByteReader messageReader(message->content);
    if (!readElement(messageReader, integerTag) || !readElement(messageReader, octetStringTag)) {
        return malformed;
    }
    const auto pdu = readElement(messageReader, responseTag);
    if (!pdu) {
        return malformed;
    }
    ByteReader pduReader(pdu->content);
    if (!readElement(pduReader, integerTag)) { // request-id
        return malformed;
    }
    const auto errorStatus = readElement(pduReader, integerTag);
    // Content that is empty or longer than eight octets gives no value, which also compares
    // unequal to zero and is refused.
    if (!errorStatus || integerValue(errorStatus->content) != uint64_t(0)) {
        // An SNMPv1-style error answer (noSuchName, tooBig...) names no usable value.
        return malformed;
    }
    if (!readElement(pduReader, integerTag)) { // error-index
        return malformed;
    }
    const auto bindingList = readElement(pduReader, sequenceTag);
    if (!bindingList) {
        return malformed;
    }

    std::vector<ProfinetSNMPValue> values;
    ByteReader listReader(bindingList->content);
    // An empty list is a valid answer with no values, while a single stray byte after the last
    // binding fails the response.
    while (listReader.remaining() > 0) {
        const auto binding = readElement(listReader, sequenceTag);
        if (!binding) {
            return malformed;
        }
        ByteReader bindingReader(binding->content);
        const auto name = readElement(bindingReader, objectIdentifierTag);
        if (!name) {
            return malformed;
        }
        auto oid = decodeObjectIdentifier(name->content);
        if (!oid) {
            return malformed;
        }
        // Any tag is accepted here, so SNMPv2c exceptions such as noSuchObject arrive as ordinary
        // entries; the caller must tell them apart by the identifier.
        const auto value = readElement(bindingReader);
        if (!value) {
            return malformed;
        }
        // The content is copied, so the result may outlive the datagram.
        values.push_back(ProfinetSNMPValue{
            std::move(*oid), value->identifier, {value->content.begin(), value->content.end()}});
    }
    return values;
}

tl::expected<std::vector<uint32_t>, CodecError>
decodeObjectIdentifier(std::span<const uint8_t> content) {
    if (content.empty()) {
        return tl::unexpected(CodecError::malformed);
    }
    std::vector<uint32_t> oid{uint32_t(content[0] / 40), uint32_t(content[0] % 40)};
    uint64_t component = 0;
    for (const uint8_t octet : content.subspan(1)) {
        component = (component << 7) | (octet & 0x7F);
        // Checking after every octet keeps the accumulator within 32 bits before the next shift,
        // so the 64-bit value cannot overflow however long the run of continuation octets.
        if (component > 0xFFFFFFFFULL) {
            return tl::unexpected(CodecError::malformed);
        }
        if ((octet & 0x80) == 0) {
            oid.push_back(uint32_t(component));
            component = 0;
        }
    }
    // A component cut off by the end of the content: harmless padding when it holds no bits.
    if (component != 0) {
        return tl::unexpected(CodecError::malformed);
    }
    return oid;
}

std::string dottedText(const std::vector<uint32_t>& oid) {
    std::string text;
    for (const uint32_t component : oid) {
        if (!text.empty()) {
            text += '.';
        }
        text += std::to_string(component);
    }
    return text;
}

} // namespace profinet::ProfinetSNMPCodec
