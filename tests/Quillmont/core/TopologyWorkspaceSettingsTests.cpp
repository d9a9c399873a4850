/*
 * Checks the JSON form of TopologyWorkspaceSettings and the Storage functions that keep a map of
 * such records, keyed by workspace ID, in one text. The functions take the stored text as an
 * optional and saving and removing return the new text the same way, so one result can be fed into
 * the next call. A nullopt stands for nothing stored on the way in and for nothing to read or
 * write on the way out. Saving also limits the map to 30 workspaces and keeps the record just
 * saved.
 */
#include "core/topology/TopologyWorkspaceSettings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quillmont {
namespace {

namespace Storage = TopologyWorkspaceSettingsStorage;
using profinet::json::Value;

// A complete settings object as the store writes it.
const char* const completeRecord = R"({
    "positions": {"plc-1": {"x": 6330.5, "y": 3915}, "host": {"x": 6000, "y": 4000}},
    "scale": 0.75, "offsetX": -120, "offsetY": 48.25,
    "visibility": "all", "manufacturer": "Siemens AG",
    "stationStatus": "verified", "evidence": "lldp", "vlanID": 65535})";

// The same record as completeRecord, member for member; change both together, since the tests
// compare one with the other. The fractions .5, .75 and .25 are exact in binary, so equality
// survives the trip through text.
TopologyWorkspaceSettings completeSettings() {
    TopologyWorkspaceSettings record;
    record.positions = {{"plc-1", {6330.5, 3915}}, {"host", {6000, 4000}}};
    record.scale = 0.75;
    record.offsetX = -120;
    record.offsetY = 48.25;
    record.visibility = "all";
    record.manufacturer = "Siemens AG";
    record.stationStatus = "verified";
    record.evidence = "lldp";
    record.vlanID = 65535;
    return record;
}

// Wraps one record's text into a whole stored map under the key "eth0|live", the ID to load it by
// afterwards.
std::string mapText(const std::string& recordText) {
    return R"({"eth0|live": )" + recordText + "}";
}

// The filters are held as text here, and their defaults match the enum defaults of
// TopologyGraphViewState: "connected" for visibility and "all" for the other two.
TEST(TopologyWorkspaceSettings, DeclaredDefaults) {
    const TopologyWorkspaceSettings record;
    EXPECT_TRUE(record.positions.empty());
    EXPECT_EQ(record.scale, 1.0);
    EXPECT_EQ(record.offsetX, 0);
    EXPECT_EQ(record.offsetY, 0);
    EXPECT_EQ(record.visibility, "connected");
    EXPECT_EQ(record.manufacturer, std::nullopt);
    EXPECT_EQ(record.stationStatus, "all");
    EXPECT_EQ(record.evidence, "all");
    EXPECT_EQ(record.vlanID, std::nullopt);
}

TEST(TopologyWorkspaceSettings, JsonFormWritesEveryRequiredMemberAndLeavesOutAbsentOnes) {
    // Both sides are compared as parsed values, so the line breaks in completeRecord do not
    // matter.
    const Value complete = profinet::json::encode(completeSettings());
    EXPECT_EQ(complete, Value::parse(completeRecord));

    // Members at their default value are still written; absent optionals are left out instead of
    // being written as null. This matters because decoding rejects a record that lacks a required
    // member.
    const Value minimal = profinet::json::encode(TopologyWorkspaceSettings{});
    EXPECT_EQ(minimal, Value::parse(R"({"positions": {}, "scale": 1.0, "offsetX": 0.0,
        "offsetY": 0.0, "visibility": "connected", "stationStatus": "all", "evidence": "all"})"));
    // An empty position map has to become {}, because a positions member that is an array is
    // rejected on reading.
    EXPECT_TRUE(minimal["positions"].is_object());
    EXPECT_FALSE(minimal.contains("manufacturer"));
    EXPECT_FALSE(minimal.contains("vlanID"));
}

