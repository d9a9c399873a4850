// The test plant itself: it comes up, its simulated devices answer as real device stacks do,
// and it goes down without leaving anything behind.

#include "lab/LabFrames.hpp"
#include "lab/LabPlant.hpp"

#include "codec/ProfinetDCPParser.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace profinet::lab {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct ExpectedDevice {
    // The address DCP answers come from. It serves as the key when answers are matched, so its
    // spelling must equal that of the parsed frames.
    std::string dcpMAC;
    std::string stationName;
    uint16_t vendorID = 0;
    std::string vlan; // "untagged", "priority" or a VLAN ID
    bool silent = false;
};

// The devices of a plant description as a test expects to see them.
std::vector<ExpectedDevice> expectedDevices(const std::string& plantFile) {
    // If the file cannot be opened, the parser throws on the empty input and the test fails there.
    std::ifstream file(plantFile);
    auto root = nlohmann::json::parse(file);
    std::vector<ExpectedDevice> devices;
    for (const auto& device : root["devices"]) {
        ExpectedDevice expected;
        // Only a device that answers DCP from another address than its own has "dcpMAC"; for the
        // others "mac" serves.
        expected.dcpMAC = device.value("dcpMAC", device.value("mac", ""));
        expected.stationName = device.value("stationName", "");
        // The ID may be a number or a string. Base 0 lets the prefix decide, so "0x002a" and "42"
        // both give 42.
        auto vendor = device.value("vendorID", nlohmann::json(0));
        expected.vendorID = static_cast<uint16_t>(
            vendor.is_string() ? std::stoul(vendor.get<std::string>(), nullptr, 0)
                               : vendor.get<unsigned>());
        // A numeric VLAN becomes its digits, 100 turning into "100", so that one string field
        // holds all three forms.
        auto vlan = device.value("vlan", nlohmann::json("untagged"));
        expected.vlan = vlan.is_string() ? vlan.get<std::string>() : vlan.dump();
        // The empty object as default lets the second lookup work for devices without a "faults"
        // entry.
        expected.silent = device.value("faults", nlohmann::json::object()).value("silent", false);
        devices.push_back(expected);
    }
    return devices;
}

bool processGone(int pid) {
    // Signal 0 delivers nothing and only tests whether the process exists. Other errors than
    // ESRCH, such as a missing permission, mean that it does.
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    // A process that ended but was not yet reaped still accepts signal 0. Its stat line, such as
    // "4711 (sim) Z ...", shows state Z, which counts as gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField, name, state;
    stat >> pidField >> name >> state;
    return state == "Z";
}

// iproute2 keeps one file per named network namespace under /run/netns, so the name exists as long
// as that file does.
bool namespaceExists(const std::string& name) {
    struct stat status {};
    return ::stat(("/run/netns/" + name).c_str(), &status) == 0;
}

// The DCP responses among `frames` that answer `xid`.
std::vector<DCPResponse> responsesTo(uint32_t xid,
                                     const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<DCPResponse> responses;
    // Service type 0 is a request. Leaving it out matters because a request carries the same xid
    // as its answers.
    for (const auto& frame : frames)
        if (auto response = readDCPResponse(frame);
            response && response->xid == xid && response->serviceType != 0)
            responses.push_back(*response);
    return responses;
}

