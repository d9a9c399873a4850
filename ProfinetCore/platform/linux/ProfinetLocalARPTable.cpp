/*
 * Turns the text of the kernel's ARP table into device records for one adapter.
 * `systemARPNeighbors` reads the file and checks its encoding, then `parseARPTable` cuts it into
 * lines and words, filters them and builds the records. The split helpers return views into the
 * text they are given, so that text must live until parsing is done; the records hold their own
 * strings.
 */
#include "platform/linux/ProfinetLocalARPTable.hpp"

#include "model/ProfinetDCPDeviceClassification.hpp"
#include "text/Text.hpp"

#include <arpa/inet.h>
#include <net/if_arp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace profinet {

namespace {

// The columns of /proc/net/arp (net/ipv4/arp.c): IP address, HW type, Flags, HW address,
// Mask, Device.
namespace column {
// Zero-based word positions in a line. `count` is compared first, which makes the other indexes
// valid.
constexpr std::size_t address = 0;
constexpr std::size_t flags = 2;
constexpr std::size_t hardwareAddress = 3;
constexpr std::size_t device = 5;
constexpr std::size_t count = 6;
} // namespace column

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Runs one step past the last character so that a final line without a line break is taken
    // too. Empty stretches are dropped, so "\r\n" yields no blank line.
    for (std::size_t position = 0; position <= text.size(); ++position) {
        if (position == text.size() || text[position] == '\n' || text[position] == '\r' ||
            text[position] == '\v' || text[position] == '\f') {
            if (position > start) {
                lines.push_back(text.substr(start, position - start));
            }
            start = position + 1;
        }
    }
    return lines;
}

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (std::size_t position = 0; position <= line.size(); ++position) {
        if (position == line.size() || line[position] == ' ' || line[position] == '\t') {
            // Columns are padded with runs of blanks; skipping empty stretches keeps the word
            // positions stable.
            if (position > start) {
                words.push_back(line.substr(start, position - start));
            }
            start = position + 1;
        }
    }
    return words;
}

bool isIPv4Address(std::string_view text) {
    // inet_pton needs a null-terminated string, which a view into the table is not.
    const std::string address(text);
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

// The kernel writes the flags as "0x%x". Only ATF_COM entries carry a resolved MAC; an
// incomplete entry shows 0x0 and an all-zero address.
bool isComplete(std::string_view flagsText) {
    // from_chars does not accept a "0x" prefix in base 16: it would read the 0 and stop at the x.
    if (flagsText.starts_with("0x") || flagsText.starts_with("0X")) {
        flagsText.remove_prefix(2);
    }
    unsigned value = 0;
    const auto [end, error] =
        std::from_chars(flagsText.data(), flagsText.data() + flagsText.size(), value, 16);
    // "0x2" and "0x6" both contain ATF_COM (2) and pass; "0x0" does not. Text left over after the
    // number fails the entry.
    return error == std::errc() && end == flagsText.data() + flagsText.size() &&
           !flagsText.empty() && (value & ATF_COM) != 0;
}

} // namespace

std::optional<std::string> normalizedARPMACAddress(std::string_view text) {
    std::array<unsigned, 6> bytes{};
    std::size_t index = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        const std::string_view piece =
            text.substr(start, colon == std::string_view::npos ? colon : colon - start);
        // The index test comes before the write to `bytes`, so a seventh part is refused rather
        // than stored. Two digits at most keep each value within 0xFF, and a trailing colon fails
        // as an empty part.
        if (index == bytes.size() || piece.empty() || piece.size() > 2) {
            return std::nullopt;
        }
        const auto [end, error] =
            std::from_chars(piece.data(), piece.data() + piece.size(), bytes[index], 16);
        if (error != std::errc() || end != piece.data() + piece.size()) {
            return std::nullopt;
        }
        ++index;
        if (colon == std::string_view::npos) {
            break;
        }
        start = colon + 1;
    }
    // Too few parts end the loop normally, so the number is checked here.
    if (index != bytes.size()) {
        return std::nullopt;
    }
    const bool allZero = std::all_of(bytes.begin(), bytes.end(), [](unsigned b) { return b == 0; });
    const bool broadcast =
        std::all_of(bytes.begin(), bytes.end(), [](unsigned b) { return b == 0xFF; });
    if (allZero || broadcast) {
        return std::nullopt;
    }
    // Six pairs of digits, five colons and the terminating null make 18. A part "a" is written as
    // "0a".
    std::array<char, 18> canonical{};
    std::snprintf(canonical.data(), canonical.size(), "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
    return std::string(canonical.data());
}

std::vector<ProfinetDCPDevice> parseARPTable(std::string_view text,
                                             const std::string& interfaceName) {
    // Keyed by the canonical MAC, so different spellings of one address meet in a single record.
    std::map<std::string, ProfinetDCPDevice> neighbours;
    for (const auto line : splitLines(text)) {
        // The heading line has more words and never reads as an address.
        const auto words = splitWords(line);
        if (words.size() != column::count || words[column::device] != interfaceName ||
            !isIPv4Address(words[column::address]) || !isComplete(words[column::flags])) {
            continue;
        }
        auto macAddress = normalizedARPMACAddress(words[column::hardwareAddress]);
        if (!macAddress) {
            continue;
        }
        ProfinetDCPDevice neighbour;
        neighbour.macAddress = *macAddress;
        neighbour.interfaceName = interfaceName;
        neighbour.ipAddress = std::string(words[column::address]);
        neighbour.discoverySources = {ProfinetDCPDiscoverySource::arp};
        // The key can be moved from, as the record took its own copy above. A repeated MAC
        // replaces the whole record, IP address included.
        neighbours.insert_or_assign(std::move(*macAddress), std::move(neighbour));
    }
    std::vector<ProfinetDCPDevice> devices;
    devices.reserve(neighbours.size());
    for (auto& [macAddress, neighbour] : neighbours) {
        devices.push_back(std::move(neighbour));
    }
    // The map yields the records by MAC text; this puts them in device order.
    sortDevices(devices);
    return devices;
}

std::vector<ProfinetDCPDevice> systemARPNeighbors(const std::string& interfaceName,
                                                  const std::filesystem::path& table) {
    std::ifstream stream(table, std::ios::binary);
    // A failed read looks the same to the caller as a table without neighbours.
    if (!stream) {
        return {};
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    if (stream.bad()) {
        return {};
    }
    const std::string text = std::move(contents).str();
    // Text that validation would alter is refused as a whole, not line by line.
    if (text::validUTF8(text) != text) {
        return {};
    }
    return parseARPTable(text, interfaceName);
}

} // namespace profinet
