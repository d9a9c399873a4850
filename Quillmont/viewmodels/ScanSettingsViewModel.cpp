/*
 * Keeps an editable draft of the scan settings apart from those the application state holds.
 * Simple fields are written straight into the draft through one change helper, while the VLAN text
 * and subnet rows stay raw and are merged in only when the user applies. Applying parses,
 * normalises and validates in that order, and a failure stores a message and returns before
 * anything is saved. Loading replaces the draft, text and rows together and clears the message.
 */
#include "viewmodels/ScanSettingsViewModel.hpp"

#include "state/ProfinetAppState.hpp"

#include "settings/ProfinetVLANSelection.hpp"

#include <QVariantMap>

#include <algorithm>
#include <array>
#include <utility>

namespace quillmont {
namespace {

using Destination = profinet::ProfinetDCPScanDestination;

// Pairs a destination with its display text. A row's position in the table is the index exposed to
// QML, so the order matters to both index accessors.
struct DestinationChoice {
    Destination destination;
    const char* text;
};

// In the order of the destination cases.
const std::array destinationChoiceTable{
    DestinationChoice{Destination::broadcast, "Broadcast"},
    DestinationChoice{Destination::multicast, "PROFINET-Multicast"},
    DestinationChoice{Destination::both, "Broadcast und Multicast (Standard)"},
};

struct StepRange {
    int64_t minimum;
    int64_t maximum;
    int64_t step;
};

constexpr StepRange macCandidateWindowRange{0, 64, 1};
constexpr StepRange routedTimeoutRange{100, 5000, 100};
// The minimum of 1 puts the steps off multiples of 128: stepping up from 1 gives 129, then 257.
constexpr StepRange routedMaximumHostsRange{1, 65536, 128};
constexpr StepRange routedConcurrencyRange{1, 128, 1};

// Only the sign of the direction counts, so 5 moves one step just like 1, and 0 adds nothing. The
// sum is then clamped: for the host limit, 65500 + 128 = 65628 becomes 65536, and 100 - 128 = -28
// becomes 1. A value already out of range is also pulled back inside.
int64_t stepped(int64_t value, int direction, const StepRange& range) {
    const int64_t delta = direction > 0 ? range.step : direction < 0 ? -range.step : 0;
    return std::clamp(value + delta, range.minimum, range.maximum);
}

QString qstring(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

ScanSettingsViewModel::ScanSettingsViewModel(QObject* parent) : QObject(parent) {
    // The list is a member, destroyed before the QObject base deletes its remaining children, so
    // this parent link does not lead to a double delete.
    subnets_.setParent(this);
    load(profinet::ProfinetScanSettings::standard());
}

void ScanSettingsViewModel::setAppState(ProfinetAppState* state) {
    if (state == appState_) {
        return;
    }
    appState_ = state;
    // Setting null keeps the current draft and still notifies. A non-null state replaces the
    // draft, discarding unapplied edits.
    if (appState_ != nullptr) {
        load(appState_->scanSettings());
    }
    emit appStateChanged();
}

// Also runs from the constructor, so the draft holds the standard settings before any application
// state is set.
void ScanSettingsViewModel::load(const profinet::ProfinetScanSettings& settings) {
    draft_ = settings;
    emit draftChanged();
    setVLANText(qstring(profinet::ProfinetVLANSelection::text(draft_.taggedVLANIDs)));
    QList<QStringList> rows;
    for (const auto& subnet : draft_.routedSubnets) {
        // Each row has a single cell because the list model is created with the one column "cidr".
        rows.append(QStringList{qstring(subnet)});
    }
    subnets_.reset(rows);
    setValidationError(QString());
}

// Unapplied edits are lost. Without an application state, the standard settings are loaded.
void ScanSettingsViewModel::reload() {
    load(appState_ != nullptr ? appState_->scanSettings()
                              : profinet::ProfinetScanSettings::standard());
}

// Shared by the field setters and steppers. Writing an equal value emits nothing, so a control
// that writes back what it has just read causes no further notification. T is deduced from both
// arguments, so the new value must have exactly the field's type.
template <class T> void ScanSettingsViewModel::change(T& field, T value) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    emit draftChanged();
}

void ScanSettingsViewModel::setIncludeDCP(bool value) {
    change(draft_.includeDCP, value);
}

QString ScanSettingsViewModel::dcpDestination() const {
    const auto raw = profinet::toString(draft_.dcpDestination);
    // The length is passed explicitly, so the conversion does not depend on a terminating null.
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

void ScanSettingsViewModel::setDCPDestination(const QString& value) {
    if (const auto destination = profinet::scanDestinationFromString(value.toStdString())) {
        change(draft_.dcpDestination, *destination);
    }
}

int ScanSettingsViewModel::dcpDestinationIndex() const {
    for (std::size_t index = 0; index < destinationChoiceTable.size(); ++index) {
        if (destinationChoiceTable[index].destination == draft_.dcpDestination) {
            return static_cast<int>(index);
        }
    }
    // A destination missing from the table has no index; -1 stands for no selection.
    return -1;
}

void ScanSettingsViewModel::setDCPDestinationIndex(int index) {
    // Rejects -1 and indexes past the end before the cast to size_t, which would turn a negative
    // index into a huge one.
    if (index >= 0 && index < static_cast<int>(destinationChoiceTable.size())) {
        change(draft_.dcpDestination,
               destinationChoiceTable[static_cast<std::size_t>(index)].destination);
    }
}

void ScanSettingsViewModel::setIncludeLLDP(bool value) {
    change(draft_.includeLLDP, value);
}
void ScanSettingsViewModel::setIncludeARP(bool value) {
    change(draft_.includeARP, value);
}
void ScanSettingsViewModel::setIncludeAutomaticDCPDetails(bool value) {
    change(draft_.includeAutomaticDCPDetails, value);
}
void ScanSettingsViewModel::setCaptureFrames(bool value) {
    change(draft_.captureFrames, value);
}
void ScanSettingsViewModel::setIncludeRoutedScan(bool value) {
    change(draft_.includeRoutedScan, value);
}
void ScanSettingsViewModel::setIncludeSNMP(bool value) {
    change(draft_.includeSNMP, value);
}
void ScanSettingsViewModel::setSNMPCommunity(const QString& value) {
    change(draft_.snmpCommunity, value.toStdString());
}
void ScanSettingsViewModel::setIncludeReverseDNS(bool value) {
    change(draft_.includeReverseDNS, value);
}

QString ScanSettingsViewModel::macCandidateWindowText() const {
    return QStringLiteral("±") + QString::number(draft_.macCandidateWindow);
}

QString ScanSettingsViewModel::routedTimeoutText() const {
    return QString::number(draft_.routedTimeoutMilliseconds) + QStringLiteral("ms");
}

QString ScanSettingsViewModel::routedMaximumHostsText() const {
    // Plain digits without locale grouping: 65536 shows as "65536".
    return QString::number(draft_.routedMaximumHosts);
}

QString ScanSettingsViewModel::routedConcurrencyText() const {
    return QString::number(draft_.routedConcurrency);
}

QVariantList ScanSettingsViewModel::destinationChoices() const {
    QVariantList choices;
    for (const auto& choice : destinationChoiceTable) {
        const auto raw = profinet::toString(choice.destination);
        choices.append(QVariantMap{
            {"value", QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()))},
            {"text", QString::fromUtf8(choice.text)}});
    }
    return choices;
}

// Stores the text unparsed, so half-typed input is accepted. An earlier validation message stays
// until the next apply, load or reset.
void ScanSettingsViewModel::setVLANText(const QString& text) {
    if (text == vlanText_) {
        return;
    }
    vlanText_ = text;
    emit vlanTextChanged();
}

void ScanSettingsViewModel::stepMacCandidateWindow(int direction) {
    change(draft_.macCandidateWindow,
           stepped(draft_.macCandidateWindow, direction, macCandidateWindowRange));
}

void ScanSettingsViewModel::stepRoutedTimeout(int direction) {
    change(draft_.routedTimeoutMilliseconds,
           stepped(draft_.routedTimeoutMilliseconds, direction, routedTimeoutRange));
}

void ScanSettingsViewModel::stepRoutedMaximumHosts(int direction) {
    change(draft_.routedMaximumHosts,
           stepped(draft_.routedMaximumHosts, direction, routedMaximumHostsRange));
}

void ScanSettingsViewModel::stepRoutedConcurrency(int direction) {
    change(draft_.routedConcurrency,
           stepped(draft_.routedConcurrency, direction, routedConcurrencyRange));
}

void ScanSettingsViewModel::addSubnet() {
    subnets_.append(QStringList{QString()});
}

void ScanSettingsViewModel::removeSubnet(const QString& rowID) {
    // Text that is not a valid UUID converts to a null QUuid.
    subnets_.remove(QUuid::fromString(rowID));
}

void ScanSettingsViewModel::setSubnetText(const QString& rowID, const QString& text) {
    subnets_.setValue(QUuid::fromString(rowID), QStringLiteral("cidr"), text);
}

// Works on the draft alone; the application state keeps its settings until the user applies.
void ScanSettingsViewModel::resetToStandard() {
    draft_ = profinet::ProfinetScanSettings::standard();
    emit draftChanged();
    setVLANText(QString());
    subnets_.reset({});
    setValidationError(QString());
}

bool ScanSettingsViewModel::apply() {
    // Parsed before the draft is touched, so a VLAN error leaves the draft and its controls
    // unchanged.
    const auto vlanIDs = profinet::ProfinetVLANSelection::parse(vlanText_.toStdString());
    if (!vlanIDs) {
        setValidationError(qstring(vlanIDs.error().errorDescription()));
        return false;
    }
    draft_.taggedVLANIDs = *vlanIDs;
    // The rows are the source here: the old list is cleared first, otherwise applying twice would
    // add each subnet again.
    draft_.routedSubnets.clear();
    for (const auto& cidr : subnets_.column(QStringLiteral("cidr"))) {
        draft_.routedSubnets.push_back(cidr.toStdString());
    }
    // Must come before the subnet check and the save, so both see the normalised values.
    draft_.normalize();
    // The normalised values show in the controls even when the check below fails; the VLAN
    // text and the rows stay as typed.
    emit draftChanged();
    // Checked whether or not the routed scan is on: a bad row must not wait in the saved
    // settings for the day someone switches it on.
    if (const auto subnets = draft_.validatedRoutedSubnets(); !subnets) {
        // The draft keeps the merged and normalised values on this path, but they are not saved.
        setValidationError(qstring(subnets.error().errorDescription()));
        return false;
    }
    if (appState_ != nullptr) {
        appState_->saveScanSettings(draft_);
    }
    setValidationError(QString());
    return true;
}

void ScanSettingsViewModel::setValidationError(const QString& message) {
    // Failing twice with the same message notifies only once.
    if (message == validationError_) {
        return;
    }
    validationError_ = message;
    emit validationErrorChanged();
}

} // namespace quillmont