TEST(DemoPlant, IdentifyAllCollectsOneResponsePerDevice) {
    auto plantFile = LabPlant::plantFile("demo.json");
    LabPlant plant(plantFile);
    ASSERT_TRUE(plant.isUp()) << plant.error();
    auto socket = LabPacketSocket::open(plant);
    ASSERT_TRUE(socket);

    // The fixed xid later picks this very request out of the simulator's frame log.
    constexpr uint32_t xid = 0x51a7e001;
    auto request =
        ProfinetDCPParser::identifyAllFrame(plant.adapterMAC(), "01:0e:cf:00:00:00", {}, xid);
    ASSERT_TRUE(request);
    ASSERT_TRUE(socket->send(*request));
    // The tool asks for answers without delay (ResponseDelay 0): all arrive well within 500 ms.
    std::map<std::string, std::vector<ProfinetDCPDevice>> responses;
    // A list per address keeps repeated answers visible; a plain map entry would hide a device
    // that answers twice.
    for (const auto& frame : socket->receiveFor(500ms))
        if (auto device = ProfinetDCPParser::parseIdentifyResponseFrame(frame, plant.adapter()))
            responses[device->macAddress].push_back(*device);

    auto expected = expectedDevices(plantFile);
    // Has to come before the loop, where operator[] adds an empty entry for an address that did
    // not answer.
    EXPECT_EQ(responses.size(), expected.size());
    for (const auto& device : expected) {
        SCOPED_TRACE(device.dcpMAC);
        ASSERT_EQ(responses[device.dcpMAC].size(), 1u);
        const auto& seen = responses[device.dcpMAC].front();
        // A device without a name is an empty string in the plant file, so a missing name in the
        // answer is mapped to the same.
        EXPECT_EQ(seen.dcpDeviceName.value_or(""), device.stationName);
        EXPECT_EQ(seen.vendorID, device.vendorID);
        // A priority-tagged device answers with VID 0; the others answer untagged.
        EXPECT_EQ(seen.vlanID,
                  device.vlan == "priority" ? std::optional<uint16_t>(0) : std::nullopt);
    }
    // The other end of the exchange: the simulator must have seen the request exactly once. The
    // defaults cover log entries that lack one of the fields.
    auto log = plant.frameLog();
    auto logged = std::count_if(log.begin(), log.end(), [&](const nlohmann::json& entry) {
        return entry.value("xid", 0u) == xid && entry.value("service", "") == "identify" &&
               entry.value("source", "") == plant.adapterMAC();
    });
    EXPECT_EQ(logged, 1);
}

// IEC 61158-6-10: with a ResponseDelayFactor above 1 a device waits
// 10 ms × (the last two bytes of its MAC modulo the factor) before it answers.
TEST(DemoPlant, IdentifyResponsesArriveWithinTheirDelayWindow) {
    auto plantFile = LabPlant::plantFile("demo.json");
    LabPlant plant(plantFile);
    ASSERT_TRUE(plant.isUp()) << plant.error();
    auto socket = LabPacketSocket::open(plant);
    ASSERT_TRUE(socket);
    auto expected = expectedDevices(plantFile);

    // Factor 1 asks for answers at once; factor 40 spreads them over 0 to 390 ms.
    for (uint16_t factor : {uint16_t{1}, uint16_t{40}}) {
        SCOPED_TRACE(factor);
        // Each round has its own xid (0x0de1a001 and 0x0de1a028), so a late answer to the first is
        // not counted in the second.
        auto xid = 0x0de1a000u + factor;
        // Taken before sending, so that the measured time cannot come out shorter than the delay
        // the device kept.
        auto sent = Clock::now();
        ASSERT_TRUE(socket->send(identifyRequest(macBytes(plant.adapterMAC()), xid, factor,
                                                 dcpBlock(0xff, 0xff, std::string_view{}))));
        // 310 ms for factor 1 and 700 ms for factor 40, which covers the longest delay of 390 ms
        // and the tolerance below.
        auto window = std::chrono::milliseconds(10 * factor) + 300ms;
        std::map<std::string, Clock::duration> arrival;
        while (Clock::now() - sent < window) {
            // Short waits bring the loop back to its clock check even when nothing arrives.
            auto frame = socket->receive(50ms);
            if (!frame)
                continue;
            // `emplace` does not overwrite, so the first answer of a device sets its arrival time.
            if (auto response = readDCPResponse(*frame); response && response->xid == xid)
                arrival.emplace(response->source, Clock::now() - sent);
        }
        ASSERT_EQ(arrival.size(), expected.size());
        for (const auto& device : expected) {
            auto mac = macBytes(device.dcpMAC);
            // For an address ending in 77:51 the last two bytes are 0x7751 = 30545; modulo 40 that
            // leaves 25, hence a delay of 250 ms.
            auto delay = factor <= 1
                             ? 0ms
                             : std::chrono::milliseconds(10 * ((mac[4] << 8 | mac[5]) % factor));
            EXPECT_GE(arrival[device.dcpMAC], delay) << device.dcpMAC;
            // The 150 ms allow for scheduling and the way through the bridge; the lower bound
            // above has no tolerance.
            EXPECT_LT(arrival[device.dcpMAC], delay + 150ms) << device.dcpMAC;
        }
    }
}

