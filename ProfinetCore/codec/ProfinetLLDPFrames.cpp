// LLDP advertisements (IEEE 802.1AB) and the identity Siemens devices publish in them.
#include "codec/ProfinetDCPParser.hpp"

#include "codec/ByteReader.hpp"
#include "text/Text.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>

namespace profinet::ProfinetDCPParser {

namespace {

enum TLVType : uint8_t {
    endOfLLDPDU = 0,
    chassisIDType = 1,
    portIDType = 2,
    timeToLiveType = 3,
    systemNameType = 5,
    systemDescriptionType = 6,
    managementAddressType = 8,
};

// ID subtypes whose value is an address in binary, not text (IEEE 802.1AB tables 8-2, 8-3).
constexpr uint8_t chassisMACAddressSubtype = 4;
constexpr uint8_t chassisNetworkAddressSubtype = 5;
constexpr uint8_t portMACAddressSubtype = 3;
constexpr uint8_t portNetworkAddressSubtype = 4;

/// IANA address family numbers, used by the Management Address TLV and by network-address IDs.
constexpr uint8_t ipv4AddressFamily = 1;
constexpr uint8_t ipv6AddressFamily = 2;

// --- texts -------------------------------------------------------------------------------------

/// A TLV text: valid UTF-8, trimmed, not empty. Other bytes (zeros included) are kept.
std::optional<std::string> tlvText(std::span<const uint8_t> value) {
    const std::string_view raw(reinterpret_cast<const char*>(value.data()), value.size());
    if (!text::isValidUTF8(raw)) {
        return std::nullopt;
    }
    return text::trimmedNonEmpty(raw);
}

/// Lowercase hexadecimal digits of the bytes, without separators.
std::string plainHex(std::span<const uint8_t> bytes) {
    std::string result;
    for (const auto& byte : hexByteStrings(bytes)) {
        result += byte;
    }
    return result;
}

/// An IPv6 address in its RFC 5952 text form (2001:db8::1).
std::string ipv6Text(std::span<const uint8_t, 16> bytes) {
    std::array<uint16_t, 8> groups{};
    for (std::size_t index = 0; index < groups.size(); ++index) {
        groups[index] = static_cast<uint16_t>((bytes[2 * index] << 8) | bytes[2 * index + 1]);
    }
    // The longest run of at least two zero groups (the first of equal ones) becomes "::".
    std::size_t bestStart = groups.size();
    std::size_t bestLength = 1;
    for (std::size_t start = 0; start < groups.size();) {
        std::size_t length = 0;
        while (start + length < groups.size() && groups[start + length] == 0) {
            ++length;
        }
        if (length > bestLength) {
            bestStart = start;
            bestLength = length;
        }
        start += length == 0 ? 1 : length;
    }
    std::string result;
    char group[8];
    for (std::size_t index = 0; index < groups.size(); ++index) {
        if (index == bestStart) {
            result += "::";
            index += bestLength - 1;
            continue;
        }
        if (!result.empty() && result.back() != ':') {
            result += ':';
        }
        std::snprintf(group, sizeof group, "%x", unsigned{groups[index]});
        result += group;
    }
    return result;
}

/// A network address (IANA family, then the address) as text: IPv4 dotted, IPv6 in its short
/// form, any other family or length as the address bytes in hexadecimal.
std::optional<std::string> networkAddressText(std::span<const uint8_t> value) {
    if (value.size() < 2) {
        return std::nullopt;
    }
    const auto address = value.subspan(1);
    if (value[0] == ipv4AddressFamily && address.size() == 4) {
        return ipv4Text(address).value_or("0.0.0.0");
    }
    if (value[0] == ipv6AddressFamily && address.size() == 16) {
        return ipv6Text(address.first<16>());
    }
    return plainHex(address);
}

/// A chassis or port ID as text, and whether that text names something or only identifies it.
struct LLDPIdentifier {
    std::string text;
    /// Rendered from a MAC or network address: an identifier only, never a type or a name.
    bool isAddress = false;
};

/// A text that holds nothing but printable characters: control characters in an ID are binary
/// data that happens to be valid UTF-8 and must not pose as a type or a name.
bool isPrintable(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char character) {
        const auto byte = static_cast<unsigned char>(character);
        return byte < 0x20 || byte == 0x7F;
    });
}

