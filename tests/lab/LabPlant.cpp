/*
 * Starts a plant with the lab's `plant` script, keeps the settings the script prints, and uses
 * them to find the plant's log and state files and to stop it again. LabPacketSocket opens a raw
 * socket on the plant's adapter from inside its engineering namespace, then sends and receives
 * whole Ethernet frames from any thread. Received frames get their VLAN tag put back, so that
 * etherTypeOf() and writePcap() work on them as they were on the wire. Scripts and shell commands
 * go through runCommand().
 */
#include "lab/LabPlant.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace profinet::lab {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string{value};
}

std::string plantScript() {
    return environment("QUILLMONT_LAB_DIR") + "/plant";
}

} // namespace

// Within single quotes only the quote itself is special to the shell, so each one closes the
// string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string shellQuoted(const std::string& text) {
    std::string result = "'";
    for (char character : text)
        result += character == '\'' ? std::string("'\\''") : std::string(1, character);
    return result + "'";
}

// Standard error is merged into the output. The status is the shell's exit code, or -1 when the
// command could not be started or the shell did not exit normally.
std::pair<int, std::string> runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return {-1, "popen: " + std::string(std::strerror(errno))};
    char buffer[4096];
    // Reading to the end before pclose() lets a command with much output finish; it would
    // otherwise block on a full pipe.
    while (auto count = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, count);
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string LabPlant::plantFile(const std::string& name) {
    return environment("QUILLMONT_LAB_DIR") + "/plants/" + name;
}

LabPlant::LabPlant(const std::string& plantFile, LabPlantOptions options) {
    // Without an explicit owner the plant belongs to this process.
    auto command = shellQuoted(plantScript()) + " up " + shellQuoted(plantFile) + " --owner " +
                   std::to_string(options.ownerPID.value_or(::getpid()));
    if (options.lldpInterval)
        command += " --lldp-interval-ms " + std::to_string(options.lldpInterval->count());
    auto [status, output] = runCommand(command);
    std::istringstream lines(output);
    std::string line;
    const std::string prefix = "QUILLMONT_LAB_";
    while (std::getline(lines, line)) {
        // Only the first '=' separates, so a value may contain more of them.
        // QUILLMONT_LAB_FRAME_LOG=/tmp/a=b is stored as FRAME_LOG with the value /tmp/a=b. Lines
        // of another form are collected as the error text.
        auto separator = line.find('=');
        if (line.rfind(prefix, 0) == 0 && separator != std::string::npos)
            values_[line.substr(prefix.size(), separator - prefix.size())] =
                line.substr(separator + 1);
        else
            error_ += line + "\n";
    }
    // Exit status 0 is not enough; the printed settings must also make isUp() true. After a
    // failure the settings are dropped, so value() finds none of them.
    if (status != 0 || !isUp()) {
        error_ = "lab/plant up failed (" + std::to_string(status) + "): " + error_;
        if (isUp())
            down();
        values_.clear();
    }
}

LabPlant::~LabPlant() {
    if (isUp())
        down();
}

std::string LabPlant::value(const std::string& key) const {
    auto found = values_.find(key);
    return found == values_.end() ? std::string{} : found->second;
}

// Gives 0 when the setting is missing, which must not be used as a process to signal.
int LabPlant::simulatorPID() const {
    return std::atoi(value("SIMULATOR_PID").c_str());
}

// Reads the whole file anew on each call. A line that does not parse stays in the list as a
// discarded value, so the entries still match the non-empty lines; a file that cannot be opened
// gives an empty list.
std::vector<nlohmann::json> LabPlant::frameLog() const {
    std::vector<nlohmann::json> entries;
    std::ifstream file(value("FRAME_LOG"));
    std::string line;
    while (std::getline(file, line))
        if (!line.empty())
            entries.push_back(nlohmann::json::parse(line, nullptr, false));
    return entries;
}