TEST(DemoPlant, EveryPortAdvertisesLLDP) {
    LabPlantOptions options;
    // Gives every port about seven advertisements within the 1500 ms of listening, so one missed
    // frame does no harm.
    options.lldpInterval = 200ms;
    LabPlant plant(LabPlant::plantFile("demo.json"), options);
    ASSERT_TRUE(plant.isUp()) << plant.error();
    auto socket = LabPacketSocket::open(plant);
    ASSERT_TRUE(socket);
    // Keyed by the port's own address: repeated advertisements overwrite each other and the size
    // counts ports, not frames.
    std::map<std::string, std::optional<std::string>> portIDs;
    for (const auto& frame : socket->receiveFor(1500ms))
        if (auto device = ProfinetDCPParser::parseLLDPFrame(frame, plant.adapter()))
            portIDs[device->macAddress] = device->lldpPortID;
    // 2 + 8 + 2 + 2 + 2 + 2 + 1 ports in the demo plant.
    EXPECT_EQ(portIDs.size(), 19u);
    // The port ID is the port's name, a dot and the station name.
    EXPECT_EQ(portIDs["28:63:36:a1:b2:c1"], "port-001.plc-line1");
    EXPECT_EQ(portIDs["20:87:56:0c:4d:08"], "port-008.switch-line1");
    EXPECT_EQ(portIDs["00:1f:f8:0e:77:51"], "port-001"); // a device without a name yet
}

TEST(PlantLifecycle, DownLeavesNoNamespaceBridgeOrProcess) {
    LabPlant plant(LabPlant::plantFile("demo.json"));
    ASSERT_TRUE(plant.isUp()) << plant.error();
    // Copied while the plant is up, so the checks after `down` do not depend on what the object
    // still answers.
    auto engineering = plant.engineeringNamespace();
    auto plantNamespace = plant.plantNamespace();
    auto bridge = plant.value("BRIDGE");
    auto runDirectory = plant.value("RUN_DIR");
    auto simulator = plant.simulatorPID();
    // Shows first that the helpers do see the running plant; otherwise their negative answers
    // below would prove nothing.
    ASSERT_TRUE(namespaceExists(engineering));
    ASSERT_TRUE(namespaceExists(plantNamespace));
    ASSERT_FALSE(processGone(simulator));

    ASSERT_TRUE(plant.down()) << plant.error();
    EXPECT_FALSE(namespaceExists(engineering));
    EXPECT_FALSE(namespaceExists(plantNamespace));
    EXPECT_TRUE(processGone(simulator));
    EXPECT_FALSE(std::ifstream(runDirectory + "/env").good());
    // The bridge lived only in the plant namespace; it must not exist anywhere else either.
    EXPECT_NE(std::system(("ip link show " + bridge + " >/dev/null 2>&1").c_str()), 0);
    // A named network namespace is held by a bind mount on its file, so a leftover would show up
    // here under its name.
    std::ifstream namespaces("/proc/self/mounts");
    std::string mounts((std::istreambuf_iterator<char>(namespaces)), {});
    EXPECT_EQ(mounts.find(engineering), std::string::npos);
}