/// A Chassis ID or Port ID after its subtype byte, rendered as the protocol analysers show it:
/// a MAC address as lowercase colon hex, a network address as its address text, every other
/// subtype (locally assigned, interface name, ...) as trimmed UTF-8 text, absent when it is not
/// printable UTF-8 or empty. A MAC-address ID of another length than six bytes is malformed.
std::optional<LLDPIdentifier> identifier(std::span<const uint8_t> value, uint8_t macSubtype,
                                         uint8_t networkAddressSubtype) {
    if (value.empty()) {
        return std::nullopt;
    }
    const auto body = value.subspan(1);
    if (value[0] == macSubtype) {
        if (body.size() != 6) {
            return std::nullopt;
        }
        return LLDPIdentifier{macText(body), true};
    }
    if (value[0] == networkAddressSubtype) {
        auto address = networkAddressText(body);
        return address ? std::optional<LLDPIdentifier>(LLDPIdentifier{std::move(*address), true})
                       : std::nullopt;
    }
    auto text = tlvText(body);
    if (!text || !isPrintable(*text)) {
        return std::nullopt;
    }
    return LLDPIdentifier{std::move(*text), false};
}

/// The ID's text where it may name something: text subtypes only.
std::optional<std::string> namingText(const std::optional<LLDPIdentifier>& id) {
    return id && !id->isAddress ? std::optional<std::string>(id->text) : std::nullopt;
}

/// The ID's text, taken out of it.
std::optional<std::string> identifierText(std::optional<LLDPIdentifier>&& id) {
    return id ? std::optional<std::string>(std::move(id->text)) : std::nullopt;
}

char asciiLower(char character) {
    return character >= 'A' && character <= 'Z' ? char(character - 'A' + 'a') : character;
}

/// Position of `needle` in `haystack` from `from` on, comparing ASCII letters without case (the
/// labels and keywords looked for are ASCII).
std::size_t findIgnoringCase(std::string_view haystack, std::string_view needle,
                             std::size_t from = 0) {
    if (needle.size() > haystack.size()) {
        return std::string_view::npos;
    }
    for (std::size_t start = from; start + needle.size() <= haystack.size(); ++start) {
        std::size_t matched = 0;
        while (matched < needle.size() &&
               asciiLower(haystack[start + matched]) == asciiLower(needle[matched])) {
            ++matched;
        }
        if (matched == needle.size()) {
            return start;
        }
    }
    return std::string_view::npos;
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    return findIgnoringCase(haystack, needle) != std::string_view::npos;
}

std::string removingIgnoringCase(std::string_view text, std::string_view needle) {
    std::string result;
    std::size_t start = 0;
    while (true) {
        const std::size_t found = findIgnoringCase(text, needle, start);
        if (found == std::string_view::npos || needle.empty()) {
            break;
        }
        result.append(text.substr(start, found - start));
        start = found + needle.size();
    }
    result.append(text.substr(std::min(start, text.size())));
    return result;
}

/// The text without the given ASCII characters at both ends.
std::string trimmingCharacters(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(characters);
    return std::string(text.substr(first, last - first + 1));
}

/// The first word of the text: the run before the first white space or line break.
std::optional<std::string> firstWord(std::string_view text) {
    int32_t offset = 0;
    const auto length = static_cast<int32_t>(text.size());
    std::optional<std::size_t> start;
    while (offset < length) {
        const int32_t before = offset;
        UChar32 codePoint = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, length, codePoint);
        const bool space = codePoint >= 0 && text::isWhitespaceOrNewline(char32_t(codePoint));
        if (!space && !start) {
            start = std::size_t(before);
        } else if (space && start) {
            return std::string(text.substr(*start, std::size_t(before) - *start));
        }
    }
    return start ? std::optional<std::string>(std::string(text.substr(*start))) : std::nullopt;
}

// --- regular expressions -----------------------------------------------------------------------

/// A case-insensitive ICU pattern, compiled once; nothing when ICU refuses it.
std::unique_ptr<icu::RegexPattern> compiled(const char16_t* source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString(source), UREGEX_CASE_INSENSITIVE, parseError, status));
    return U_SUCCESS(status) ? std::move(pattern) : nullptr;
}