TEST(TopologyWorkspaceSettings, DecodingOfMissingExtraAndCorruptMembers) {
    struct Case {
        const char* name;
        std::string recordText;
        bool readable;
    };
    const std::string base = completeRecord;
    // Both helpers parse a fresh copy of the base record, so a change made for one case does not
    // leak into the next.
    const auto without = [&](const std::string& member) {
        Value value = Value::parse(base);
        value.erase(member);
        return value.dump();
    };
    const auto with = [&](const std::string& member, const Value& replacement) {
        Value value = Value::parse(base);
        value[member] = replacement;
        return value.dump();
    };
    // manufacturer and vlanID may be missing or null, but a value that is present must have the
    // right type. The other members are required. vlanID takes whole numbers from 0 to 65535, so
    // 65536, -1 and 1.5 all fail. Filter text is not compared with the known choices at this
    // stage, hence "someday" is readable.
    const Case cases[] = {
        {"complete", base, true},
        {"extra member ignored", with("futureMember", Value::array({1, 2})), true},
        {"no manufacturer", without("manufacturer"), true},
        {"null manufacturer", with("manufacturer", nullptr), true},
        {"no vlanID", without("vlanID"), true},
        {"null vlanID", with("vlanID", nullptr), true},
        {"unknown filter text is still read", with("visibility", "someday"), true},
        {"whole-number scale", with("scale", 2), true},
        {"vlanID 0", with("vlanID", 0), true},
        {"no positions", without("positions"), false},
        {"no scale", without("scale"), false},
        {"no offsetX", without("offsetX"), false},
        {"no offsetY", without("offsetY"), false},
        {"no visibility", without("visibility"), false},
        {"no stationStatus", without("stationStatus"), false},
        {"no evidence", without("evidence"), false},
        {"null scale", with("scale", nullptr), false},
        {"scale as text", with("scale", "1.0"), false},
        {"visibility as number", with("visibility", 1), false},
        {"manufacturer as number", with("manufacturer", 7), false},
        {"vlanID too large", with("vlanID", 65536), false},
        {"vlanID negative", with("vlanID", -1), false},
        {"vlanID fractional", with("vlanID", 1.5), false},
        {"positions as array", with("positions", Value::array()), false},
        {"point without y", with("positions", Value::parse(R"({"a": {"x": 1}})")), false},
        {"point with text x", with("positions", Value::parse(R"({"a": {"x": "1", "y": 2}})")),
         false},
        {"record as array", "[]", false},
    };
    for (const Case& testCase : cases) {
        const auto map = Storage::decode(mapText(testCase.recordText));
        EXPECT_EQ(map.has_value(), testCase.readable) << testCase.name;
        // One unreadable record makes the whole map unreadable, other workspaces included.
        const std::string twoRecords =
            R"({"a|live": )" + base + R"(, "eth0|live": )" + testCase.recordText + "}";
        // This asks for the intact record "a|live", so a failure to load it can come only from its
        // neighbour.
        EXPECT_EQ(Storage::load(twoRecords, "a|live").has_value(), testCase.readable)
            << testCase.name;
    }

    // A missing member and a null one both read back as nullopt. The ASSERT before each access
    // keeps a failed load from being dereferenced.
    const auto minimal = Storage::load(mapText(without("manufacturer")), "eth0|live");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->manufacturer, std::nullopt);
    const auto noVLAN = Storage::load(mapText(with("vlanID", nullptr)), "eth0|live");
    ASSERT_TRUE(noVLAN);
    EXPECT_EQ(noVLAN->vlanID, std::nullopt);
    EXPECT_EQ(Storage::load(mapText(base), "eth0|live"), completeSettings());
}

// The inputs cover empty text, broken JSON, valid JSON of the wrong type, and an object whose
// entry is not a record. The last one uses the key "a", so the lookup there fails on the record
// and not on a missing key.
TEST(TopologyWorkspaceSettingsStorage, UnreadableStoredValues) {
    for (const char* text : {"", "{", "null", "[]", "42", "\"text\"", R"({"a": 1})"}) {
        EXPECT_EQ(Storage::decode(std::string(text)), std::nullopt) << text;
        EXPECT_EQ(Storage::load(std::string(text), "a"), std::nullopt) << text;
        // Remove leaves it untouched; save starts over with just the new record.
        EXPECT_EQ(Storage::removing(std::string(text), "a"), std::nullopt) << text;
        const auto saved = Storage::saving(std::string(text), completeSettings(), "eth0|live");
        ASSERT_TRUE(saved) << text;
        const auto map = Storage::decode(saved);
        ASSERT_TRUE(map) << text;
        EXPECT_EQ(map->size(), 1u) << text;
    }
    // An empty object is readable and gives an empty map, which is different from the nullopt for
    // unreadable or absent text.
    EXPECT_EQ(Storage::decode(std::string("{}")), TopologyWorkspaceSettingsMap{});
    EXPECT_EQ(Storage::decode(std::nullopt), std::nullopt);
    EXPECT_EQ(Storage::removing(std::nullopt, "a"), std::nullopt);
}