// A test that dies without its destructors still leaves nothing behind: the plant watches the
// process it belongs to and takes itself down when that process is gone.
TEST(PlantLifecycle, PlantOfAVanishedOwnerGoesDownByItself) {
    // The child stands in for the test process that owns a plant, so it can be killed while this
    // test goes on watching.
    auto owner = ::fork();
    ASSERT_GE(owner, 0);
    // The child only waits for its end. `_exit` keeps it from running the exit handlers it
    // inherited from the test process.
    if (owner == 0) {
        ::pause();
        ::_exit(0);
    }
    std::string engineering;
    int simulator = 0;
    {
        LabPlantOptions options;
        options.ownerPID = owner;
        // Held by a unique_ptr until `release`, so a failed assertion before that still takes the
        // plant down.
        auto plant = std::make_unique<LabPlant>(LabPlant::plantFile("faults.json"), options);
        ASSERT_TRUE(plant->isUp()) << plant->error();
        engineering = plant->engineeringNamespace();
        simulator = plant->simulatorPID();
        // Forget the plant as a crashed test would, without taking it down. The object stays
        // where the leak checker can see it (a list that is itself never destroyed, so that it
        // still holds the plant when the checker looks at exit): the point is only that the
        // plant's destructor never runs.
        static auto* const forgotten = new std::vector<LabPlant*>;
        forgotten->push_back(plant.release());
    }
    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    // The owner has been killed and reaped by now, so its PID is gone. The plant notices this in
    // its own time, hence polling for up to 10 s instead of a single check.
    auto deadline = Clock::now() + 10s;
    while (namespaceExists(engineering) && Clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(namespaceExists(engineering));
    EXPECT_TRUE(processGone(simulator));
}

// --- the faults plant: quirks and faults of device stacks ------------------------------------

class FaultPlant : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One plant serves all tests of the suite, and the devices keep what a test sets. A test
        // that changes a name others rely on has to put it back.
        plant_ = new LabPlant(LabPlant::plantFile("faults.json"));
        if (!plant_->isUp())
            return;
        // The move leaves -1 in the local socket, so the descriptor belongs to the heap object
        // alone. If opening fails, `socket_` stays null and SetUp reports it.
        if (auto socket = LabPacketSocket::open(*plant_))
            socket_ = new LabPacketSocket(std::move(*socket));
    }
    static void TearDownTestSuite() {
        // The socket goes first because it is bound to an adapter of the plant. Both pointers are
        // cleared so that nothing stale is left for a later setup.
        delete socket_;
        socket_ = nullptr;
        delete plant_;
        plant_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(plant_->isUp()) << plant_->error();
        ASSERT_NE(socket_, nullptr);
    }

    static MACBytes adapter() { return macBytes(plant_->adapterMAC()); }
    // A fresh xid per request keeps late answers to an earlier one out of the next exchange.
    static uint32_t nextXID() { return ++xid_; }

    /// Sends `request` and collects the DCP answers to `xid` for `window`, or only until
    /// `enough` answers came when that is given.
    static std::vector<DCPResponse> exchange(const std::vector<uint8_t>& request, uint32_t xid,
                                             std::optional<size_t> enough = std::nullopt,
                                             std::chrono::milliseconds window = 300ms) {
        std::vector<DCPResponse> responses;
        // A failed send looks the same to the caller as a request nobody answered.
        if (!socket_->send(request))
            return responses;
        auto deadline = Clock::now() + window;
        // Without `enough` the full window is waited out, which is what a test needs to show that
        // no further answer comes.
        while (Clock::now() < deadline && (!enough || responses.size() < *enough)) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (auto frame = socket_->receive(left)) {
                // Frames that are not answers to `xid` yield nothing here, so they do not count
                // towards `enough`.
                auto answers = responsesTo(xid, {*frame});
                responses.insert(responses.end(), answers.begin(), answers.end());
            }
        }
        return responses;
    }
    static std::optional<DCPResponse> get(const std::string& mac, uint8_t option,
                                          uint8_t suboption) {
        // Reads one block with the two-byte pair form. Collection stops at the first answer, so
        // the result is that answer, or nothing after 300 ms of silence.
        auto xid = nextXID();
        auto responses = exchange(
            getRequest(macBytes(mac), adapter(), xid, {{option, suboption}}, false), xid, 1);
        if (responses.size() != 1)
            return std::nullopt;
        return responses.front();
    }

    // Static, because GoogleTest creates a new fixture object for every test while plant, socket
    // and xid counter must outlive it.
    static inline LabPlant* plant_ = nullptr;
    static inline LabPacketSocket* socket_ = nullptr;
    static inline uint32_t xid_ = 0xfa000000;
};

