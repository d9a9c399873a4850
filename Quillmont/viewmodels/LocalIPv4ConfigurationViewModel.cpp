/*
 * Keeps the editing state of an IPv4 settings sheet and turns it into a request. load() copies an
 * adapter record into a snapshot and fills the editable texts from it; the field setters and alias
 * rows then change the typed values and leave the snapshot alone. Edits end in revalidate(), which
 * stores the first problem found and signals a change of the message or of canApply. apply() sends
 * request() through `applier`, which setAppState() binds to the application state, and
 * finishApply() turns the answer into feedback.
 */
#include "viewmodels/LocalIPv4ConfigurationViewModel.hpp"

#include "state/ProfinetAppState.hpp"
#include "viewmodels/SourceFollowing.hpp"

#include "station/ProfinetIPv4Validation.hpp"

#include <QSet>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quillmont {
namespace {

using Mode = profinet::ProfinetNetworkInterfaceIPv4Mode;
namespace Validation = profinet::ProfinetIPv4Validation;

// Both names must equal the field names `aliases_` is built with in the header; otherwise column()
// and setValue() would look for a field the rows do not have.
const QString aliasAddressField = QStringLiteral("ipAddress");
const QString aliasPrefixField = QStringLiteral("prefixLength");

QString qstring(const std::string& text) {
    return QString::fromStdString(text);
}

/// A decimal integer as typed: an optional "+" or "-", then ASCII digits only.
std::optional<int64_t> readInteger(const QString& text) {
    qsizetype start = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        start = 1;
    }
    // An empty text and a lone sign both end here, so neither reads as 0.
    if (start == text.size()) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (qsizetype index = start; index < text.size(); ++index) {
        const QChar character = text[index];
        if (character < u'0' || character > u'9') {
            return std::nullopt;
        }
        const int64_t digit = character.unicode() - u'0';
        // Tests before multiplying, so `value` cannot overflow: 922337203685477580 followed by 7
        // just reaches the int64 maximum, while the same digits followed by 8 are refused.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    // The magnitude never exceeds the int64 maximum, so the negation cannot overflow; the price is
    // that the lowest int64 value is not readable.
    return negative ? -value : value;
}

/// The mask of a prefix text of 1 to 30; nothing for any other text.
std::optional<std::string> maskOfPrefixText(const QString& prefix) {
    // Since the text is read as a number, "24", "+24" and "024" all give 255.255.255.0.
    const auto length = readInteger(prefix);
    return length ? Validation::subnetMask(*length) : std::nullopt;
}

/// The decimal prefix of a mask, or `fallback` when the mask is absent or not contiguous.
QString prefixTextOfMask(const std::optional<std::string>& mask, const QString& fallback) {
    if (!mask) {
        return fallback;
    }
    const auto length = Validation::prefixLength(*mask);
    return length ? QString::number(*length) : fallback;
}

} // namespace

LocalIPv4ConfigurationViewModel::LocalIPv4ConfigurationViewModel(QObject* parent)
    : QObject(parent) {
    // As a member, `aliases_` is destroyed before the QObject base deletes its children and leaves
    // the child list by itself, so having a parent does not delete it twice.
    aliases_.setParent(this);
    aliases_.addExtraRole("addressAccessibleName", [](int position) {
        return QStringLiteral("Alias %1 IP-Adresse").arg(position);
    });
    aliases_.addExtraRole("prefixAccessibleName", [](int position) {
        return QStringLiteral("Alias %1 CIDR-Präfix").arg(position);
    });
    aliases_.addExtraRole("deleteAccessibleName", [](int position) {
        return QStringLiteral("Alias %1 löschen").arg(position);
    });
    // This connection validates edits of the alias rows, which is why the alias methods below do
    // not call revalidate() themselves.
    connect(&aliases_, &DraftRowListModel::rowsEdited, this,
            &LocalIPv4ConfigurationViewModel::revalidate);
    revalidate();
}

void LocalIPv4ConfigurationViewModel::setAppState(ProfinetAppState* state) {
    if (!followSource(this, appState_, state)) {
        return;
    }
    // The old applier holds a raw pointer to the previous state and must not outlive the switch.
    // With a null state it stays empty, and apply() then reports a failure.
    applier = nullptr;
    if (appState_ != nullptr) {
        applier = [state](const LocalIPv4ConfigurationRequest& request,
                          std::function<void(bool)> done) {
            state->applyLocalIPv4Configuration(request.interfaceName, request.mode,
                                               request.ipAddress, request.subnetMask,
                                               request.gateway, request.aliases, std::move(done));
        };
        // canApply() depends on isBusy(), so a change of the running action has to refresh both.
        connect(appState_, &ProfinetAppState::isPerformingActionChanged, this, [this] {
            emit busyChanged();
            revalidate();
        });
        // The name may have been set before the state, when no adapter list could be searched.
        // Looking it up again now takes the real record, and load() replaces whatever was typed so
        // far.
        if (!interface_.name.empty()) {
            setInterfaceName(interfaceName());
        }
    }
    emit appStateChanged();
    emit busyChanged();
    revalidate();
}

