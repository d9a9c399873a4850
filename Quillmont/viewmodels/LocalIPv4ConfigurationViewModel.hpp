#pragma once

#include "viewmodels/DraftRowListModel.hpp"

#include "model/ProfinetDCPNetworkInterface.hpp"
#include "protocol/ProfinetNetworkInterfaceIPv4.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace quillmont {

class ProfinetAppState;

/// What the sheet hands to the application state: exactly the sheet's values (the four static
/// texts also in DHCP mode, where the service ignores them).
struct LocalIPv4ConfigurationRequest {
    QString interfaceName;
    profinet::ProfinetNetworkInterfaceIPv4Mode mode =
        profinet::ProfinetNetworkInterfaceIPv4Mode::staticIPv4;
    QString ipAddress;
    QString subnetMask;
    QString gateway;
    std::vector<profinet::ProfinetIPv4AddressConfiguration> aliases;
    bool operator==(const LocalIPv4ConfigurationRequest&) const = default;
};

/// The rules of the sheet that sets the computer's own IPv4 settings on one adapter: DHCP or a
/// static address with mask and gateway, plus aliases. It checks the input on every change,
/// couples mask and prefix, builds the request and shows the outcome; it keeps a snapshot of
/// the adapter taken when `interfaceName` is set and never refreshes it.
class LocalIPv4ConfigurationViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmont::ProfinetAppState* appState READ appState WRITE setAppState NOTIFY
                   appStateChanged)
    /// Setting it takes the adapter's snapshot and starts the sheet over.
    Q_PROPERTY(
        QString interfaceName READ interfaceName WRITE setInterfaceName NOTIFY interfaceChanged)
    Q_PROPERTY(QString interfaceTitle READ interfaceTitle NOTIFY interfaceChanged)
    /// "dhcp" or "staticIPv4".
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString ipAddress READ ipAddress WRITE setIPAddress NOTIFY fieldsChanged)
    Q_PROPERTY(QString prefixLength READ prefixLength WRITE setPrefixLength NOTIFY fieldsChanged)
    Q_PROPERTY(QString subnetMask READ subnetMask WRITE setSubnetMask NOTIFY fieldsChanged)
    Q_PROPERTY(QString gateway READ gateway WRITE setGateway NOTIFY fieldsChanged)
    /// The grid is editable in static mode only; in DHCP mode it shows the adapter's values.
    Q_PROPERTY(bool gridEnabled READ gridEnabled NOTIFY modeChanged)
    Q_PROPERTY(QString shownIPAddress READ shownIPAddress NOTIFY shownFieldsChanged)
    Q_PROPERTY(QString shownPrefixLength READ shownPrefixLength NOTIFY shownFieldsChanged)
    Q_PROPERTY(QString shownSubnetMask READ shownSubnetMask NOTIFY shownFieldsChanged)
    Q_PROPERTY(QString shownGateway READ shownGateway NOTIFY shownFieldsChanged)
    /// Roles rowID, position, isLast, ipAddress, prefixLength, addressAccessibleName,
    /// prefixAccessibleName, deleteAccessibleName.
    Q_PROPERTY(quillmont::DraftRowListModel* aliases READ aliases CONSTANT)
    /// The first problem of the input; empty when it is valid.
    Q_PROPERTY(QString validationMessage READ validationText NOTIFY validationChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(bool canApply READ canApply NOTIFY canApplyChanged)
    Q_PROPERTY(bool hasApplyFeedback READ hasApplyFeedback NOTIFY applyFeedbackChanged)
    Q_PROPERTY(QString applyFeedbackMessage READ applyFeedbackMessage NOTIFY applyFeedbackChanged)
    /// "info", "warning" or "error"; empty without feedback.
    Q_PROPERTY(QString applyFeedbackSeverity READ applyFeedbackSeverity NOTIFY applyFeedbackChanged)
    /// "Schließen" after a successful apply, else "Abbrechen".
    Q_PROPERTY(QString cancelButtonText READ cancelButtonText NOTIFY applyFeedbackChanged)

public:
    /// Hands the request to the application state; `done` gets whether it was applied.
    using Applier =
        std::function<void(const LocalIPv4ConfigurationRequest&, std::function<void(bool)> done)>;

    explicit LocalIPv4ConfigurationViewModel(QObject* parent = nullptr);

    ProfinetAppState* appState() const { return appState_; }
    void setAppState(ProfinetAppState* state);
    QString interfaceName() const { return QString::fromStdString(interface_.name); }
    void setInterfaceName(const QString& name);
    /// Takes the adapter's snapshot again and starts over (each time the sheet opens).
    Q_INVOKABLE void reload() { setInterfaceName(interfaceName()); }
    /// Starts the sheet over from an adapter record (the initial values of every field).
    void load(const profinet::ProfinetDCPNetworkInterface& adapter);
    QString interfaceTitle() const { return QString::fromStdString(interface_.displayTitle()); }

    QString mode() const;
    /// Any change of the mode clears the feedback; an unknown raw value changes nothing.
    void setMode(const QString& mode);
    QString ipAddress() const { return ipAddress_; }
    void setIPAddress(const QString& value);
    QString prefixLength() const { return prefixLength_; }
    /// A prefix of 1 to 30 sets the mask that belongs to it.
    void setPrefixLength(const QString& value);
    QString subnetMask() const { return subnetMask_; }
    /// A contiguous mask sets the prefix text that belongs to it.
    void setSubnetMask(const QString& value);
    QString gateway() const { return gateway_; }
    void setGateway(const QString& value);

    bool gridEnabled() const {
        return mode_ == profinet::ProfinetNetworkInterfaceIPv4Mode::staticIPv4;
    }
    QString shownIPAddress() const;
    QString shownPrefixLength() const;
    QString shownSubnetMask() const;
    QString shownGateway() const;

    DraftRowListModel* aliases() { return &aliases_; }
    const DraftRowListModel* aliases() const { return &aliases_; }
    /// "Hinzufügen": an alias with an empty address and the prefix of the current settings.
    Q_INVOKABLE void addAlias();
    Q_INVOKABLE void removeAlias(const QString& rowID);
    Q_INVOKABLE void setAliasIPAddress(const QString& rowID, const QString& text);
    Q_INVOKABLE void setAliasPrefixLength(const QString& rowID, const QString& text);

    /// The first problem of the input, recomputed on every change; nothing when valid.
    const std::optional<QString>& validationMessage() const { return validationMessage_; }
    QString validationText() const { return validationMessage_.value_or(QString()); }
    bool isBusy() const;
    bool canApply() const { return !validationMessage_.has_value() && !isBusy(); }
    /// The aliases to apply: those whose prefix gives a mask, in list order.
    std::vector<profinet::ProfinetIPv4AddressConfiguration> aliasConfigurations() const;
    /// The request "Anwenden" sends with the current values.
    LocalIPv4ConfigurationRequest request() const;

    bool hasApplyFeedback() const { return applyFeedback_.has_value(); }
    QString applyFeedbackMessage() const;
    QString applyFeedbackSeverity() const;
    QString cancelButtonText() const;

    /// "Anwenden": clears the feedback, hands the request to the application state and shows
    /// the outcome; the fields keep what the user typed.
    Q_INVOKABLE void apply();

    /// The road to the application state, set with `appState`; tests replace it.
    Applier applier;

signals:
    void appStateChanged();
    void interfaceChanged();
    void modeChanged();
    void fieldsChanged();
    void shownFieldsChanged();
    void validationChanged();
    void busyChanged();
    void canApplyChanged();
    void applyFeedbackChanged();

private:
    void revalidate();
    std::optional<QString> computeValidationMessage() const;
    void setApplyFeedback(std::optional<std::pair<QString, QString>> feedback);
    void finishApply(bool applied);

    QPointer<ProfinetAppState> appState_;
    profinet::ProfinetDCPNetworkInterface interface_;
    profinet::ProfinetNetworkInterfaceIPv4Mode mode_ =
        profinet::ProfinetNetworkInterfaceIPv4Mode::staticIPv4;
    QString ipAddress_;
    QString prefixLength_;
    QString subnetMask_;
    QString gateway_;
    DraftRowListModel aliases_{{"ipAddress", "prefixLength"}};
    std::optional<QString> validationMessage_;
    bool canApply_ = false;
    /// (message, severity raw value).
    std::optional<std::pair<QString, QString>> applyFeedback_;
};

} // namespace quillmont
