/*
 * Checks how workspace settings are kept in QSettings: one JSON map under one key, with a record
 * for each workspace name such as "eth0|live". The fixture's tests hand the store an INI file in
 * their own temporary folder and also read the raw value back, so they see what is written as well
 * as what load returns. The last test uses the overloads without a settings argument, which go to
 * the application settings that the whole run shares.
 */
#include "state/TopologyWorkspaceSettingsStore.hpp"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace quillmont {
namespace {

namespace Store = TopologyWorkspaceSettingsStore;

const QString storeKey = QStringLiteral("quillmont.topologyWorkspaceSettings.v1");

class TopologyWorkspaceSettingsStoreTest : public testing::Test {
protected:
    // Declared before the settings, which take their path from it. Members are destroyed in
    // reverse order, so QSettings writes its last changes while the folder still exists.
    QTemporaryDir folder;
    QSettings settings{folder.filePath("settings.ini"), QSettings::IniFormat};

    std::string stored() { return settings.value(storeKey).toByteArray().toStdString(); }
};

// The fractions (6330.5, 0.75, 48.25) are exact in binary, so a record that went through JSON text
// can be compared with ==. 65535 is the largest 16-bit value.
TopologyWorkspaceSettings sampleSettings() {
    TopologyWorkspaceSettings record;
    record.positions = {{"plc-1", {6330.5, 3915}}, {"host", {6000, 4000}}};
    record.scale = 0.75;
    record.offsetX = -120;
    record.offsetY = 48.25;
    record.visibility = "all";
    record.manufacturer = "Siemens AG";
    record.evidence = "lldp";
    record.vlanID = 65535;
    return record;
}

TEST_F(TopologyWorkspaceSettingsStoreTest, SavesLoadsAndRemovesUnderTheOneKey) {
    EXPECT_EQ(Store::load(settings, "eth0|live"), std::nullopt);

    Store::save(settings, sampleSettings(), "eth0|live");
    EXPECT_EQ(settings.allKeys(), QStringList{storeKey});
    EXPECT_EQ(Store::load(settings, "eth0|live"), sampleSettings());
    EXPECT_EQ(Store::load(settings, "eth1|live"), std::nullopt);

    // The value is the UTF-8 JSON text of the whole map.
    const auto map = TopologyWorkspaceSettingsStorage::decode(stored());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size(), 1u);
    EXPECT_TRUE(map->contains("eth0|live"));

    Store::remove(settings, "eth0|live");
    EXPECT_EQ(Store::load(settings, "eth0|live"), std::nullopt);
    // Removing the last record leaves an empty map under the key, not a missing key.
    EXPECT_EQ(stored(), "{}");
}

TEST_F(TopologyWorkspaceSettingsStoreTest, SurvivesAReopenOfTheSettingsFile) {
    Store::save(settings, sampleSettings(), "eth0|2026-12-12T21:00:00Z");
    settings.sync();
    QSettings reopened(folder.filePath("settings.ini"), QSettings::IniFormat);
    EXPECT_EQ(Store::load(reopened, "eth0|2026-12-12T21:00:00Z"), sampleSettings());
}

TEST_F(TopologyWorkspaceSettingsStoreTest, UnreadableValueIsReplacedBySaveAndKeptByRemove) {
    settings.setValue(storeKey, QByteArray("{not json"));
    EXPECT_EQ(Store::load(settings, "eth0|live"), std::nullopt);

    // Remove leaves text it can't decode as it is, while the save below starts a new map in its
    // place.
    Store::remove(settings, "eth0|live");
    EXPECT_EQ(stored(), "{not json");

    Store::save(settings, sampleSettings(), "eth0|live");
    const auto map = TopologyWorkspaceSettingsStorage::decode(stored());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size(), 1u);
}

TEST_F(TopologyWorkspaceSettingsStoreTest, RemoveWithNothingStoredWritesNothing) {
    Store::remove(settings, "eth0|live");
    EXPECT_FALSE(settings.contains(storeKey));
}

TEST_F(TopologyWorkspaceSettingsStoreTest, KeepsThirtyWorkspacesAndTheOneJustSaved) {
    // The names run from veth100 to veth134, three digits each, so text order is number order.
    // With 30 kept, the first five, veth100 to veth104, are dropped.
    for (int index = 0; index < 35; ++index) {
        Store::save(settings, sampleSettings(), "veth" + std::to_string(100 + index) + "|live");
    }
    const auto map = TopologyWorkspaceSettingsStorage::decode(stored());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size(), 30u);
    EXPECT_EQ(map->begin()->first, "veth105|live");

    // "a..." sorts first, yet the record just saved stays.
    Store::save(settings, sampleSettings(), "a|live");
    // As the 31st record it pushes out the first name other than its own, veth105.
    EXPECT_EQ(Store::load(settings, "a|live"), sampleSettings());
    EXPECT_EQ(Store::load(settings, "veth105|live"), std::nullopt);
}

TEST(TopologyWorkspaceSettingsDefaultStore, UsesTheApplicationSettingsInTheTestFolder) {
    Store::remove("eth9|live");
    Store::save(sampleSettings(), "eth9|live");
    EXPECT_EQ(Store::load("eth9|live"), sampleSettings());
    // The test main pointed every settings path at a temporary folder.
    QSettings application;
    EXPECT_TRUE(application.fileName().startsWith(QString::fromUtf8(qgetenv("XDG_CONFIG_HOME"))))
        << application.fileName().toStdString();
    Store::remove("eth9|live");
    EXPECT_EQ(Store::load("eth9|live"), std::nullopt);
}

} // namespace
} // namespace quillmont