const icu::RegexPattern* serialNumberPattern() {
    static const auto pattern = compiled(u"(?<=^|,\\s)S\\s+[^,]+");
    return pattern.get();
}

const icu::RegexPattern* serialPrefixPattern() {
    static const auto pattern = compiled(u"^S\\s+");
    return pattern.get();
}

const icu::RegexPattern* versionPrefixPattern() {
    static const auto pattern = compiled(u"^Version\\s+");
    return pattern.get();
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

/// The first match of `pattern` in `text`. A fresh matcher per call keeps this thread-safe.
std::optional<std::string> firstMatch(const icu::RegexPattern* pattern, std::string_view text) {
    if (pattern == nullptr) {
        return std::nullopt;
    }
    const icu::UnicodeString input = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    const icu::UnicodeString match = matcher->group(status);
    return U_SUCCESS(status) ? std::optional<std::string>(utf8(match)) : std::nullopt;
}

/// The text with the first match of `pattern` removed.
std::string removingFirstMatch(const icu::RegexPattern* pattern, std::string_view text) {
    if (pattern == nullptr) {
        return std::string(text);
    }
    const icu::UnicodeString input = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    const icu::UnicodeString result = matcher->replaceFirst(icu::UnicodeString(), status);
    return U_SUCCESS(status) ? utf8(result) : std::string(text);
}

/// True when `text` starts with the letter S in either case or with U+017F LATIN SMALL LETTER
/// LONG S, the characters a case-insensitive match of S or s accepts.
bool startsWithLetterS(std::string_view text) {
    return text.starts_with('S') || text.starts_with('s') || text.starts_with("\xc5\xbf");
}

std::optional<std::string> serialNumberIn(std::string_view text) {
    // A match starts with an S, at the start of the text or after a comma and a white space: a
    // text without a comma and an S in front holds none, and most components are such texts.
    if (!startsWithLetterS(text) && text.find(',') == std::string_view::npos) {
        return std::nullopt;
    }
    const auto match = firstMatch(serialNumberPattern(), text);
    return match ? text::trimmedNonEmpty(
                       std::string_view(removingFirstMatch(serialPrefixPattern(), *match)))
                 : std::nullopt;
}

const SiemensIdentity noSiemensIdentity;

/// The Siemens identity of a chassis text and system description, derived once per distinct
/// pair on each thread: every advertisement repeats its device's texts, a plant has few
/// distinct ones, and the derivation (ICU's regular expressions) costs many times the rest of
/// the parse. A small table, one entry per hash, keeps memory bounded whatever peers send.
const SiemensIdentity& derivedSiemensIdentity(const std::optional<std::string>& chassisText,
                                              const std::optional<std::string>& systemDescription) {
    struct Derivation {
        std::optional<std::string> chassisText;
        std::optional<std::string> systemDescription;
        SiemensIdentity identity;
    };
    constexpr std::size_t slots = 64;
    thread_local std::array<std::optional<Derivation>, slots> derivations;
    const std::hash<std::optional<std::string>> hash;
    const std::size_t index =
        (hash(chassisText) * 31 + hash(systemDescription)) % derivations.size();
    auto& slot = derivations[index];
    if (!slot || slot->chassisText != chassisText || slot->systemDescription != systemDescription) {
        slot = Derivation{chassisText, systemDescription,
                          parseSiemensSystemDescription(chassisText, systemDescription)};
    }
    return slot->identity;
}

} // namespace

std::optional<ProfinetDCPDevice> parseLLDPFrame(std::span<const uint8_t> frame,
                                                const std::string& interfaceName) {
    std::vector<ProfinetDCPDevice> devices;
    if (!appendLLDPDevice(frame, interfaceName, devices)) {
        return std::nullopt;
    }
    return std::move(devices.front());
}

