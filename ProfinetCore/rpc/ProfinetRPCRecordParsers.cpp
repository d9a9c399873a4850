/*
 * Turns the raw bytes of records into inventory entries, an identity, blocks and port data, or
 * into an error instead of a partial result. The two inventory lists find their block with a
 * lenient walk that tolerates a wrong length, then share one nested walk over APIs, modules and
 * submodules. The strict split in parseRecordBlocks refuses the whole record at the first bad
 * length. Its blocks are the input of parsePDPortDataReal, so port data takes two calls: split
 * first, then parse. Nothing is kept between calls.
 */
#include "rpc/ProfinetRPCRecordParsers.hpp"

#include "codec/ByteReader.hpp"
#include "text/L10n.hpp"
#include "text/Text.hpp"

#include <cstdio>
#include <string_view>

namespace profinet::ProfinetRPCRecordParsers {

namespace {

using Error = ProfinetRPCServiceError;

// Used where bytes run out or a length does not fit; a block of an unexpected type or version is
// reported as unsupported instead.
tl::unexpected<Error> malformed(std::string detail) {
    return tl::unexpected(Error::malformedResponse(std::move(detail)));
}

tl::unexpected<Error> unsupported(std::string_view message) {
    return tl::unexpected(Error::unsupportedRecord(L10n::string(message)));
}

// Compares the text with what validUTF8 makes of it; a difference counts as invalid.
bool isValidUTF8(std::string_view text) {
    return text::validUTF8(text) == text;
}

// I&M texts: up to the first zero byte, UTF-8, trimmed; absent when nothing is left.
std::optional<std::string> visibleString(std::span<const uint8_t> field) {
    // A text that fills its field has no zero byte, so the field's size must end the scan as well.
    size_t length = 0;
    while (length < field.size() && field[length] != 0)
        ++length;
    std::string_view text(reinterpret_cast<const char*>(field.data()), length);
    // Bytes that are not UTF-8 make the text absent rather than raise an error, so one odd field
    // does not cost the caller the rest of the identity.
    if (text.empty() || !isValidUTF8(text))
        return std::nullopt;
    return text::trimmedNonEmpty(text);
}

std::vector<std::string> textFragments(std::span<const uint8_t> payload) {
    std::vector<std::string> fragments;
    std::string run;
    // Short runs are cleared too, or they would join the next one: "ab", a zero byte and "c" would
    // come out as "abc".
    auto flush = [&] {
        if (run.size() >= 3)
            fragments.push_back(run);
        run.clear();
    };
    for (auto byte : payload) {
        if (byte >= 0x20 && byte <= 0x7E)
            run += static_cast<char>(byte);
        else
            flush();
    }
    // A run can reach the last byte with no unprintable one after it; without this call that run
    // would be lost.
    flush();
    return fragments;
}

// The API / module / submodule walk shared by the I&M0 filter blocks and
// RealIdentificationData 1.1; version 1.0 of the latter has no API level (`withAPIs` false).
tl::expected<std::vector<ProfinetRPCInventoryEntry>, Error>
submoduleList(ByteReader reader, bool withAPIs, const char* apiText, const char* moduleText,
              const char* subslotText) {
    std::vector<ProfinetRPCInventoryEntry> entries;
    // Without an API level the outer loop still has to run once, and its entries get API 0.
    uint16_t apiCount = 1;
    if (withAPIs) {
        auto count = reader.readUInt16();
        if (!count)
            return malformed(apiText);
        apiCount = *count;
    }
    // The counts come from the device but need no upper limit here: each read is checked, so a
    // count larger than the data ends in an error. A count of zero is valid and adds no entries.
    for (uint16_t apiIndex = 0; apiIndex < apiCount; ++apiIndex) {
        uint32_t api = 0;
        if (withAPIs) {
            auto value = reader.readUInt32();
            if (!value)
                return malformed(apiText);
            api = *value;
        }
        auto moduleCount = reader.readUInt16();
        if (!moduleCount)
            return malformed(apiText);
        for (uint16_t moduleIndex = 0; moduleIndex < *moduleCount; ++moduleIndex) {
            // A module header takes 8 bytes (slot 2, ident 4, submodule count 2) and each
            // submodule 6. One API with one module of two submodules thus takes 2 + 4 + 2 + 8 + 12
            // = 28 bytes in version 1.1.
            auto slot = reader.readUInt16();
            auto moduleIdent = reader.readUInt32();
            auto submoduleCount = reader.readUInt16();
            if (!slot || !moduleIdent || !submoduleCount)
                return malformed(moduleText);
            for (uint16_t submoduleIndex = 0; submoduleIndex < *submoduleCount; ++submoduleIndex) {
                auto subslot = reader.readUInt16();
                auto submoduleIdent = reader.readUInt32();
                if (!subslot || !submoduleIdent)
                    return malformed(subslotText);
                // Slot and module ident are repeated in each entry, so a module with two
                // submodules gives two entries, and one without submodules leaves no trace in the
                // list.
                entries.push_back({api, *slot, *subslot, *moduleIdent, *submoduleIdent});
            }
        }
    }
    return entries;
}

// A view into the record's bytes, not a copy: it must not outlive the data it was cut from.
struct BlockSpan {
    uint16_t type = 0;
    uint8_t versionHigh = 0;
    uint8_t versionLow = 0;
    std::span<const uint8_t> content; // after the six-byte header
};

// The blocks of a record as far as their lengths hold; a block whose length runs past the end
// (or is too small to hold its version) reaches to the end of the record and ends the walk.
std::vector<BlockSpan> lenientBlocks(std::span<const uint8_t> data) {
    std::vector<BlockSpan> blocks;
    size_t position = 0;
    // The subtraction cannot wrap, as position moves on only to an end within the data. Six bytes
    // left also make the reads of type, length and version below valid.
    while (data.size() - position >= 6) {
        auto type = *readUInt16(data, position);
        auto length = static_cast<size_t>(*readUInt16(data, position + 2));
        // The length field counts from the version bytes, so a block spans 4 + length bytes. A
        // length of 60 at position 0 ends at 64 and leaves 58 bytes of content.
        size_t end = position + 4 + length;
        bool fits = length >= 2 && end <= data.size();
        if (!fits)
            end = data.size();
        blocks.push_back({type, data[position + 4], data[position + 5],
                          data.subspan(position + 6, end - position - 6)});
        if (!fits)
            break;
        position = end;
    }
    return blocks;
}

// Length-prefixed text of PDPortDataReal: n bytes of UTF-8, trimmed; absent when empty.
tl::expected<std::optional<std::string>, Error> prefixedText(ByteReader& reader,
                                                             std::string_view name) {
    // The length byte counts bytes, not characters. Running out of data is an error, while an
    // empty or non-UTF-8 text is a success without a value.
    auto length = reader.readUInt8();
    auto bytes = length ? reader.readBytes(*length) : std::nullopt;
    if (!bytes)
        return malformed("Truncated PDPortDataReal " + std::string(name) + ".");
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (text.empty() || !isValidUTF8(text))
        return std::optional<std::string>();
    return text::trimmedNonEmpty(text);
}

// IEC 61158-6-10 pads PDPortDataReal's fields to four bytes, counted from the BlockType; the
// reader starts after the six-byte block header.
bool alignFromBlockStart(ByteReader& reader) {
    // At reader offset 16 the block offset is 22, and 22 % 4 = 2 gives a skip of 2. The outer % 4
    // turns the 4 of an already aligned offset into 0.
    size_t fromBlockStart = reader.offset() + 6;
    return reader.skip((4 - fromBlockStart % 4) % 4);
}

} // namespace

tl::expected<std::vector<ProfinetRPCInventoryEntry>, Error>
parseInM0FilterRecord(std::span<const uint8_t> recordData) {
    // Six bytes of block header and two of API count are the least a filter block can hold.
    if (recordData.size() < 8)
        return malformed("I&M0 filter payload too short.");
    // I&M0FilterData holds up to three blocks of one layout: the submodules that carry I&M data
    // (0x0030), the modules (0x0031) and the device representative (0x0032). Standard stacks
    // send 0x0030 then 0x0032; the submodule list is the one the inventory wants.
    std::optional<BlockSpan> chosen;
    // The wanted type is the outer loop, so 0x0030 wins even when 0x0032 comes first in the
    // record.
    for (auto wanted : {uint16_t{0x0030}, uint16_t{0x0032}}) {
        for (const auto& block : lenientBlocks(recordData))
            if (block.type == wanted) {
                // The copy outlives the temporary list of blocks, since its content points into
                // recordData.
                chosen = block;
                break;
            }
        if (chosen)
            break;
    }
    if (!chosen)
        return unsupported("Unexpected PROFINET RPC inventory block type.");
    if (chosen->content.size() < 2)
        return malformed("I&M0 filter payload too short.");
    return submoduleList(ByteReader(chosen->content), true,
                         "Truncated API section in I&M0 filter payload.",
                         "Truncated module section in I&M0 filter payload.",
                         "Truncated subslot section in I&M0 filter payload.");
}

tl::expected<std::vector<ProfinetRPCInventoryEntry>, Error>
parseRealIdentificationData(std::span<const uint8_t> recordData) {
    auto blocks = lenientBlocks(recordData);
    if (blocks.empty())
        return malformed("RealIdentificationData payload too short.");
    // Only the first block is looked at. Its low version picks the layout: 1 has an API count in
    // front, 0 starts at the module count.
    const auto& block = blocks.front();
    if (block.type != 0x0013 || block.versionHigh != 1 || block.versionLow > 1)
        return unsupported("Unexpected PROFINET RPC RealIdentificationData block.");
    return submoduleList(ByteReader(block.content), block.versionLow == 1,
                         "Truncated API section in RealIdentificationData payload.",
                         "Truncated slot section in RealIdentificationData payload.",
                         "Truncated subslot section in RealIdentificationData payload.");
}

tl::expected<ProfinetRPCIdentity, Error>
parseInM0Record(std::span<const uint8_t> recordData) {
    // The fixed layout ends at byte 50: vendor ID at 6, order number at 8, serial number at 28,
    // hardware revision at 44, firmware at 46 to 49. This check lets the fixed offsets below be
    // read without further tests.
    if (recordData.size() < 50)
        return malformed("I&M0 payload too short.");
    if (readUInt16(recordData, 0) != 0x0020)
        return unsupported("Unexpected PROFINET RPC I&M0 block type.");
    ProfinetRPCIdentity identity;
    identity.vendorID = *readUInt16(recordData, 6);
    identity.orderNumber = visibleString(recordData.subspan(8, 20));
    identity.serialNumber = visibleString(recordData.subspan(28, 16));
    // Zero leaves the hardware revision absent instead of showing "0".
    auto hardware = *readUInt16(recordData, 44);
    if (hardware != 0)
        identity.hardwareRevision = std::to_string(hardware);
    std::string firmware;
    if (auto prefix = recordData[46]; prefix != 0) {
        // The prefix byte is a Latin-1 character ('V', 'R', 'P', 'U', 'T'): U+0001 to U+00FF.
        if (prefix < 0x80) {
            firmware += static_cast<char>(prefix);
        } else {
            // Two-byte UTF-8 form: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            firmware += static_cast<char>(0xC0 | prefix >> 6);
            firmware += static_cast<char>(0x80 | (prefix & 0x3F));
        }
    }
    // The bytes 'V', 1, 2, 3 give "V1.2.3"; a zero prefix gives "1.2.3".
    firmware += std::to_string(recordData[47]) + "." + std::to_string(recordData[48]) + "." +
                std::to_string(recordData[49]);
    identity.firmwareVersion = firmware;
    return identity;
}

tl::expected<std::vector<ProfinetRPCRecordBlock>, Error>
parseRecordBlocks(std::span<const uint8_t> recordData) {
    std::vector<ProfinetRPCRecordBlock> blocks;
    size_t position = 0;
    // Empty data gives an empty list, not an error, but one to five bytes left after a block are
    // refused.
    while (position < recordData.size()) {
        if (recordData.size() - position < 6)
            return malformed("Truncated PROFINET record block header.");
        auto type = *readUInt16(recordData, position);
        auto length = static_cast<size_t>(*readUInt16(recordData, position + 2));
        // A length below 2 cannot cover the version bytes and would make length - 2 wrap. With
        // length 72 the payload is 70 bytes and the next block starts 76 bytes on.
        if (length < 2 || position + 4 + length > recordData.size())
            return malformed("Invalid PROFINET record block length.");
        auto payload = recordData.subspan(position + 6, length - 2);
        ProfinetRPCRecordBlock block;
        block.type = type;
        block.versionHigh = recordData[position + 4];
        block.versionLow = recordData[position + 5];
        block.payload.assign(payload.begin(), payload.end());
        block.textFragments = textFragments(payload);
        blocks.push_back(std::move(block));
        position += 4 + length;
    }
    return blocks;
}

tl::expected<ProfinetRPCPortDataReal, Error>
parsePDPortDataReal(const ProfinetRPCRecordBlock& block) {
    if (block.type != 0x020F || block.versionHigh != 1 || block.versionLow != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Unsupported PDPortDataReal block 0x%x v%u.%u.",
                      block.type, block.versionHigh, block.versionLow);
        return tl::unexpected(Error::unsupportedRecord(text));
    }
    // IEC 61158-6-10 PDPortDataReal: Padding, SlotNumber, SubslotNumber, LengthOwnPortID,
    // OwnPortID, NumberOfPeers, Padding; per peer LengthPeerPortID, PeerPortID,
    // LengthPeerChassisID, PeerChassisID, Padding, LineDelay, PeerMACAddress, Padding; then
    // once for the port MAUType, Padding, DomainBoundary, MulticastBoundary, LinkState,
    // Padding, MediaType. Texts have their own lengths, so every later field moves with them.
    ByteReader reader(block.payload);
    reader.skip(2);
    auto slot = reader.readUInt16();
    auto subslot = reader.readUInt16();
    // The one byte still required is the length of OwnPortID, so a block ending here is reported
    // as a short header.
    if (!slot || !subslot || reader.remaining() < 1)
        return malformed("Truncated PDPortDataReal header.");
    ProfinetRPCPortDataReal port;
    port.slot = *slot;
    port.subslot = *subslot;
    auto ownPortID = prefixedText(reader, "OwnPortID");
    if (!ownPortID)
        return tl::unexpected(ownPortID.error());
    port.ownPortID = *ownPortID;
    auto peerCount = reader.readUInt8();
    if (!peerCount)
        return malformed("Truncated PDPortDataReal header.");
    // MAU type, link state and media type are stored only in peers, so a block without peers may
    // end here.
    if (*peerCount == 0)
        return port; // nothing follows that the port record keeps
    if (!alignFromBlockStart(reader))
        return malformed("Truncated PDPortDataReal header.");