TEST(TopologyWorkspaceSettingsStorage, SaveWithNothingStoredHoldsExactlyThatWorkspace) {
    const auto saved = Storage::saving(std::nullopt, completeSettings(), "eth0|live");
    ASSERT_TRUE(saved);
    // The text is parsed directly and not through Storage::decode, which pins its outer shape: a
    // plain object from workspace ID to record, with nothing wrapped around it.
    const Value value = Value::parse(*saved);
    ASSERT_TRUE(value.is_object());
    EXPECT_EQ(value.size(), 1u);
    EXPECT_EQ(value["eth0|live"], Value::parse(completeRecord));
    // Compact text.
    EXPECT_EQ(saved->find('\n'), std::string::npos);
    EXPECT_EQ(Storage::load(saved, "eth0|live"), completeSettings());
}

// Each save takes the text returned by the one before. The third reuses "eth0|live", so the count
// stays at two and the default record under that ID gives way to the complete one.
TEST(TopologyWorkspaceSettingsStorage, SaveReplacesAnEarlierRecordAndKeepsOthers) {
    auto stored = Storage::saving(std::nullopt, TopologyWorkspaceSettings{}, "eth0|live");
    stored = Storage::saving(stored, TopologyWorkspaceSettings{}, "eth1|live");
    stored = Storage::saving(stored, completeSettings(), "eth0|live");
    const auto map = Storage::decode(stored);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size(), 2u);
    EXPECT_EQ(map->at("eth0|live"), completeSettings());
    EXPECT_EQ(map->at("eth1|live"), TopologyWorkspaceSettings{});
}

TEST(TopologyWorkspaceSettingsStorage, RemoveRewritesTheMapEvenWithoutThatRecord) {
    const auto stored = Storage::saving(std::nullopt, completeSettings(), "eth0|live");
    const auto unchanged = Storage::removing(stored, "eth1|live");
    ASSERT_TRUE(unchanged);
    // The maps are compared after decoding, so this check does not demand identical text.
    EXPECT_EQ(Storage::decode(unchanged), Storage::decode(stored));
    const auto removed = Storage::removing(stored, "eth0|live");
    // Removing the last record leaves the text "{}" and not nullopt, so a caller can tell an
    // emptied map from having nothing to write.
    EXPECT_EQ(removed, std::optional<std::string>("{}"));
}

// JSON has no form for NaN or infinity. One such number makes the whole save return nullopt, even
// though the other members are fine, so a caller must check the result before writing it.
TEST(TopologyWorkspaceSettingsStorage, NumbersJsonCannotHoldAreNeverWritten) {
    const auto stored = Storage::saving(std::nullopt, completeSettings(), "eth0|live");
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        TopologyWorkspaceSettings scaleRecord = completeSettings();
        scaleRecord.scale = bad;
        EXPECT_EQ(Storage::saving(stored, scaleRecord, "eth1|live"), std::nullopt);
        TopologyWorkspaceSettings pointRecord = completeSettings();
        // Positions are checked as well as the scale, and the minus sign brings in negative
        // infinity.
        pointRecord.positions["plc-1"].y = -bad;
        EXPECT_EQ(Storage::saving(stored, pointRecord, "eth1|live"), std::nullopt);
    }
}

// `count` workspaces "ws00", "ws01", ..., each with its own scale to tell them apart.
TopologyWorkspaceSettingsMap mapWithIDs(int count, const std::string& prefix = "ws") {
    // Scales start at 1.0 and rise by one per record, so "ws05" has scale 6.
    TopologyWorkspaceSettingsMap map;
    for (int index = 0; index < count; ++index) {
        TopologyWorkspaceSettings record;
        record.scale = 1.0 + index;
        // The leading zero makes character order agree with number order for counts up to 100.
        // Without it "ws10" would sort before "ws5" and the expected first keys would be wrong.
        const std::string number = (index < 10 ? "0" : "") + std::to_string(index);
        map.emplace(prefix + number, record);
    }
    return map;
}

