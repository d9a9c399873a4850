/*
 * Turns raw Ethernet frames into flat lists of field names and texts by running tshark on them.
 * decode writes the frames to a capture file in a temporary directory, and decodeFile runs tshark
 * over it through runTool, parses the JSON and flattens each packet. Failures on this path are
 * recorded as GoogleTest failures and come back as an empty result, so callers check the packet
 * count before indexing. The small formatters at the end produce text for comparison with decoded
 * fields.
 */
#include "tshark/TsharkSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace profinet::tshark {

namespace {

// Wireshark's expert severities (epan/proto.h): PI_WARN and PI_ERROR.
constexpr long expertSeverityWarning = 0x00600000;

// Emits the lowest octet first: 0xa1b2c3d4 with width 4 becomes d4 c3 b2 a1. The width must not
// exceed 4, as a shift by 32 is undefined.
void appendLittleEndian(std::string& out, uint32_t value, int width) {
    for (int index = 0; index < width; ++index) {
        out.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
    }
}

// Walks the tree depth first and keeps only string leaves; the names of enclosing objects are
// lost. An array of strings gives one entry per element under the array's key, so a field holding
// two names yields two pairs.
void flatten(const nlohmann::json& node, std::vector<std::pair<std::string, std::string>>& fields) {
    for (const auto& [key, value] : node.items()) {
        if (value.is_string()) {
            fields.emplace_back(key, value.get<std::string>());
        } else if (value.is_object()) {
            flatten(value, fields);
        } else if (value.is_array()) {
            for (const auto& element : value) {
                if (element.is_string()) {
                    fields.emplace_back(key, element.get<std::string>());
                } else {
                    flatten(element, fields);
                }
            }
        }
    }
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

} // namespace

std::vector<std::string> DecodedPacket::values(const std::string& field) const {
    std::vector<std::string> result;
    for (const auto& [name, value] : fields) {
        if (name == field) {
            result.push_back(value);
        }
    }
    return result;
}

// A repeated field counts as no value, so a comparison fails instead of quietly using the first
// occurrence.
std::optional<std::string> DecodedPacket::value(const std::string& field) const {
    auto all = values(field);
    return all.size() == 1 ? std::optional<std::string>(std::move(all.front())) : std::nullopt;
}

// Pairs each severity with the message seen just before it. This works because nlohmann::json
// iterates object keys in sorted order, which puts message ahead of severity. Severities arrive as
// decimal text: 6291456 equals the threshold and is reported, 4194304 is not.
std::vector<std::string> DecodedPacket::problems() const {
    std::vector<std::string> result;
    std::string lastMessage;
    for (const auto& [name, value] : fields) {
        if (name == "_ws.expert.message") {
            lastMessage = value;
        } else if (name == "_ws.expert.severity" && std::stol(value) >= expertSeverityWarning) {
            result.push_back(lastMessage);
        } else if (name == "_ws.malformed") {
            result.push_back("malformed: " + value);
        }
    }
    return result;
}

void writePcap(const std::string& path, const std::vector<std::vector<uint8_t>>& frames) {
    std::string file;
    appendLittleEndian(file, 0xa1b2c3d4, 4); // magic: microsecond timestamps
    appendLittleEndian(file, 2, 2);          // version 2.4
    appendLittleEndian(file, 4, 2);
    appendLittleEndian(file, 0, 4);     // time zone
    appendLittleEndian(file, 0, 4);     // timestamp accuracy
    appendLittleEndian(file, 65535, 4); // snapshot length
    appendLittleEndian(file, 1, 4);     // LINKTYPE_ETHERNET
    // Serves as the timestamp, giving the frames seconds 0, 1, 2 and so on.
    uint32_t second = 0;
    for (const auto& frame : frames) {
        const auto length = static_cast<uint32_t>(frame.size());
        appendLittleEndian(file, second++, 4);
        appendLittleEndian(file, 0, 4);
        // Captured length and original length, equal because frames are stored whole.
        appendLittleEndian(file, length, 4);
        appendLittleEndian(file, length, 4);
        file.append(frame.begin(), frame.end());
    }
    // The temporary stream is closed at the end of this statement, so the data is written out
    // before tshark opens the file.
    std::ofstream(path, std::ios::binary) << file;
}

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillmont-tshark-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable buffer. The path is set only
    // on success, which also tells the destructor whether there is anything to remove.
    if (mkdtemp(pattern.data()) != nullptr) {
        path = pattern;
    }
}

TemporaryDirectory::~TemporaryDirectory() {
    if (!path.empty()) {
        // Selects the overload that reports errors through its argument, so the destructor does
        // not throw on a failed removal.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

std::optional<std::string> runTool(const std::string& command, const std::string& home) {
    // Errors go to a file of their own, which keeps them out of the JSON on standard output and
    // lets a failure message quote them.
    const std::string errors = home + "/stderr.txt";
    // The temporary home keeps the tools' profiles out of the user's.
    const std::string line = "HOME='" + home + "' XDG_CONFIG_HOME='" + home + "' " + command +
                             " 2>'" + errors + "'";
    std::string output;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "could not run: " << command;
        return std::nullopt;
    }
    char buffer[4096];
    std::size_t count = 0;
    // Reads to the end before pclose, since closing early could cut the tool off while it is still
    // writing.
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, count);
    }
    // This is a wait status, not the plain exit code: on Linux, exit code 1 shows up as 256.
    const int status = pclose(pipe);
    if (status != 0) {
        ADD_FAILURE() << command << " failed (" << status << "): " << readFile(errors);
        return std::nullopt;
    }
    return output;
}

// Repeated fields are requested as arrays, because a parsed JSON object would keep just one of
// several equal keys.
std::vector<DecodedPacket> decodeFile(const std::string& path, const std::string& home,
                                      std::size_t expectedCount) {
    // Name resolution off: addresses come back as written.
    const auto output = runTool("tshark -n -r '" + path + "' -T json --no-duplicate-keys", home);
    if (!output) {
        return {};
    }
    // With exceptions off, unparsable text gives a discarded value that is not an array, so the
    // check below covers it too.
    const auto document = nlohmann::json::parse(*output, nullptr, false);
    if (!document.is_array() || document.size() != expectedCount) {
        ADD_FAILURE() << "unexpected tshark output: " << output->substr(0, 400);
        return {};
    }
    std::vector<DecodedPacket> packets;
    for (const auto& packet : document) {
        DecodedPacket decoded;
        flatten(packet["_source"]["layers"], decoded.fields);
        packets.push_back(std::move(decoded));
    }
    return packets;
}

std::vector<DecodedPacket> decode(const std::vector<std::vector<uint8_t>>& frames) {
    // Must outlive the tshark run: its destructor deletes the capture file and the tool's home.
    TemporaryDirectory directory;
    if (directory.path.empty()) {
        ADD_FAILURE() << "could not create a temporary directory";
        return {};
    }
    const std::string pcap = directory.path + "/frames.pcap";
    writePcap(pcap, frames);
    return decodeFile(pcap, directory.path, frames.size());
}

std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

std::string hex16(uint16_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

std::string hex8(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// The cast matters where char is signed: 0x9b would otherwise be widened to ffffff9b and cut to
// fff by the buffer. Empty input gives empty text.
std::string byteField(const std::string& bytes) {
    std::string text;
    for (const char byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(byte));
        text += (text.empty() ? "" : ":") + std::string(pair);
    }
    return text;
}

} // namespace profinet::tshark