bool appendLLDPDevice(std::span<const uint8_t> frame, const std::string& interfaceName,
                      std::vector<ProfinetDCPDevice>& devices, LLDPProductFields productFields) {
    const auto envelope = ethernetEnvelope(frame);
    if (!envelope || envelope->etherType != lldpEtherType ||
        frame.size() < envelope->payloadOffset + 2) {
        return false;
    }
    std::optional<LLDPIdentifier> chassisID;
    std::optional<LLDPIdentifier> portID;
    std::optional<std::string> systemName;
    std::optional<std::string> systemDescription;
    std::optional<std::string> managementAddress;
    std::optional<uint16_t> timeToLive;

    ByteReader reader(frame);
    reader.seek(envelope->payloadOffset);
    while (reader.remaining() >= 2) {
        const uint16_t header = reader.readUInt16().value_or(0);
        const auto type = static_cast<uint8_t>(header >> 9);
        const auto length = static_cast<std::size_t>(header & 0x01FF);
        if (type == endOfLLDPDU) {
            break;
        }
        const auto value = reader.readBytes(length);
        if (!value) {
            break; // A TLV cut off by the end of the frame; what came before stays.
        }
        switch (type) {
        case chassisIDType:
            chassisID = identifier(*value, chassisMACAddressSubtype, chassisNetworkAddressSubtype);
            break;
        case portIDType:
            portID = identifier(*value, portMACAddressSubtype, portNetworkAddressSubtype);
            break;
        case timeToLiveType:
            if (value->size() >= 2) {
                timeToLive = readUInt16(*value, 0);
            }
            break;
        case systemNameType:
            systemName = tlvText(*value);
            break;
        case systemDescriptionType:
            systemDescription = tlvText(*value);
            break;
        case managementAddressType:
            // Switches often send an IPv6 address next to the IPv4 one; only another usable IPv4
            // address replaces the one read before.
            if (auto address = lldpManagementIPv4(*value)) {
                managementAddress = std::move(address);
            }
            break;
        default:
            break;
        }
    }
    if (!systemName && !systemDescription && !portID && !chassisID && !managementAddress) {
        return false;
    }

    // Type, family, order and serial number and station name are read from text IDs only.
    const auto chassisText = namingText(chassisID);
    const auto& identity = productFields == LLDPProductFields::derive
                               ? derivedSiemensIdentity(chassisText, systemDescription)
                               : noSiemensIdentity;
    // Copied before the list grows: the name may be held by one of its records.
    std::string adapterName = interfaceName;
    ProfinetDCPDevice& device = devices.emplace_back();
    device.macAddress = macText(frame.subspan(6, 6));
    device.interfaceName = std::move(adapterName);
    device.ipAddress = managementAddress;
    device.deviceName = systemName ? systemName : stationNameFromPortID(namingText(portID));
    device.deviceType = systemDescription ? systemDescription : chassisText;
    device.vlanID = envelope->vlanID;
    device.lldpChassisID = identifierText(std::move(chassisID));
    device.lldpPortID = identifierText(std::move(portID));
    device.lldpSystemName = std::move(systemName);
    device.lldpSystemDescription = std::move(systemDescription);
    device.lldpManagementAddress = std::move(managementAddress);
    device.lldpTTL = timeToLive;
    device.cpuFamily = identity.cpuFamily;
    device.cpuModel = identity.cpuModel;
    device.orderNumber = identity.orderNumber;
    device.hardwareVersion = identity.hardwareVersion;
    device.firmwareVersion = identity.firmwareVersion;
    device.serialNumber = identity.serialNumber;
    device.discoverySources = {ProfinetDCPDiscoverySource::lldp};
    return true;
}

std::optional<std::string> lldpManagementIPv4(std::span<const uint8_t> value) {
    // Address string length (subtype plus address), address subtype, address; interface
    // numbering and OID follow and are not needed.
    if (value.empty()) {
        return std::nullopt;
    }
    const std::size_t stringLength = value[0];
    if (stringLength < 2 || stringLength >= value.size() || value[1] != ipv4AddressFamily ||
        stringLength - 1 != 4) {
        return std::nullopt;
    }
    return ipv4Text(value.subspan(2, 4));
}

std::optional<std::string> stationNameFromPortID(const std::optional<std::string>& portText) {
    if (!portText) {
        return std::nullopt;
    }
    // PROFINET port IDs read "port-001.<NameOfStation>".
    const auto pieces = profinet::text::nonEmptyPieces(*portText, '.');
    if (pieces.size() < 2 || !containsIgnoringCase(pieces[0], "port")) {
        return std::nullopt;
    }
    return text::trimmedNonEmpty(pieces[1]);
}

