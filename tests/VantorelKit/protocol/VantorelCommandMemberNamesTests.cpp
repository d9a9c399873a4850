// The service reads a command without building the members no decoder reads. These tests hold
// the list of names it keeps to the decoders themselves, and check on every command kind, valid
// and not, that leaving the other members out never changes a reading or its error.

#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelCommand.hpp"
#include "protocol/VantorelEvent.hpp"
#include "protocol/VantorelReply.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace profinet {
namespace {

using namespace std::string_literals;

using Pointer = json::Value::json_pointer;

// Gives the options values that differ from the ones a decoder falls back to, such as 254 hosts
// against 1024, a window of 4 against 12, and each flag flipped. A member left at its default
// would come back equal even if its decoder skipped it, and the comparison with the sample could
// not tell. A member added to the record needs a line here too.
ProfinetNetworkRefreshCommand everyOption() {
    ProfinetNetworkRefreshCommand options;
    options.interfaceName = "eth0";
    options.exhaustive = true;
    options.vlanIDs = {10, 20};
    options.additionalARPSubnets = {{0x0A000000u, 24}, {0xC0A80000u, 16}};
    options.maximumAdditionalARPHosts = 254;
    options.destination = ProfinetDCPScanDestination::multicast;
    options.includeDCP = false;
    options.includeLLDP = false;
    options.includeARP = false;
    options.includeAutomaticDCPDetails = false;
    options.captureFrames = false;
    options.macCandidateWindow = 4;
    return options;
}

// An optional field without a value is left out of the JSON, so a field not set here would leave
// the tests no member to look up, remove or replace.
ProfinetDCPDevice everyDeviceField() {
    ProfinetDCPDevice device;
    device.macAddress = "00:1b:1b:12:34:56";
    device.interfaceName = "eth0";
    device.ipAddress = "192.168.0.10";
    device.subnetMask = "255.255.255.0";
    device.gateway = "192.168.0.1";
    device.deviceName = "plc-1";
    device.dcpDeviceName = "plc-1";
    device.deviceType = "S7-1500";
    device.vendorID = 0x2A;
    device.deviceID = 0x010E;
    device.deviceRole = 2;
    device.aliasName = "port-001.plc-1";
    device.deviceInstance = 1;
    device.dnsServers = {"192.168.0.53"};
    device.vlanID = 5;
    device.lldpChassisID = "plc-1";
    device.lldpPortID = "port-001";
    device.lldpSystemName = "plc-1";
    device.lldpSystemDescription = "S7-1500";
    device.lldpManagementAddress = "192.168.0.10";
    device.lldpTTL = 20;
    device.cpuFamily = "S7-1500";
    device.cpuModel = "CPU 1516-3 PN/DP";
    device.orderNumber = "6ES7 516-3AN01-0AB0";
    device.hardwareVersion = "3";
    device.firmwareVersion = "V2.9.4";
    device.serialNumber = "S C-X4U421302019";
    device.discoverySources = {ProfinetDCPDiscoverySource::dcpIdentify,
                               ProfinetDCPDiscoverySource::lldp};
    return device;
}

// The third value is the optional VLAN ID. It has to be present, because a target without one is
// written without the "vlanID" member.
const ProfinetNetworkTargetCommand everyTargetField{"eth0", "00:1b:1b:12:34:56", 5};

// Every command kind, and every case of the records they hold, with every optional member
// present and no member at its default.
std::vector<VantorelCommand> everyKindWithEveryMember() {
    // Configure stands here twice because a change holds either an address or a name, and one
    // sample can show the names of one case alone. The tests that walk the commands take them from
    // this list, so a new command kind or a new case of a record has to be added by hand.
    return {
        VantorelCommand::health(),
        VantorelCommand::listInterfaces(),
        VantorelCommand::startMonitoring("eth0"),
        VantorelCommand::startMonitoringWithOptions(everyOption()),
        VantorelCommand::stopMonitoring("eth1"),
        VantorelCommand::refresh(everyOption()),
        VantorelCommand::pollEvents("eth0", 42),
        VantorelCommand::getDevice(everyTargetField),
        VantorelCommand::resolveTarget({everyDeviceField(), 12}),
        VantorelCommand::signal(everyTargetField),
        VantorelCommand::configure(
            {everyTargetField,
             ProfinetNetworkConfigurationChange::ip("192.168.0.20", "255.255.255.0", "192.168.0.1"),
             true, true}),
        VantorelCommand::configure(
            {everyTargetField, ProfinetNetworkConfigurationChange::name("plc-2"), true, true}),
        VantorelCommand::configureInterfaceIPv4(
            {"eth0", ProfinetNetworkInterfaceIPv4Mode::dhcp, "192.168.0.2", "255.255.255.0",
             "192.168.0.1",
             std::vector<ProfinetIPv4AddressConfiguration>{{"192.168.0.3", "255.255.255.0"}}}),
    };
}

json::Value tree(const VantorelCommand& command) {
    return json::encode(command);
}

// How the service reads a command.
json::Decoded<VantorelCommand> readAsTheServiceDoes(const std::string& text) {
    // Starts from text and not from a tree, because the members are left out while the text is
    // being read. A tree from json::encode already holds them all and would show no difference.
    return VantorelCodec::decode<VantorelCommand>(text, VantorelCodec::commandLimits);
}

// The whole tree first, then the decoders: the reading the service's must equal.
json::Decoded<VantorelCommand> readTheWholeTree(const std::string& text) {
    // Uses the same limits as the service's reading, so that a text beyond a bound is refused with
    // the same error. A parse error passes through and_then untouched, and the decoders run on a
    // complete tree or not at all.
    return json::parse(text, VantorelCodec::commandLimits).and_then([](const json::Value& value) {
        return json::decode<VantorelCommand>(value);
    });
}

std::string described(const json::Decoded<VantorelCommand>& reading) {
    return reading ? json::dump(json::encode(*reading)) : "error " + reading.error().message();
}

// Equal means the same command on both sides or the same error on both sides; one success and one
// failure are unequal. The check does not stop the test, so a loop goes on and reports each text
// that differs. The descriptions are built on a failure alone.
void expectTheSameReading(const std::string& text) {
    const auto service = readAsTheServiceDoes(text);
    const auto whole = readTheWholeTree(text);
    EXPECT_TRUE(service == whole) << text << "\n  the service reads: " << described(service)
                                  << "\n  the whole tree reads: " << described(whole);
}

// Every member at any depth, objects before the members they hold.
void collectMembers(const json::Value& value, const Pointer& at, std::vector<Pointer>& members) {
    // Only named members are added. An array index becomes part of the path but gets no entry, so
    // the last token of each pointer is a member name and its parent is an object, which the erase
    // below relies on. For {"refresh":{"_0":{"vlanIDs":[10,20]}}} the result is /refresh,
    // /refresh/_0 and /refresh/_0/vlanIDs, with nothing for 10 and 20.
    if (value.is_object()) {
        for (const auto& [name, member] : value.items()) {
            members.push_back(at / name);
            collectMembers(member, at / name, members);
        }
    } else if (value.is_array()) {
        for (std::size_t index = 0; index < value.size(); ++index) {
            collectMembers(value[index], at / index, members);
        }
    }
}

// Every object at any depth, the document itself included.
void collectObjects(const json::Value& value, const Pointer& at, std::vector<Pointer>& objects) {
    if (value.is_object()) {
        // The empty pointer stands for the document itself, so {"health":{}} gives two entries:
        // the empty pointer and /health. Objects inside arrays are reached by index, such as the
        // entries of additionalARPSubnets.
        objects.push_back(at);
        for (const auto& [name, member] : value.items()) {
            collectObjects(member, at / name, objects);
        }
    } else if (value.is_array()) {
        for (std::size_t index = 0; index < value.size(); ++index) {
            collectObjects(value[index], at / index, objects);
        }
    }
}

// A member no decoder reads, holding what a decoder would reject anywhere it looked.
const json::Value unknownValue = json::Value::parse(
    R"({"health":{},"interfaceName":7,"nested":[1,{"_0":null,"x":{"y":[[],{}]}}]})");

TEST(VantorelCommandMemberNames, AreExactlyTheNamesTheDecodersLookUp) {
    // The recorder is not handed to the decoders, yet its names are read after the loop. It has to
    // exist before the first decode and live past the last one.
    json::MemberNameRecorder recorder;
    for (const auto& command : everyKindWithEveryMember()) {
        // Decodes the complete tree and not the service's text. If the name of a record were
        // lacking from the kept list, the service's reading would lose that record, and the names
        // inside it would never be looked up.
        const auto read = json::decode<VantorelCommand>(tree(command));
        ASSERT_TRUE(read) << read.error().message();
        // A member that the encoder writes and the decoder ignores would fall back to its default
        // here and break the equality, since the samples avoid defaults.
        EXPECT_EQ(*read, command) << "the sample must use every member";
    }
    const auto& kept = json::Codec<VantorelCommand>::memberNames();
    // A name lacking from the kept list is the harmful direction: the service would treat a member
    // that was sent as if it were absent.
    for (const auto& name : recorder.names()) {
        EXPECT_TRUE(kept.contains(name))
            << "a decoder reads \"" << name << "\", which the service leaves out";
    }
    // The other direction costs work but changes no reading, as the service would build members
    // that nobody asks for. It also fails when a name belongs to a case that has no sample in the
    // list above.
    for (const std::string_view name : kept.all()) {
        EXPECT_TRUE(recorder.names().contains(name))
            << "no decoder reads \"" << name << "\", which the service keeps";
    }
}

TEST(VantorelCommandMemberNames, EveryNameWrittenIsKept) {
    for (const auto& command : everyKindWithEveryMember()) {
        const json::Value written = tree(command);
        std::vector<Pointer> members;
        collectMembers(written, Pointer{}, members);
        for (const auto& member : members) {
            // The kept names form one flat set without regard to depth, so the last token of the
            // path is enough. A name kept for one record is therefore also kept wherever else it
            // turns up in a document.
            EXPECT_TRUE(json::Codec<VantorelCommand>::memberNames().contains(member.back()))
                << member.to_string();
        }
    }
}

// Holds for a type whose codec has a memberNames() that can be called without an object. The
// assertions below settle at compile time which types have one, so giving such a list to replies
// or events stops the build.
template <class T>
concept readWithoutUnknownMembers = requires {
    json::Codec<T>::memberNames();
};

// Replies and events are read whole, as before.
static_assert(readWithoutUnknownMembers<VantorelCommand>);
static_assert(!readWithoutUnknownMembers<VantorelReply>);
static_assert(!readWithoutUnknownMembers<VantorelEvent>);

// The case object's members: the service reads the one case name among members it ignores, and
// refuses none or several just as before.
TEST(VantorelCommandMemberNames, TheCaseIsFoundAmongTheSameMembers) {
    const std::string invalidCount = "Invalid number of keys found, expected one.";
    // A text with a command must read as that command. A text with std::nullopt must fail with
    // exactly the given error.
    struct Case {
        const char* text;
        std::optional<VantorelCommand> command;
        std::string error;
    };
    // Only top-level case names count. A "listInterfaces" inside "x" is not a second case, and
    // neither are "interfaceName" and "_0", though both are names the service keeps. A repeated
    // "health" ends up as one member. "Health" is no case name, as case matters. The count comes
    // before the shape: {"health":[],"x":{}} has one case and then fails because its value is no
    // object.
    const Case cases[] = {
        {R"({"health":{},"x":1})", VantorelCommand::health(), ""},
        {R"({"x":{"listInterfaces":{}},"health":{"y":[1]}})", VantorelCommand::health(), ""},
        {R"({"health":{},"health":{}})", VantorelCommand::health(), ""},
        {R"({"health":{},"interfaceName":"eth0","_0":{}})", VantorelCommand::health(), ""},
        {R"({"pollEvents":{"interfaceName":"eth0","afterSequence":3,"x":{}},"y":[]})",
         VantorelCommand::pollEvents("eth0", 3), ""},
        {R"({})", std::nullopt, invalidCount},
        {R"({"x":{}})", std::nullopt, invalidCount},
        {R"({"Health":{},"x":1,"y":{"health":{}}})", std::nullopt, invalidCount},
        {R"({"health":{},"listInterfaces":{},"x":1})", std::nullopt, invalidCount},
        {R"({"x":1,"health":{},"refresh":{"_0":{"interfaceName":"eth0"}}})", std::nullopt,
         invalidCount},
        {R"({"health":[],"x":{}})", std::nullopt, "health: expected an object"},
        {R"({"health":null,"x":{}})", std::nullopt, "health: expected an object"},
        {R"([{"health":{}}])", std::nullopt, "expected an object"},
        {R"({"startMonitoring":{"x":"eth0"}})", std::nullopt,
         "startMonitoring.interfaceName: missing required key"},
        {R"({"getDevice":{"_0":{"interfaceName":"eth0","targetMAC":1,"x":2}}})", std::nullopt,
         "getDevice._0.targetMAC: expected a string"},
        {R"({"configure":{"_0":{"target":{"interfaceName":"e","targetMAC":"m"},"change":{"x":{}},
            "storePermanent":true,"verifyWithDCPInfo":true}}})",
         std::nullopt, "configure._0.change: " + invalidCount},
    };
    for (const auto& testCase : cases) {
        const auto read = readAsTheServiceDoes(testCase.text);
        if (testCase.command) {
            ASSERT_TRUE(read) << testCase.text << ": " << read.error().message();
            EXPECT_EQ(*read, *testCase.command) << testCase.text;
        } else {
            ASSERT_FALSE(read) << testCase.text;
            EXPECT_EQ(read.error().message(), testCase.error) << testCase.text;
        }
        // The table fixes what the service reads; this adds that the complete tree gives the same,
        // so the two ways cannot drift apart on these texts.
        expectTheSameReading(testCase.text);
    }
}

