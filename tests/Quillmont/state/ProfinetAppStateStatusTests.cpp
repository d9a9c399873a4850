// The status step of the application state: one current message, its severity order, and the
// audit log with its repeat rule and bound; plus the settings the state loads at construction.

#include "state/ProfinetAppState.hpp"

#include "json/Json.hpp"

#include <QSettings>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quillmont::ProfinetAppState;
using quillmont::ProfinetNotificationSeverity;
using Severity = quillmont::ProfinetNotificationSeverity;

namespace {

// Counts the notifications of one signal.
template <class Signal> int* countSignal(ProfinetAppState& state, Signal signal) {
    auto* count = new int(0);
    QObject::connect(&state, signal, &state, [count] { ++*count; });
    QObject::connect(&state, &QObject::destroyed, [count] { delete count; });
    return count;
}

struct Report {
    QString text;
    Severity severity;
};

struct StatusCase {
    const char* name;
    std::vector<Report> reports;
    QString statusText, warningText, errorText;
    std::vector<Report> log;
};

/// Each case reads as its name in test listings and failures.
void PrintTo(const StatusCase& testCase, std::ostream* out) { *out << testCase.name; }

class StatusReporting : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusReporting, SetsOneMessageAndLogsWithoutNeighbouringRepeats) {
    const auto& scenario = GetParam();
    ProfinetAppState state;
    for (const auto& report : scenario.reports)
        state.reportStatus(report.text, report.severity);
    EXPECT_EQ(state.statusText(), scenario.statusText);
    EXPECT_EQ(state.warningText(), scenario.warningText);
    EXPECT_EQ(state.errorText(), scenario.errorText);
    ASSERT_EQ(state.auditLog().size(), static_cast<qsizetype>(scenario.log.size()));
    for (std::size_t index = 0; index < scenario.log.size(); ++index) {
        const auto& entry = state.auditLog()[static_cast<qsizetype>(index)];
        EXPECT_EQ(entry.message, scenario.log[index].text) << index;
        EXPECT_EQ(entry.severity, scenario.log[index].severity) << index;
        EXPECT_FALSE(entry.id.isNull());
        EXPECT_TRUE(entry.timestamp.isValid());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusReporting,
    testing::Values(StatusCase{"BlankChangesNothing",
                               {{"A", Severity::warning}, {" \n\t \r\n", Severity::error}},
                               "",
                               "A",
                               "",
                               {{"A", Severity::warning}}},
                    StatusCase{"Trimmed",
                               {{" Erkennung gestoppt.\n", Severity::info}},
                               "Erkennung gestoppt.",
                               "",
                               "",
                               {{"Erkennung gestoppt.", Severity::info}}},
                    StatusCase{"RepeatLoggedOnce",
                               {{"A", Severity::info}, {"A", Severity::info}},
                               "A",
                               "",
                               "",
                               {{"A", Severity::info}}},
                    StatusCase{"SameTextOtherSeverity",
                               {{"A", Severity::info}, {"A", Severity::warning}},
                               "",
                               "A",
                               "",
                               {{"A", Severity::info}, {"A", Severity::warning}}},
                    StatusCase{
                        "AlternationKept",
                        {{"A", Severity::info}, {"B", Severity::info}, {"A", Severity::info}},
                        "A",
                        "",
                        "",
                        {{"A", Severity::info}, {"B", Severity::info}, {"A", Severity::info}}},
                    StatusCase{"InfoClearsWarning",
                               {{"W", Severity::warning}, {"I", Severity::info}},
                               "I",
                               "",
                               "",
                               {{"W", Severity::warning}, {"I", Severity::info}}},
                    StatusCase{"ErrorClearsInfo",
                               {{"I", Severity::info}, {"E", Severity::error}},
                               "",
                               "",
                               "E",
                               {{"I", Severity::info}, {"E", Severity::error}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(StatusReporting, CurrentNotificationFollowsTheOneTextSet) {
    ProfinetAppState state;
    EXPECT_FALSE(state.currentNotification());
    state.reportStatus("W", Severity::warning);
    state.reportStatus("I", Severity::info);
    ASSERT_TRUE(state.currentNotification());
    EXPECT_EQ(*state.currentNotification(),
              (quillmont::ProfinetNotificationMessage{Severity::info, "I"}));
    state.reportStatus("E", Severity::error);
    EXPECT_EQ(*state.currentNotification(),
              (quillmont::ProfinetNotificationMessage{Severity::error, "E"}));
}

TEST(StatusReporting, LogKeepsTheNewest500) {
    ProfinetAppState state;
    for (int index = 0; index < 501; ++index) {
        state.reportStatus(QString::number(index), Severity::info);
    }
    ASSERT_EQ(state.auditLog().size(), 500);
    EXPECT_EQ(state.auditLog().first().message, "1");
    EXPECT_EQ(state.auditLog().last().message, "500");
}

TEST(StatusReporting, ClearingTheLogKeepsTheMessageAndLetsItBeLoggedAgain) {
    ProfinetAppState state;
    state.reportStatus("A", Severity::warning);
    state.clearAuditLog();
    EXPECT_TRUE(state.auditLog().isEmpty());
    EXPECT_EQ(state.warningText(), "A");
    state.reportStatus("A", Severity::warning);
    EXPECT_EQ(state.auditLog().size(), 1);
}

TEST(StatusReporting, NotifiesOnlyRealChanges) {
    ProfinetAppState state;
    int* status = countSignal(state, &ProfinetAppState::statusTextChanged);
    int* warning = countSignal(state, &ProfinetAppState::warningTextChanged);
    int* log = countSignal(state, &ProfinetAppState::auditLogChanged);
    state.reportStatus("A", Severity::info);
    state.reportStatus("A", Severity::info);
    state.reportStatus("   ", Severity::warning);
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(*warning, 0);
    EXPECT_EQ(*log, 1);
    state.clearAuditLog();
    state.clearAuditLog();
    EXPECT_EQ(*log, 2);
}

TEST(Severity, RawValuesInOrder) {
    std::vector<std::string> raw;
    for (auto severity : quillmont::allNotificationSeverities) {
        raw.emplace_back(quillmont::toString(severity));
        EXPECT_EQ(quillmont::notificationSeverityFromString(raw.back()), severity);
    }
    EXPECT_EQ(raw, (std::vector<std::string>{"info", "warning", "error"}));
    EXPECT_FALSE(quillmont::notificationSeverityFromString("Info"));
}

// Scan settings stored under the settings key, as the state loads them.
struct StoredSettingsCase {
    const char* name;
    std::optional<QByteArray> stored;
    int expectedWindow; // -1: the standard settings
};

/// Each case reads as its name in test listings and failures.
void PrintTo(const StoredSettingsCase& testCase, std::ostream* out) { *out << testCase.name; }

class StoredScanSettings : public testing::TestWithParam<StoredSettingsCase> {};

QByteArray standardWithWindow(int window) {
    auto object = profinet::json::encode(profinet::ProfinetScanSettings::standard());
    object["macCandidateWindow"] = window;
    return QByteArray::fromStdString(profinet::json::dump(object));
}

TEST_P(StoredScanSettings, LoadFallsBackSilentlyAndNormalises) {
    const auto& scenario = GetParam();
    QSettings settings;
    settings.remove(ProfinetAppState::scanSettingsKey);
    if (scenario.stored)
        settings.setValue(ProfinetAppState::scanSettingsKey, *scenario.stored);
    settings.sync();
    ProfinetAppState state;
    auto expected = profinet::ProfinetScanSettings::standard();
    if (scenario.expectedWindow >= 0)
        expected.macCandidateWindow = scenario.expectedWindow;
    EXPECT_EQ(state.scanSettings(), expected);
    EXPECT_FALSE(state.currentNotification());
    EXPECT_TRUE(state.auditLog().isEmpty());
    settings.remove(ProfinetAppState::scanSettingsKey);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredScanSettings,
    testing::Values(StoredSettingsCase{"Nothing", std::nullopt, -1},
                    StoredSettingsCase{"NotJSON", QByteArray("{not json"), -1},
                    StoredSettingsCase{"MissingKey", QByteArray("{\"arpEnabled\":true}"), -1},
                    StoredSettingsCase{"WindowNormalised", standardWithWindow(100), 64},
                    StoredSettingsCase{"WindowKept", standardWithWindow(12), 12}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ScanSettingsSaving, StoresOnlyARealChange) {
    QSettings().remove(ProfinetAppState::scanSettingsKey);
    ProfinetAppState state;
    int* changed = countSignal(state, &ProfinetAppState::scanSettingsChanged);
    state.saveScanSettings(profinet::ProfinetScanSettings::standard());
    EXPECT_EQ(*changed, 0);
    EXPECT_FALSE(QSettings().contains(ProfinetAppState::scanSettingsKey));

    auto settings = profinet::ProfinetScanSettings::standard();
    settings.macCandidateWindow = 100;
    state.saveScanSettings(settings);
    EXPECT_EQ(*changed, 1);
    EXPECT_EQ(state.scanSettings().macCandidateWindow, 64);
    EXPECT_FALSE(state.isDiscoveryRunning());
    ProfinetAppState reloaded;
    EXPECT_EQ(reloaded.scanSettings(), state.scanSettings());
    QSettings().remove(ProfinetAppState::scanSettingsKey);
}

} // namespace