nlohmann::json LabPlant::state() const {
    std::ifstream file(value("STATE_FILE"));
    return nlohmann::json::parse(file, nullptr, false);
}

bool LabPlant::restartDevices() const {
    auto restarts = [&] {
        auto devices = state().value("devices", nlohmann::json::array());
        return devices.empty() ? -1 : devices[0].value("restarts", -1);
    };
    // The count is taken before the command, or a quick restart could already be in it and the
    // wait would never see a change.
    auto before = restarts();
    if (runCommand(shellQuoted(plantScript()) + " restart " + runID()).first != 0)
        return false;
    // Watches the first device's count only, for about two seconds (100 times 20 ms). With a count
    // of 3 before, the first reading other than 3 ends the wait.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (restarts() != before)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool LabPlant::down() {
    auto [status, output] = runCommand(shellQuoted(plantScript()) + " down " + runID());
    // Cleared even when the script fails; runID() was needed for the command above, so this comes
    // after it.
    values_.clear();
    if (status != 0)
        error_ = "lab/plant down failed: " + output;
    return status == 0;
}

// setns() moves the calling thread alone. Membership does not depend on the descriptor, which can
// be closed at once.
bool joinNetworkNamespace(const std::string& namespaceFile) {
    int descriptor = ::open(namespaceFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool entered = ::setns(descriptor, CLONE_NEWNET) == 0;
    ::close(descriptor);
    return entered;
}

std::optional<LabPacketSocket> LabPacketSocket::open(const LabPlant& plant) {
    // A socket stays in the namespace it was created in, so the descriptor remains usable after
    // the thread that opened it is gone. The adapter's index has to be looked up in there too, as
    // it has a meaning only within that namespace.
    auto opened = plant.inEngineeringNamespace([&]() -> std::pair<int, int> {
        auto index = static_cast<int>(if_nametoindex(plant.adapter().c_str()));
        int descriptor = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (index == 0 || descriptor < 0)
            return {-1, 0};
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = index;
        int enable = 1;
        // Binding limits the socket to the one adapter. The auxiliary data is what receive()
        // restores VLAN tags from.
        if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::setsockopt(descriptor, SOL_PACKET, PACKET_AUXDATA, &enable, sizeof enable) != 0) {
            ::close(descriptor);
            return {-1, 0};
        }
        // Eight MiB, so that bursts are less likely to be dropped. The FORCE variant may pass the
        // system's limit but needs privilege; the result is not checked, and the socket works with
        // its default buffer as well.
        int bufferSize = 8 << 20;
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &bufferSize, sizeof bufferSize);
        return {descriptor, index};
    });
    if (opened.first < 0)
        return std::nullopt;
    return LabPacketSocket(opened.first, opened.second);
}

LabPacketSocket::~LabPacketSocket() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