// A member no decoder reads, added to any object of any command, changes nothing.
TEST(VantorelCommandMemberNames, UnknownMembersAtAnyDepthChangeNothing) {
    for (const auto& command : everyKindWithEveryMember()) {
        const json::Value written = tree(command);
        std::vector<Pointer> objects;
        collectObjects(written, Pointer{}, objects);
        // Gathers the unknown member in each object of the command, while the document inside the
        // loop starts afresh and carries it in one object, so that a failure there points at a
        // single place.
        json::Value everywhere = written;
        for (const auto& object : objects) {
            json::Value document = written;
            // The value itself holds "health", "interfaceName" and "_0" further down, so leaving
            // out the member must leave out all that is in it. The pointers stay valid because a
            // new name is added and nothing that was collected moves.
            document[object]["unknownMember"] = unknownValue;
            everywhere[object]["unknownMember"] = unknownValue;
            const std::string text = json::dump(document);
            const auto read = readAsTheServiceDoes(text);
            ASSERT_TRUE(read) << text << ": " << read.error().message();
            EXPECT_EQ(*read, command) << text;
            expectTheSameReading(text);
        }
        const auto read = readAsTheServiceDoes(json::dump(everywhere));
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(*read, command);
    }
}

// Each member of each command removed, given a value of another type, or joined by a member with
// a name some decoder reads elsewhere: the service reads each such document as the whole tree
// reads it, the same command or the same error.
TEST(VantorelCommandMemberNames, EveryChangedDocumentReadsAsTheWholeTree) {
    // Some of these are right for one member and wrong for another: false suits a flag, 70000 is
    // too large for a 16-bit VLAN ID, and null counts as absent where a member is optional. The
    // nested ones carry known names to places where they mean nothing.
    const json::Value replacements[] = {
        nullptr,
        false,
        0,
        -1,
        70000,
        1.5,
        "x",
        json::Value::array(),
        json::Value::object(),
        json::Value::parse(R"([0,{"_0":{}}])"),
        json::Value::parse(R"({"_0":{},"name":{"_0":"x"}})"),
        json::Value::parse(R"({"unknown":1})"),
    };
    // Names that the service keeps, put into objects whose decoder may not want them. Beside
    // another case, "health" makes two cases, and "name" beside "ip" does the same inside a
    // change. Both readings must then report the same error.
    const char* knownNames[] = {"health", "interfaceName", "_0", "ip", "name", "target"};
    for (const auto& command : everyKindWithEveryMember()) {
        const json::Value written = tree(command);
        expectTheSameReading(json::dump(written));
        std::vector<Pointer> members;
        collectMembers(written, Pointer{}, members);
        for (const auto& member : members) {
            json::Value removed = written;
            // The parent of a top-level member is the empty pointer, so removing the case name
            // leaves {}. Each round works on a fresh copy, since an earlier removal could take the
            // path of a later member with it.
            removed[member.parent_pointer()].erase(member.back());
            expectTheSameReading(json::dump(removed));
            for (const auto& replacement : replacements) {
                json::Value changed = written;
                changed[member] = replacement;
                expectTheSameReading(json::dump(changed));
            }
        }
        std::vector<Pointer> objects;
        collectObjects(written, Pointer{}, objects);
        for (const auto& object : objects) {
            for (const char* name : knownNames) {
                // An empty object can pass as the body of a case such as health, and the string
                // fits members such as interfaceName, so each name is tried with a value of either
                // shape.
                for (const auto& value : {json::Value::object(), json::Value("eth0")}) {
                    json::Value joined = written;
                    // A name already present would be replaced and not joined, and the
                    // replacements above cover that.
                    if (!joined[object].contains(name)) {
                        joined[object][name] = value;
                        expectTheSameReading(json::dump(joined));
                    }
                }
            }
        }
    }
}