TEST_F(FaultPlant, GetAnswersTwoAndFourBytePairForms) {
    struct Case {
        bool fourBytePairs;
        std::vector<std::pair<uint8_t, uint8_t>> expectedBlocks;
    };
    // Reading four-byte pairs as the standard's two-byte pairs, a device sees a request for
    // option 0/suboption 0 after each real pair and answers it with "option not supported".
    const Case cases[] = {
        {false, {{2, 2}, {1, 2}}},
        {true, {{2, 2}, {5, 4}, {1, 2}, {5, 4}}},
    };
    // In the four-byte form the request holds 02 02 00 00 01 02 00 00, which a device reads as the
    // four pairs 2/2, 0/0, 1/2, 0/0 and answers in that order.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.fourBytePairs);
        auto xid = nextXID();
        auto responses = exchange(getRequest(macBytes("02:00:00:fa:01:00"), adapter(), xid,
                                             {{2, 2}, {1, 2}}, test.fourBytePairs),
                                  xid, 1);
        ASSERT_EQ(responses.size(), 1u);
        const auto& response = responses.front();
        // 0xfefd is the frame ID of DCP Get and Set; service 3 is Get, and type 1 marks a
        // successful response.
        EXPECT_EQ(response.frameID, 0xfefd);
        EXPECT_EQ(response.serviceID, 3);
        EXPECT_EQ(response.serviceType, 1);
        std::vector<std::pair<uint8_t, uint8_t>> blocks;
        for (const auto& block : response.blocks) {
            blocks.emplace_back(block.option, block.suboption);
            // The control block repeats the option and suboption it refers to, here 0 and 0,
            // followed by the error code 1.
            if (block.option == 5) {
                EXPECT_EQ(block.data, (std::vector<uint8_t>{0, 0, 1}));
            }
        }
        EXPECT_EQ(blocks, test.expectedBlocks);
        EXPECT_EQ(response.stationName(), "io-plain");
    }
}

TEST_F(FaultPlant, TemporarySetIsLostOnRestartPermanentSetIsKept) {
    const std::string device = "02:00:00:fa:0b:00";
    // The last argument of the set requests chooses between a temporary value (false) and one that
    // is stored (true): the name is set temporarily, the address permanently.
    auto xid = nextXID();
    auto named =
        exchange(setNameRequest(macBytes(device), adapter(), xid, "line2-io", false), xid, 1);
    ASSERT_EQ(named.size(), 1u);
    // One Control/Response block: 34 bytes, sent without padding as several stacks do.
    EXPECT_EQ(named.front().frameLength, 34u);
    // The data names the block that was set, 2/2, and ends with error code 0 for success.
    ASSERT_EQ(named.front().blocks.size(), 1u);
    EXPECT_EQ(named.front().blocks.front().data, (std::vector<uint8_t>{2, 2, 0}));
    EXPECT_EQ(get(device, 2, 2)->stationName(), "line2-io");

    xid = nextXID();
    // Address, subnet mask and gateway, four bytes each.
    std::array<uint8_t, 12> ip{10, 10, 0, 51, 255, 255, 255, 0, 10, 10, 0, 254};
    ASSERT_EQ(exchange(setIPRequest(macBytes(device), adapter(), xid, ip, true), xid, 1).size(),
              1u);

    // Returns only after the simulator has restarted the devices, so the reads below cannot meet
    // the old state.
    ASSERT_TRUE(plant_->restartDevices());
    // The temporary name is gone and the stored one, which is empty, applies again.
    EXPECT_EQ(get(device, 2, 2)->stationName(), "");
    auto address = get(device, 1, 2);
    ASSERT_TRUE(address);
    ASSERT_NE(address->block(1, 2), nullptr);
    // The twelve bytes set above follow two bytes of block information, where 0, 1 means that an
    // address is set.
    EXPECT_EQ(address->block(1, 2)->data,
              (std::vector<uint8_t>{0, 1, 10, 10, 0, 51, 255, 255, 255, 0, 10, 10, 0, 254}));
    // Entry 9 is this device's place in the plant's list, so the index changes if devices are
    // added before it.
    auto state = plant_->state()["devices"][9];
    EXPECT_EQ(state["storedStationName"], "");
    EXPECT_EQ(state["ipv4"]["address"], "10.10.0.51");

    // Put the name back for the tests that follow.
    xid = nextXID();
    exchange(setNameRequest(macBytes(device), adapter(), xid, "io-commission", true), xid, 1);
}

TEST_F(FaultPlant, RefusedSetReportsItsBlockError) {
    auto xid = nextXID();
    auto responses = exchange(
        setNameRequest(macBytes("02:00:00:fa:04:00"), adapter(), xid, "other", true), xid, 1);
    ASSERT_EQ(responses.size(), 1u);
    ASSERT_EQ(responses.front().blocks.size(), 1u);
    // Same layout as a successful answer, but with error code 6 in place of 0. The response still
    // arrives, so a refusal shows only in this byte.
    EXPECT_EQ(responses.front().blocks.front().data, (std::vector<uint8_t>{2, 2, 6}));
    EXPECT_EQ(get("02:00:00:fa:04:00", 2, 2)->stationName(), "io-refuse");
}