// The frame must bring its own Ethernet header. Its first six bytes, the destination, are repeated
// in the socket address.
bool LabPacketSocket::send(std::span<const uint8_t> frame) {
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = interfaceIndex_;
    address.sll_halen = 6;
    std::memcpy(address.sll_addr, frame.data(), std::min<size_t>(6, frame.size()));
    auto sent = ::sendto(descriptor_, frame.data(), frame.size(), 0,
                         reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return sent == static_cast<ssize_t>(frame.size());
}

std::optional<std::vector<uint8_t>> LabPacketSocket::receive(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<uint8_t> frame(65536);
    while (true) {
        // Rounding up keeps the last fraction of a millisecond from becoming a string of zero
        // waits: 0.4 ms left polls for 1 ms. A timeout of zero can still fetch a frame that is
        // already queued.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        pollfd descriptor{descriptor_, POLLIN, 0};
        if (left.count() < 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        sockaddr_ll from{};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(tpacket_auxdata))];
        iovec vector{frame.data(), frame.size()};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // Does not block should the frame be gone after poll(). The socket also sees frames this
        // host sends; those are skipped, and the wait goes on against the same deadline.
        auto length = ::recvmsg(descriptor_, &message, MSG_DONTWAIT);
        if (length < 0 || from.sll_pkttype == PACKET_OUTGOING)
            continue;
        std::vector<uint8_t> received(frame.begin(), frame.begin() + length);
        // The kernel hands 802.1Q tags to packet sockets in the auxiliary data.
        for (auto* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_PACKET || header->cmsg_type != PACKET_AUXDATA)
                continue;
            tpacket_auxdata auxiliary;
            std::memcpy(&auxiliary, CMSG_DATA(header), sizeof auxiliary);
            if ((auxiliary.tp_status & TP_STATUS_VLAN_VALID) == 0 || received.size() < 12)
                continue;
            // The kernel may leave out the tag's protocol; 0x8100 is assumed then.
            uint16_t protocol = (auxiliary.tp_status & TP_STATUS_VLAN_TPID_VALID) != 0
                                    ? auxiliary.tp_vlan_tpid
                                    : uint16_t{0x8100};
            uint8_t tag[4] = {static_cast<uint8_t>(protocol >> 8),
                              static_cast<uint8_t>(protocol & 0xff),
                              static_cast<uint8_t>(auxiliary.tp_vlan_tci >> 8),
                              static_cast<uint8_t>(auxiliary.tp_vlan_tci & 0xff)};
            // Back to its place after the two addresses, high bytes first. A tag control of 0xc000
            // inserts 81 00 c0 00 at offset 12, and a 60-byte frame becomes 64 bytes long.
            received.insert(received.begin() + 12, tag, tag + 4);
        }
        return received;
    }
}

// Collects until the window closes, so the call takes about the whole window even when no frame
// arrives. An empty receive() does not end it; the deadline check does.
std::vector<std::vector<uint8_t>> LabPacketSocket::receiveFor(std::chrono::milliseconds window) {
    std::vector<std::vector<uint8_t>> frames;
    auto deadline = std::chrono::steady_clock::now() + window;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return frames;
        if (auto frame = receive(left))
            frames.push_back(std::move(*frame));
    }
}

// Each frame gets a made-up time, one second after the one before, which keeps their order visible
// but says nothing about when they arrived. A file that cannot be opened leaves the stream failed,
// and the check at the end returns false.
bool writePcap(const std::string& path, const std::vector<std::vector<uint8_t>>& frames) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    auto u32 = [&](uint32_t value) {
        file.write(reinterpret_cast<const char*>(&value), sizeof value);
    };
    auto u16 = [&](uint16_t value) {
        file.write(reinterpret_cast<const char*>(&value), sizeof value);
    };
    // Native byte order, as the magic number tells the reader.
    u32(0xa1b2c3d4);
    // Format version 2.4, then time zone and accuracy as zero and the largest length stored per
    // frame.
    u16(2);
    u16(4);
    u32(0);
    u32(0);
    u32(65535);
    u32(1); // LINKTYPE_ETHERNET
    uint32_t second = 1;
    for (const auto& frame : frames) {
        u32(second++);
        u32(0);
        // Stored length and original length are equal, since frames are written whole.
        u32(static_cast<uint32_t>(frame.size()));
        u32(static_cast<uint32_t>(frame.size()));
        file.write(reinterpret_cast<const char*>(frame.data()),
                   static_cast<std::streamsize>(frame.size()));
    }
    return static_cast<bool>(file);
}

// Looks behind one 802.1Q tag: 81 00 c0 00 88 92 from offset 12 gives 0x8892. Nothing is returned
// when the frame is too short to hold the type.
std::optional<uint16_t> etherTypeOf(std::span<const uint8_t> frame) {
    if (frame.size() < 14)
        return std::nullopt;
    auto type = static_cast<uint16_t>(frame[12] << 8 | frame[13]);
    if (type != 0x8100)
        return type;
    if (frame.size() < 18)
        return std::nullopt;
    return static_cast<uint16_t>(frame[16] << 8 | frame[17]);
}

} // namespace profinet::lab