// Once the map exceeds 30 entries, the smallest keys go first, but the record just saved is
// exempt. Saving "ws99" onto 40 gives 41 entries, so the eleven from "ws00" to "ws10" go and
// "ws11" becomes the first.
TEST(TopologyWorkspaceSettingsStorage, LimitOfThirtyWorkspaces) {
    struct Case {
        const char* name;
        int storedCount;
        std::string savedID;
        std::size_t expectedCount;
        std::string firstKept;
    };
    const Case cases[] = {
        {"29 plus a new one: nothing removed", 29, "ws99", 30, "ws00"},
        {"30 and one replaced: nothing removed", 30, "ws05", 30, "ws00"},
        {"30 plus a new one: the first key goes", 30, "ws99", 30, "ws01"},
        // The record just saved sorts first and stays; the first of the others goes.
        {"30 plus a new first key", 30, "a", 30, "a"},
        {"40 plus a new one: eleven go", 40, "ws99", 30, "ws11"},
        {"40 plus a new first key: eleven others go", 40, "a", 30, "a"},
    };
    for (const Case& testCase : cases) {
        const auto stored = Storage::encode(mapWithIDs(testCase.storedCount));
        TopologyWorkspaceSettings saved;
        // No stored record has this scale, so finding 0.5 later proves that the new record was
        // kept, and in the "ws05" case that it replaced the old one.
        saved.scale = 0.5;
        const auto map = Storage::decode(Storage::saving(stored, saved, testCase.savedID));
        ASSERT_TRUE(map) << testCase.name;
        EXPECT_EQ(map->size(), testCase.expectedCount) << testCase.name;
        // The map iterates in key order, so its first key shows how far the removal went.
        EXPECT_EQ(map->begin()->first, testCase.firstKept) << testCase.name;
        ASSERT_TRUE(map->contains(testCase.savedID)) << testCase.name;
        EXPECT_EQ(map->at(testCase.savedID).scale, 0.5) << testCase.name;
    }

    // With "a" kept, the others that stay are the last 29 in character-code order.
    const auto map = Storage::decode(
        Storage::saving(Storage::encode(mapWithIDs(40)), TopologyWorkspaceSettings{}, "a"));
    // The 41 entries shrink to "a" plus "ws11" to "ws39", which is 1 + 29 = 30. The checks look at
    // both sides of the cut and at the last key.
    ASSERT_TRUE(map);
    EXPECT_FALSE(map->contains("ws10"));
    EXPECT_TRUE(map->contains("ws11"));
    EXPECT_TRUE(map->contains("ws39"));
}

TEST(TopologyWorkspaceSettingsStorage, WorkspaceIDsCompareByCharacterCode) {
    // Capture times (digits) sort before "live" (letters); "|" sorts after letters and digits,
    // so "eth0|..." comes after "eth0.100|..." and after "eth01|...".
    TopologyWorkspaceSettingsMap map = mapWithIDs(27, "zz");
    for (const char* id :
         {"eth0|live", "eth0|2026-12-12T21:00:00Z", "eth01|live", "eth0.100|live"}) {
        map.emplace(id, TopologyWorkspaceSettings{});
    }
    ASSERT_EQ(map.size(), 31u);
    // 27 + 4 = 31 entries, one too many. Character order among the four is "eth0.100|live",
    // "eth01|live", the capture-time ID, then "eth0|live", because "." sorts before "1" and "1"
    // before "|". The "zz" keys sort after all of them, so "eth0.100|live" goes.
    Storage::limitWorkspaceCount(map, "zz26");
    EXPECT_EQ(map.size(), 30u);
    EXPECT_FALSE(map.contains("eth0.100|live"));

    // At exactly 30 entries the call removes nothing.
    Storage::limitWorkspaceCount(map, "zz26");
    EXPECT_EQ(map.size(), 30u);
    // Each added key brings the map back to 31, so each call drops the next smallest one. Together
    // the three removals spell out the order, and "eth0|live" is the one of the four that remains.
    map.emplace("new", TopologyWorkspaceSettings{});
    Storage::limitWorkspaceCount(map, "new");
    EXPECT_FALSE(map.contains("eth01|live"));
    map.emplace("new2", TopologyWorkspaceSettings{});
    Storage::limitWorkspaceCount(map, "new2");
    EXPECT_FALSE(map.contains("eth0|2026-12-12T21:00:00Z"));
    EXPECT_TRUE(map.contains("eth0|live"));
}

} // namespace
} // namespace quillmont