// Texts the parser refuses, and texts beyond the bounds, get the same error either way, whether
// or not the fault lies inside a member no decoder reads.
TEST(VantorelCommandMemberNames, RefusedTextsGetTheSameError) {
    // A hundred nested arrays inside a member that nobody reads: the depth has to be limited there
    // as well.
    std::string deep = R"({"health":{},"x":)";
    for (int level = 0; level < 100; ++level) {
        deep += "[";
    }
    deep += std::string(100, ']') + "}";
    std::string many = R"({"health":{},"x":[0)";
    // With the first zero the array holds maximumCommandValues + 1 numbers, so it is over the
    // bound before any object is counted.
    for (std::size_t index = 0; index < VantorelCodec::maximumCommandValues; ++index) {
        many += ",0";
    }
    many += "]}";
    const std::string texts[] = {
        R"({"health":{},"x":[1,}})",
        R"({"health":{},"x":1e400})",
        R"({"health":{},"x":"\uD800"})",
        "{\"health\":{},\"x\":\"\xC3\x28\"}",
        "{\"health\":{},\"x\":\"\t\"}",
        R"({"health":{},"x":tru})",
        R"({"health":{}} {"x":1})",
        R"({"health":{},"x":1)",
        "{\"health\":{},\"x\":0}\0{"s,
        "",
        deep,
        many,
        std::string(VantorelCodec::maximumDocumentSize + 1, ' '),
    };
    for (const auto& text : texts) {
        // Without this the comparison would also pass if both ways accepted the text. The message
        // shows 80 bytes at most, because some of the texts are very long.
        ASSERT_FALSE(readAsTheServiceDoes(text)) << text.substr(0, 80);
        expectTheSameReading(text);
    }
}

// The application's largest command and the largest documents of unknown members still read.
TEST(VantorelCommandMemberNames, DocumentsNearTheBoundReadAsTheWholeTree) {
    std::string members = R"({"health":{})";
    // Counting the document and the health object, this comes to maximumCommandValues - 1 values.
    // The numbered names are all different, so none of them merge as duplicates and the complete
    // tree really holds that many.
    for (std::size_t index = 0; index < VantorelCodec::maximumCommandValues - 3; ++index) {
        members += ",\"x" + std::to_string(index) + "\":0";
    }
    members += "}";
    const auto read = readAsTheServiceDoes(members);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, VantorelCommand::health());
    expectTheSameReading(members);
}

} // namespace
} // namespace profinet