SiemensIdentity parseSiemensSystemDescription(const std::optional<std::string>& chassisText,
                                              const std::optional<std::string>& systemDescription) {
    std::vector<std::string> components;
    const std::string_view description =
        systemDescription ? std::string_view(*systemDescription) : std::string_view();
    for (const auto piece : profinet::text::nonEmptyPieces(description, ',')) {
        if (auto component = text::trimmedNonEmpty(piece)) {
            components.push_back(std::move(*component));
        }
    }

    SiemensIdentity identity;
    for (const auto& component : components) {
        if (!identity.cpuModel && containsIgnoringCase(component, "cpu ")) {
            identity.cpuModel = component;
        }
        if (!identity.orderNumber) {
            identity.orderNumber = firstSiemensOrderNumber(component);
        }
        if (!identity.hardwareVersion) {
            identity.hardwareVersion = labeledValue("HW:", component);
        }
        if (!identity.firmwareVersion) {
            identity.firmwareVersion = labeledValue("FW:", component);
        }
        if (!identity.serialNumber) {
            identity.serialNumber = serialNumberIn(component);
        }
    }
    if (!identity.orderNumber && chassisText) {
        identity.orderNumber = firstSiemensOrderNumber(*chassisText);
    }
    if (identity.orderNumber) {
        identity.orderNumber = text::uppercased(*identity.orderNumber);
    }
    if (!identity.serialNumber && chassisText) {
        identity.serialNumber = serialNumberIn(*chassisText);
    }
    identity.cpuFamily = siemensCPUFamily(chassisText, components, identity.cpuModel);
    return identity;
}

std::optional<std::string> labeledValue(std::string_view label, std::string_view component) {
    if (!containsIgnoringCase(component, label)) {
        return std::nullopt;
    }
    const std::string value = text::trimmed(removingIgnoringCase(component, label));
    // Only a V in either case matches the pattern's first letter.
    const bool mayStartWithVersion = value.starts_with('V') || value.starts_with('v');
    const std::string trimmedValue = trimmingCharacters(
        mayStartWithVersion ? removingFirstMatch(versionPrefixPattern(), value) : value, ", ");
    return trimmedValue.empty() ? std::nullopt : std::optional<std::string>(trimmedValue);
}

std::optional<std::string> normalizedCPUFamily(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string trimmedText = text::trimmed(*text);
    std::string compact;
    for (const char character : trimmedText) {
        if (character != '-' && character != ' ' && character != '_') {
            compact += character;
        }
    }
    const std::string key = text::uppercased(compact);
    if (key.empty()) {
        return std::nullopt;
    }
    if (key.find("ET200SP") != std::string::npos) {
        return "ET 200SP";
    }
    if (key.find("S71500") != std::string::npos) {
        return "S7-1500";
    }
    if (key.find("S71200") != std::string::npos) {
        return "S7-1200";
    }
    // "SIMATIC S7" says nothing about the family; let the CPU model decide.
    if (key == "S7") {
        return std::nullopt;
    }
    return trimmedText;
}

std::optional<std::string> siemensCPUFamily(const std::optional<std::string>& chassisText,
                                            const std::vector<std::string>& components,
                                            const std::optional<std::string>& cpuModel) {
    // A text chassis ID names the family by its first word; only a bare "S7" says nothing.
    if (chassisText) {
        if (auto family = normalizedCPUFamily(firstWord(*chassisText))) {
            return family;
        }
    }
    for (const auto& component : components) {
        if (!containsIgnoringCase(component, "SIMATIC")) {
            continue;
        }
        const std::string rest =
            removingIgnoringCase(removingIgnoringCase(component, "Siemens"), "SIMATIC");
        if (auto family = normalizedCPUFamily(trimmingCharacters(rest, " ,-"))) {
            return family;
        }
        break; // Only the first SIMATIC component counts.
    }
    if (!cpuModel) {
        return std::nullopt;
    }
    const std::string model = text::uppercased(*cpuModel);
    if (model.find("SP") != std::string::npos) {
        return "ET 200SP";
    }
    if (model.find("CPU 15") != std::string::npos) {
        return "S7-1500";
    }
    if (model.find("CPU 12") != std::string::npos) {
        return "S7-1200";
    }
    return std::nullopt;
}

} // namespace profinet::ProfinetDCPParser