void LocalIPv4ConfigurationViewModel::setInterfaceName(const QString& name) {
    profinet::ProfinetDCPNetworkInterface adapter;
    // Without a state, or when no adapter has this name, the sheet loads a record in which only id
    // and name were filled in. An unchanged name is not skipped, because reload() relies on
    // passing the current one.
    adapter.id = adapter.name = name.toStdString();
    if (appState_ != nullptr) {
        const auto& interfaces = appState_->interfaces();
        const auto found =
            std::find_if(interfaces.begin(), interfaces.end(),
                         [&](const auto& entry) { return entry.name == adapter.name; });
        if (found != interfaces.end()) {
            adapter = *found;
        }
    }
    load(adapter);
}

void LocalIPv4ConfigurationViewModel::load(const profinet::ProfinetDCPNetworkInterface& adapter) {
    // Writes the members directly instead of calling the setters, whose mask and prefix coupling
    // and signals would run on a half-loaded sheet.
    interface_ = adapter;
    mode_ = adapter.usesDHCP.value_or(false) ? Mode::dhcp : Mode::staticIPv4;
    ipAddress_ = qstring(adapter.primaryIPv4Address().value_or(std::string()));
    subnetMask_ = qstring(adapter.ipv4SubnetMask.value_or("255.255.255.0"));
    prefixLength_ = prefixTextOfMask(subnetMask_.toStdString(), QStringLiteral("24"));
    gateway_ = qstring(adapter.ipv4Gateway.value_or("0.0.0.0"));
    QList<QStringList> rows;
    for (const auto& alias : adapter.ipv4Aliases()) {
        rows.append(QStringList{qstring(alias.ipAddress),
                                prefixTextOfMask(alias.subnetMask, QStringLiteral("24"))});
    }
    // Comes after the fields because a rowsEdited signal from the reset runs revalidate() at once,
    // which reads the mode, the texts and the snapshot.
    aliases_.reset(rows);
    applyFeedback_.reset();
    emit interfaceChanged();
    emit modeChanged();
    emit fieldsChanged();
    emit shownFieldsChanged();
    emit applyFeedbackChanged();
    revalidate();
}

