#pragma once

#include "viewmodels/RPCIssuePresentation.hpp"

#include "model/ProfinetDCPDevice.hpp"
#include "rpc/ProfinetRPCInventorySnapshot.hpp"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace quillmont {

/// The RPC inventory card of one confirmed DCP device: what the application stored for it (the
/// last inventory, the problem of the last read or of its start, whether it is being read) as
/// metrics, hints, warning rows and one problem card. Its host hands in what the application
/// state holds for the device and starts the read through `onLoad`.
class RPCInventoryCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The detail pane creates the card for its confirmed device.")

    Q_PROPERTY(bool isLoading READ isLoading NOTIFY cardChanged)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY cardChanged)
    /// "Inventar lesen" or "Erneut lesen".
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY cardChanged)
    Q_PROPERTY(bool hasIssue READ hasIssue NOTIFY cardChanged)
    /// Neither a problem nor an inventory: the passive-reading hint.
    Q_PROPERTY(bool showsPassiveHint READ showsPassiveHint NOTIFY cardChanged)
    /// An inventory and no problem: metrics, hints, warnings and summary.
    Q_PROPERTY(bool showsInventory READ showsInventory NOTIFY cardChanged)

    // Inventory, numbers with the locale's digit grouping.
    Q_PROPERTY(QString moduleCount READ moduleCount NOTIFY cardChanged)
    Q_PROPERTY(QString subslotCount READ subslotCount NOTIFY cardChanged)
    Q_PROPERTY(QString portRecordCount READ portRecordCount NOTIFY cardChanged)
    Q_PROPERTY(bool truncated READ truncated NOTIFY cardChanged)
    Q_PROPERTY(QString warningsTitle READ warningsTitle NOTIFY cardChanged)
    /// One map per warning: id, title, symbol, color, details.
    Q_PROPERTY(QVariantList warnings READ warnings NOTIFY cardChanged)
    /// The warnings' disclosure is open; collapsed whenever another device's inventory, or an
    /// inventory after none, comes into view.
    Q_PROPERTY(bool warningsExpanded READ warningsExpanded WRITE setWarningsExpanded NOTIFY
                   warningsExpandedChanged)
    Q_PROPERTY(QString message READ message NOTIFY cardChanged)

    // The problem card.
    Q_PROPERTY(QString issueTitle READ issueTitle NOTIFY cardChanged)
    Q_PROPERTY(QString issueSymbol READ issueSymbol NOTIFY cardChanged)
    /// A named colour of the theme.
    Q_PROPERTY(QString issueColor READ issueColor NOTIFY cardChanged)
    Q_PROPERTY(QString issueMessage READ issueMessage NOTIFY cardChanged)
    Q_PROPERTY(QString issueRecoverySuggestion READ issueRecoverySuggestion NOTIFY cardChanged)
    /// "Fehlercode: " and the issue's code.
    Q_PROPERTY(QString issueCodeLine READ issueCodeLine NOTIFY cardChanged)

public:
    explicit RPCInventoryCardModel(QObject* parent = nullptr);

    /// What the application stores for the card's device.
    struct Stored {
        std::optional<profinet::ProfinetRPCInventorySnapshot> inventory;
        std::optional<profinet::ProfinetRPCIssue> issue;
        bool isLoading = false;
        /// Any device action runs.
        bool isBusy = false;
        bool operator==(const Stored&) const = default;
    };

    void setDevice(const profinet::ProfinetDCPDevice& device);
    const profinet::ProfinetDCPDevice& device() const { return device_; }
    void setStored(Stored stored);
    const Stored& stored() const { return stored_; }

    bool isLoading() const { return stored_.isLoading; }
    bool buttonEnabled() const { return !stored_.isLoading && !stored_.isBusy; }
    QString buttonTitle() const;
    bool hasIssue() const { return stored_.issue.has_value(); }
    bool showsPassiveHint() const { return !stored_.issue && !stored_.inventory; }
    bool showsInventory() const { return !stored_.issue && stored_.inventory; }
    QString moduleCount() const;
    QString subslotCount() const;
    QString portRecordCount() const;
    bool truncated() const { return stored_.inventory && stored_.inventory->truncated; }
    QString warningsTitle() const;
    QVariantList warnings() const;
    bool warningsExpanded() const { return warningsExpanded_; }
    void setWarningsExpanded(bool expanded);
    QString message() const;
    QString issueTitle() const;
    QString issueSymbol() const;
    QString issueColor() const;
    QString issueMessage() const;
    QString issueRecoverySuggestion() const;
    QString issueCodeLine() const;

    /// Starts the read of the device's inventory; nothing while it cannot start.
    Q_INVOKABLE void load();

    std::function<void(const profinet::ProfinetDCPDevice&)> onLoad;

signals:
    void cardChanged();
    void warningsExpandedChanged();

private:
    std::optional<RPCIssuePresentation> issuePresentation() const;

    profinet::ProfinetDCPDevice device_;
    Stored stored_;
    bool warningsExpanded_ = false;
};

} // namespace quillmont