    for (uint8_t index = 0; index < *peerCount; ++index) {
        ProfinetRPCPortPeer peer;
        auto peerPortID = prefixedText(reader, "PeerPortID");
        if (!peerPortID)
            return tl::unexpected(peerPortID.error());
        // The two texts follow each other unpadded. "port-002" and "plc" take 1 + 8 + 1 + 3 = 13
        // bytes, so 3 bytes of padding come before the line delay.
        auto peerChassisID = prefixedText(reader, "PeerChassisID");
        if (!peerChassisID)
            return tl::unexpected(peerChassisID.error());
        peer.peerPortID = *peerPortID;
        peer.peerChassisID = *peerChassisID;
        alignFromBlockStart(reader);
        auto lineDelay = reader.readUInt32();
        auto mac = reader.readBytes(6);
        alignFromBlockStart(reader);
        // One check covers the reads and both alignments, and must come before the values are
        // used.
        if (reader.failed() || !lineDelay || !mac)
            return malformed("Truncated PDPortDataReal peer entry.");
        if (*lineDelay != 0)
            peer.lineDelayNanoseconds = *lineDelay;
        // Twelve digits, five colons and the closing zero byte fill the 18 characters exactly.
        char text[18];
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", (*mac)[0], (*mac)[1],
                      (*mac)[2], (*mac)[3], (*mac)[4], (*mac)[5]);
        if (std::string_view(text) != "00:00:00:00:00:00")
            peer.peerMACAddress = text;
        port.peers.push_back(std::move(peer));
    }

    // The port's values follow the peers once; each peer carries a copy.
    auto mauType = reader.readUInt16();
    alignFromBlockStart(reader);
    reader.skip(8); // DomainBoundary, MulticastBoundary
    auto linkState = reader.readUInt16();
    alignFromBlockStart(reader);
    auto mediaType = reader.readUInt32();
    if (reader.failed() || !mauType || !linkState || !mediaType)
        return malformed("Truncated PDPortDataReal peer entry.");
    for (auto& peer : port.peers) {
        if (*mauType != 0)
            peer.mauType = *mauType;
        // Set even when zero, unlike its two neighbours, so a reported 0 can be told from a link
        // state that was not read.
        peer.linkState = *linkState;
        if (*mediaType != 0)
            peer.mediaType = *mediaType;
    }
    return port;
}

} // namespace profinet::ProfinetRPCRecordParsers