QString LocalIPv4ConfigurationViewModel::mode() const {
    const auto raw = profinet::toString(mode_);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

void LocalIPv4ConfigurationViewModel::setMode(const QString& mode) {
    const auto parsed = profinet::interfaceIPv4ModeFromString(mode.toStdString());
    // Choosing the current mode again also returns here and so keeps the feedback on display.
    if (!parsed || *parsed == mode_) {
        return;
    }
    mode_ = *parsed;
    emit modeChanged();
    // The shown values switch between typed texts and snapshot. The typed texts stay untouched, so
    // going to DHCP and back brings them back, and fieldsChanged is not needed.
    emit shownFieldsChanged();
    setApplyFeedback(std::nullopt);
    revalidate();
}

void LocalIPv4ConfigurationViewModel::setIPAddress(const QString& value) {
    if (value == ipAddress_) {
        return;
    }
    ipAddress_ = value;
    emit fieldsChanged();
    emit shownFieldsChanged();
    revalidate();
}

void LocalIPv4ConfigurationViewModel::setPrefixLength(const QString& value) {
    if (value == prefixLength_) {
        return;
    }
    prefixLength_ = value;
    emit fieldsChanged();
    emit shownFieldsChanged();
    // Only prefixes 1 to 30 give a mask, and a mask made from a prefix maps back to the same
    // prefix, so the two rules cannot chase each other.
    if (const auto mask = maskOfPrefixText(value); mask && qstring(*mask) != subnetMask_) {
        setSubnetMask(qstring(*mask));
    }
    revalidate();
}

void LocalIPv4ConfigurationViewModel::setSubnetMask(const QString& value) {
    if (value == subnetMask_) {
        return;
    }
    subnetMask_ = value;
    emit fieldsChanged();
    emit shownFieldsChanged();
    if (const auto length = Validation::prefixLength(value.toStdString())) {
        if (const auto text = QString::number(*length); text != prefixLength_) {
            setPrefixLength(text);
        }
    }
    revalidate();
}

void LocalIPv4ConfigurationViewModel::setGateway(const QString& value) {
    if (value == gateway_) {
        return;
    }
    gateway_ = value;
    emit fieldsChanged();
    emit shownFieldsChanged();
    revalidate();
}

QString LocalIPv4ConfigurationViewModel::shownIPAddress() const {
    return gridEnabled() ? ipAddress_
                         : qstring(interface_.primaryIPv4Address().value_or(std::string()));
}

QString LocalIPv4ConfigurationViewModel::shownPrefixLength() const {
    // In DHCP mode an absent mask shows as empty text, whereas load() puts 24 into the editable
    // field.
    return gridEnabled() ? prefixLength_ : prefixTextOfMask(interface_.ipv4SubnetMask, QString());
}

QString LocalIPv4ConfigurationViewModel::shownSubnetMask() const {
    return gridEnabled() ? subnetMask_ : qstring(interface_.ipv4SubnetMask.value_or(std::string()));
}

QString LocalIPv4ConfigurationViewModel::shownGateway() const {
    return gridEnabled() ? gateway_ : qstring(interface_.ipv4Gateway.value_or(std::string()));
}

void LocalIPv4ConfigurationViewModel::addAlias() {
    // In static mode the typed prefix is copied as it stands, so an invalid one also makes the new
    // row invalid until it is corrected.
    const QString prefix = gridEnabled()
                               ? prefixLength_
                               : prefixTextOfMask(interface_.ipv4SubnetMask, QStringLiteral("24"));
    aliases_.append(QStringList{QString(), prefix});
}

void LocalIPv4ConfigurationViewModel::removeAlias(const QString& rowID) {
    // Text that is not a UUID becomes the null QUuid, so it does not name a row.
    aliases_.remove(QUuid::fromString(rowID));
}

void LocalIPv4ConfigurationViewModel::setAliasIPAddress(const QString& rowID, const QString& text) {
    aliases_.setValue(QUuid::fromString(rowID), aliasAddressField, text);
}

void LocalIPv4ConfigurationViewModel::setAliasPrefixLength(const QString& rowID,
                                                           const QString& text) {
    aliases_.setValue(QUuid::fromString(rowID), aliasPrefixField, text);
}

bool LocalIPv4ConfigurationViewModel::isBusy() const {
    return appState_ != nullptr && appState_->isPerformingAction();
}

std::optional<QString> LocalIPv4ConfigurationViewModel::computeValidationMessage() const {
    // All comparisons are of the texts as typed: no trimming, no normalised zeros.
    QSet<QString> addressesInUse;
    // Problems are reported in a fixed order: the static fields, the number of aliases, then the
    // rows from the top. In DHCP mode the typed static texts are not checked, but the snapshot's
    // primary address still counts as taken.
    if (mode_ == Mode::staticIPv4) {
        if (const auto message = Validation::validate(
                ipAddress_.toStdString(), subnetMask_.toStdString(), gateway_.toStdString())) {
            return qstring(*message);
        }
        addressesInUse.insert(ipAddress_);
    } else if (const auto primary = interface_.primaryIPv4Address()) {
        addressesInUse.insert(qstring(*primary));
    }
    const auto addresses = aliases_.column(aliasAddressField);
    const auto prefixes = aliases_.column(aliasPrefixField);
    // The service takes no more: only growth beyond the bound is refused, so an adapter that
    // other tools gave more can still be switched to DHCP or one address, or lose aliases.
    static_assert(profinet::maximumInterfaceIPv4Aliases == 256, "the text names the limit");
    const auto carried = interface_.ipv4Aliases().size();
    if (static_cast<std::size_t>(addresses.size()) >
        profinet::allowedInterfaceIPv4Aliases(carried)) {
        // The longer text appears only when the snapshot itself is above the limit, as with 300
        // aliases; there the plain limit would contradict what the adapter already has.
        if (carried > profinet::maximumInterfaceIPv4Aliases) {
            return QStringLiteral("Höchstens 256 IP-Aliase sind möglich, oder so viele, wie der "
                                  "Adapter schon hat (%1).")
                .arg(carried);
        }
        return QStringLiteral("Höchstens 256 IP-Aliase sind möglich.");
    }
    for (qsizetype index = 0; index < addresses.size(); ++index) {
        const QString alias = QStringLiteral("Alias ") + QString::number(index + 1);
        // The prefix is checked first because the address check needs its mask, so a row with both
        // wrong reports the CIDR range.
        const auto mask = maskOfPrefixText(prefixes[index]);
        if (!mask) {
            return alias + QStringLiteral(": CIDR muss zwischen 1 und 30 liegen.");
        }
        // A gateway of 0.0.0.0 is none: only the address and the mask are checked.
        if (const auto message =
                Validation::validate(addresses[index].toStdString(), *mask, "0.0.0.0")) {
            return alias + QStringLiteral(": ") + qstring(*message);
        }
        // Each address is compared with the primary one and the rows above it, so of two equal
        // aliases the lower one triggers the message.
        if (addressesInUse.contains(addresses[index])) {
            return QStringLiteral("Die IPv4-Adresse ") + addresses[index] +
                   QStringLiteral(" ist mehrfach eingetragen.");
        }
        addressesInUse.insert(addresses[index]);
    }
    return std::nullopt;
}

void LocalIPv4ConfigurationViewModel::revalidate() {
    // The message must be stored before canApply() is asked, since that reads it. `canApply_` only
    // remembers the last announced result, so repeated calls, as from the coupled setters, emit
    // nothing new.
    auto message = computeValidationMessage();
    if (message != validationMessage_) {
        validationMessage_ = std::move(message);
        emit validationChanged();
    }
    if (canApply() != canApply_) {
        canApply_ = canApply();
        emit canApplyChanged();
    }
}

std::vector<profinet::ProfinetIPv4AddressConfiguration>
LocalIPv4ConfigurationViewModel::aliasConfigurations() const {
    std::vector<profinet::ProfinetIPv4AddressConfiguration> configurations;
    const auto addresses = aliases_.column(aliasAddressField);
    const auto prefixes = aliases_.column(aliasPrefixField);
    for (qsizetype index = 0; index < addresses.size(); ++index) {
        // Rows without a mask are left out here, though apply() never gets that far with one,
        // because validation demands a mask for every row.
        if (const auto mask = maskOfPrefixText(prefixes[index])) {
            configurations.push_back({addresses[index].toStdString(), *mask});
        }
    }
    return configurations;
}

LocalIPv4ConfigurationRequest LocalIPv4ConfigurationViewModel::request() const {
    return LocalIPv4ConfigurationRequest{interfaceName(), mode_,    ipAddress_,
                                         subnetMask_,     gateway_, aliasConfigurations()};
}

QString LocalIPv4ConfigurationViewModel::applyFeedbackMessage() const {
    return applyFeedback_ ? applyFeedback_->first : QString();
}

QString LocalIPv4ConfigurationViewModel::applyFeedbackSeverity() const {
    return applyFeedback_ ? applyFeedback_->second : QString();
}

QString LocalIPv4ConfigurationViewModel::cancelButtonText() const {
    // Only the severity decides, so a notification of severity "info" also turns the button into
    // "Schließen".
    return applyFeedback_ && applyFeedback_->second == QStringLiteral("info")
               ? QStringLiteral("Schließen")
               : QStringLiteral("Abbrechen");
}

void LocalIPv4ConfigurationViewModel::setApplyFeedback(
    std::optional<std::pair<QString, QString>> feedback) {
    if (feedback == applyFeedback_) {
        return;
    }
    applyFeedback_ = std::move(feedback);
    emit applyFeedbackChanged();
}

void LocalIPv4ConfigurationViewModel::apply() {
    // Invalid input never reaches the application state.
    if (validationMessage_) {
        return;
    }
    // Clearing first makes a repeated identical outcome count as a change, so its signal is
    // emitted again.
    setApplyFeedback(std::nullopt);
    if (!applier) {
        finishApply(false);
        return;
    }
    QPointer<LocalIPv4ConfigurationViewModel> self(this);
    applier(request(), [self](bool applied) {
        // The sheet may have been closed meanwhile; the apply still ran in the state.
        if (self != nullptr) {
            self->finishApply(applied);
        }
    });
}

void LocalIPv4ConfigurationViewModel::finishApply(bool applied) {
    if (appState_ != nullptr) {
        // A current notification wins over the fixed texts whatever `applied` says; its own
        // severity is shown.
        if (const auto notification = appState_->currentNotification()) {
            setApplyFeedback(std::pair(notification->message,
                                       QString::fromUtf8(toString(notification->severity).data())));
            return;
        }
    }
    setApplyFeedback(applied ? std::pair(QStringLiteral("Die IPv4-Konfiguration wurde von Linux "
                                                        "übernommen."),
                                         QStringLiteral("info"))
                             : std::pair(QStringLiteral("Die IPv4-Konfiguration konnte nicht "
                                                        "angewendet werden."),
                                         QStringLiteral("error")));
}

} // namespace quillmont