TEST_F(FaultPlant, StaleDeviceShowsTheOldNameForItsStaleReads) {
    const std::string device = "02:00:00:fa:05:00";
    auto xid = nextXID();
    ASSERT_EQ(
        exchange(setNameRequest(macBytes(device), adapter(), xid, "io-stale-new", true), xid, 1)
            .size(),
        1u);
    // Each read uses up one stale answer, so these three must stay in this order: two show the old
    // name and the third the new one.
    EXPECT_EQ(get(device, 2, 2)->stationName(), "io-stale");
    EXPECT_EQ(get(device, 2, 2)->stationName(), "io-stale");
    EXPECT_EQ(get(device, 2, 2)->stationName(), "io-stale-new");
    // The simulator's own state confirms that the set itself took effect.
    EXPECT_EQ(plant_->state()["devices"][4]["stationName"], "io-stale-new");
}

TEST_F(FaultPlant, IdentifyAnswersFollowVLANAndFaults) {
    struct Case {
        const char* name;
        std::optional<uint16_t> requestTag;
        // Names the devices that must answer and the tag they must use; others may answer as well.
        std::map<std::string, std::optional<uint16_t>> expectedTags; // station name -> tag
    };
    const Case cases[] = {
        {"untagged",
         std::nullopt,
         {{"io-plain", std::nullopt},
          {"io-late", std::nullopt},
          {"io-other-mac", std::nullopt},
          {"io-priority", priorityTag}}},
        // Devices that answer untagged do so to a priority-tagged request too.
        {"priority-tagged",
         priorityTag,
         {{"io-plain", std::nullopt}, {"io-priority", priorityTag}}},
        {"VLAN 100", 0xc064, {{"io-vlan100", 0xc064}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // 0xc064 in the last case is a whole tag control field: the top three bits give priority
        // 6, the low twelve bits 0x064 = VLAN 100.
        auto xid = nextXID();
        auto sent = Clock::now();
        socket_->send(identifyRequest(adapter(), xid, 1, dcpBlock(0xff, 0xff, std::string_view{}),
                                      test.requestTag));
        std::map<std::string, DCPResponse> byName;
        std::map<std::string, Clock::duration> arrival;
        // Long enough for the late device, which takes at least 400 ms, with a margin of 300 ms.
        while (Clock::now() - sent < 700ms) {
            auto frame = socket_->receive(50ms);
            if (!frame)
                continue;
            auto response = readDCPResponse(*frame);
            if (!response || response->xid != xid)
                continue;
            byName[response->stationName().value_or("")] = *response;
            arrival[response->stationName().value_or("")] = Clock::now() - sent;
        }
        // Uses `count` because operator[] would add the name and spoil the size check at the end.
        EXPECT_EQ(byName.count("io-silent"), 0u);
        for (const auto& [name, tag] : test.expectedTags) {
            ASSERT_EQ(byName.count(name), 1u) << name;
            EXPECT_EQ(byName[name].tagControl, tag) << name;
        }
        // Not every case lists this device, so its timing is checked only if it answered.
        if (byName.count("io-late")) {
            EXPECT_GE(arrival["io-late"], 400ms);
        }
        if (byName.count("io-other-mac")) {
            // The answer comes from the device's separate DCP address, not from its interface
            // address ending in 09:00.
            EXPECT_EQ(byName["io-other-mac"].source, "02:00:00:fa:09:03");
        }
        // Within VLAN 100 the list is complete: no untagged or priority-tagged device may answer.
        if (test.requestTag == 0xc064) {
            EXPECT_EQ(byName.size(), 1u);
        }
    }
}

TEST_F(FaultPlant, IdentifyFiltersByNameAndAlias) {
    struct Case {
        std::vector<uint8_t> filter;
        // A multiset, because both twins must show up and a device answering twice must not pass
        // as one answer.
        std::multiset<std::string> expectedSources;
    };
    const Case cases[] = {
        {dcpBlock(2, 2, "io-plain"), {"02:00:00:fa:01:00"}},
        {dcpBlock(2, 2, "io-twin"), {"02:00:00:fa:06:00", "02:00:00:fa:07:00"}},
        {dcpBlock(2, 2, "io-silent"), {}},
        {dcpBlock(2, 2, "io-nowhere"), {}},
        {dcpBlock(2, 6, "port-003.switch-1"), {"02:00:00:fa:01:00"}},
    };
    for (const auto& test : cases) {
        auto xid = nextXID();
        std::multiset<std::string> sources;
        // No `enough` is given, so surplus answers are caught and an empty expectation means 300
        // ms of silence.
        for (const auto& response : exchange(identifyRequest(adapter(), xid, 1, test.filter), xid))
            sources.insert(response.source);
        EXPECT_EQ(sources, test.expectedSources) << xid;
    }
}

TEST_F(FaultPlant, DCPGoesToTheAnsweringMACAndARPToTheInterfaceMAC) {
    // The interface address must not answer DCP; only the address ending in 09:03 does.
    EXPECT_FALSE(get("02:00:00:fa:09:00", 2, 2));
    auto response = get("02:00:00:fa:09:03", 2, 2);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->stationName(), "io-other-mac");

    ASSERT_TRUE(socket_->send(arpRequest(adapter(), {10, 10, 0, 100}, {10, 10, 0, 9})));
    std::vector<std::string> repliers;
    // After the 14-byte Ethernet header, byte 21 is the low byte of the ARP operation (2 is a
    // reply) and bytes 22 to 27 hold the sender's MAC. A full ARP packet takes 14 + 28 = 42 bytes.
    for (const auto& frame : socket_->receiveFor(300ms))
        if (etherTypeOf(frame) == 0x0806 && frame.size() >= 42 && frame[21] == 2)
            repliers.push_back(macText(std::span(frame).subspan(22, 6)));
    // Compares the whole list, so a second reply or one from the DCP address fails.
    EXPECT_EQ(repliers, std::vector<std::string>{"02:00:00:fa:09:00"});
}

TEST_F(FaultPlant, FrameLogRecordsEveryRequestInOrder) {
    // Drawn in sending order. The counter only rises, so `>= identifyXID` below leaves out all
    // requests of earlier tests.
    auto identifyXID = nextXID();
    auto getXID = nextXID();
    auto signalXID = nextXID();
    socket_->send(
        identifyRequest(adapter(), identifyXID, 1, dcpBlock(0xff, 0xff, std::string_view{})));
    socket_->send(getRequest(macBytes("02:00:00:fa:01:00"), adapter(), getXID, {{2, 2}}, true));
    socket_->send(signalRequest(macBytes("02:00:00:fa:01:00"), adapter(), signalXID));
    // The frames are dropped; the wait gives the simulator time to log the requests and clears
    // their answers off the socket.
    socket_->receiveFor(200ms);

    std::vector<nlohmann::json> ours;
    for (const auto& entry : plant_->frameLog())
        if (entry.value("source", "") == plant_->adapterMAC() && entry.value("kind", "") == "dcp" &&
            entry.value("xid", 0u) >= identifyXID)
            ours.push_back(entry);
    ASSERT_EQ(ours.size(), 3u);
    EXPECT_EQ(ours[0]["service"], "identify");
    EXPECT_EQ(ours[0]["xid"], identifyXID);
    EXPECT_EQ(ours[1]["service"], "get");
    // The four-byte pair for 2/2 is logged as the two pairs the device reads, hence the extra
    // "0/0".
    EXPECT_EQ(ours[1]["blocks"], (nlohmann::json{"2/2", "0/0"}));
    // The signal request is a Set that carries the control block 5/3.
    EXPECT_EQ(ours[2]["service"], "set");
    EXPECT_EQ(ours[2]["blocks"], nlohmann::json{"5/3"});
    EXPECT_LE(ours[0]["monotonic"].get<double>(), ours[2]["monotonic"].get<double>());
    // Exactly one, since no other test of this suite sends a signal to the shared plant.
    EXPECT_EQ(plant_->state()["devices"][0]["signals"], 1);
}

} // namespace
} // namespace profinet::lab
