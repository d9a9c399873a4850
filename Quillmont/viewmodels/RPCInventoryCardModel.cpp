#include "viewmodels/RPCInventoryCardModel.hpp"

#include <QLocale>
#include <QVariantMap>

namespace quillmont {
namespace {

QString qstring(const std::string& text) { return QString::fromStdString(text); }

/// Counts in the metrics carry the digit grouping of the user's locale ("1.234" in German).
QString grouped(std::int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }

} // namespace

RPCInventoryCardModel::RPCInventoryCardModel(QObject* parent) : QObject(parent) {}

void RPCInventoryCardModel::setDevice(const profinet::ProfinetDCPDevice& device) {
    if (device == device_) {
        return;
    }
    // The disclosure belongs to one device's inventory: another device's starts collapsed. The
    // same device with refreshed values (a new IP address) keeps what the user opened.
    if (device.id() != device_.id()) {
        setWarningsExpanded(false);
    }
    device_ = device;
    emit cardChanged();
}

void RPCInventoryCardModel::setStored(Stored stored) {
    if (stored == stored_) {
        return;
    }
    // A re-read keeps the inventory in view and the disclosure as it was; an inventory that
    // replaces a problem or the passive hint is new to the user and starts collapsed.
    if (!showsInventory()) {
        setWarningsExpanded(false);
    }
    stored_ = std::move(stored);
    emit cardChanged();
}

void RPCInventoryCardModel::setWarningsExpanded(bool expanded) {
    if (expanded == warningsExpanded_) {
        return;
    }
    warningsExpanded_ = expanded;
    emit warningsExpandedChanged();
}

QString RPCInventoryCardModel::buttonTitle() const {
    return stored_.inventory ? QString("Erneut lesen") : QString("Inventar lesen");
}

QString RPCInventoryCardModel::moduleCount() const {
    return stored_.inventory ? grouped(stored_.inventory->totalModuleCount) : QString();
}

QString RPCInventoryCardModel::subslotCount() const {
    return stored_.inventory ? grouped(stored_.inventory->totalSubslotCount) : QString();
}

QString RPCInventoryCardModel::portRecordCount() const {
    return stored_.inventory
               ? grouped(static_cast<std::int64_t>(stored_.inventory->portRecords.size()))
               : QString();
}

QString RPCInventoryCardModel::warningsTitle() const {
    if (!stored_.inventory || stored_.inventory->warnings.empty()) {
        return {};
    }
    // A count inside a sentence is a plain decimal integer, without grouping.
    return QString::number(static_cast<qlonglong>(stored_.inventory->warnings.size())) +
           " teilweise fehlgeschlagene Datensatzlesungen";
}

QVariantList RPCInventoryCardModel::warnings() const {
    QVariantList rows;
    if (!stored_.inventory) {
        return rows;
    }
    for (const auto& warning : stored_.inventory->warnings) {
        const auto shown = rpcIssuePresentation(warning.category);
        rows.append(QVariantMap{
            {"id", qstring(warning.id.uuidString())},
            {"title", shown.title},
            {"symbol", shown.symbol},
            {"color", shown.color},
            {"details", qstring(warning.technicalDetails.value_or(warning.message))},
        });
    }
    return rows;
}

QString RPCInventoryCardModel::message() const {
    return stored_.inventory ? qstring(stored_.inventory->message) : QString();
}

std::optional<RPCIssuePresentation> RPCInventoryCardModel::issuePresentation() const {
    if (!stored_.issue) {
        return std::nullopt;
    }
    return rpcIssuePresentation(stored_.issue->category);
}

QString RPCInventoryCardModel::issueTitle() const {
    const auto shown = issuePresentation();
    return shown ? shown->title : QString();
}

QString RPCInventoryCardModel::issueSymbol() const {
    const auto shown = issuePresentation();
    return shown ? shown->symbol : QString();
}

QString RPCInventoryCardModel::issueColor() const {
    const auto shown = issuePresentation();
    return shown ? shown->color : QString();
}

QString RPCInventoryCardModel::issueMessage() const {
    return stored_.issue ? qstring(stored_.issue->message) : QString();
}

QString RPCInventoryCardModel::issueRecoverySuggestion() const {
    return stored_.issue ? qstring(stored_.issue->recoverySuggestion) : QString();
}

QString RPCInventoryCardModel::issueCodeLine() const {
    return stored_.issue ? "Fehlercode: " + qstring(stored_.issue->code) : QString();
}

void RPCInventoryCardModel::load() {
    if (!buttonEnabled() || !onLoad) {
        return;
    }
    onLoad(device_);
}

} // namespace quillmont
