#pragma once

#include "viewmodels/StationConfigurationMode.hpp"

#include "configuration/ProfinetConfigurationResult.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPRequests.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace quillmont {

class ProfinetAppState;

/// The form that writes a new IPv4 setting or station name to one device: its entry fields,
/// their validation, the request it builds and the feedback of the application's last write.
/// It never talks to the application state: its host hands in the device, the busy flag and
/// the last result, and receives the finished request through `onIPCommit`/`onNameCommit`.
class StationConfigurationEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A host view model creates the editor for its device.")

    Q_PROPERTY(QString targetDisplayName READ targetDisplayName NOTIFY editorChanged)
    Q_PROPERTY(QString macAddress READ macAddress NOTIFY editorChanged)
    /// "MAC: " and the device's MAC.
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY editorChanged)
    /// The display name and the MAC joined by " · ".
    Q_PROPERTY(QString confirmedTargetText READ confirmedTargetText NOTIFY editorChanged)
    Q_PROPERTY(bool usesDCPInfoVerification READ usesDCPInfoVerification NOTIFY editorChanged)
    Q_PROPERTY(QString hintText READ hintText NOTIFY editorChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY editorChanged)
    /// "ip" or "name"; an unknown raw value changes nothing.
    Q_PROPERTY(QString mode READ modeText WRITE setModeText NOTIFY editorChanged)

    Q_PROPERTY(QString ipAddress READ ipAddress WRITE setIPAddress NOTIFY editorChanged)
    Q_PROPERTY(QString subnetMask READ subnetMask WRITE setSubnetMask NOTIFY editorChanged)
    /// Written by `editGateway` (the user) and `applyGatewaySuggestion`.
    Q_PROPERTY(QString gateway READ gateway NOTIFY editorChanged)
    Q_PROPERTY(bool gatewayWasManuallyEdited READ gatewayWasManuallyEdited NOTIFY editorChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY editorChanged)
    Q_PROPERTY(bool permanent READ permanent WRITE setPermanent NOTIFY editorChanged)

    // The device's current values beside the field titles; empty when there is none to show.
    Q_PROPERTY(QString currentIPAddress READ currentIPAddress NOTIFY editorChanged)
    Q_PROPERTY(QString currentSubnetMask READ currentSubnetMask NOTIFY editorChanged)
    Q_PROPERTY(QString currentGateway READ currentGateway NOTIFY editorChanged)
    Q_PROPERTY(QString currentName READ currentName NOTIFY editorChanged)

    /// The first problem of the IPv4 entries; empty when they fit together.
    Q_PROPERTY(QString ipValidationMessage READ ipValidationMessage NOTIFY editorChanged)
    /// The entered name is no valid station name (an empty field included).
    Q_PROPERTY(bool showsNameRule READ showsNameRule NOTIFY editorChanged)
    Q_PROPERTY(bool canSuggestGateway READ canSuggestGateway NOTIFY editorChanged)
    Q_PROPERTY(bool canApply READ canApply NOTIFY editorChanged)
    /// `canApply` and no device action running.
    Q_PROPERTY(bool applyEnabled READ applyEnabled NOTIFY editorChanged)
    Q_PROPERTY(QString applyTitle READ applyTitle NOTIFY editorChanged)

    Q_PROPERTY(bool hasFeedback READ hasFeedback NOTIFY editorChanged)
    Q_PROPERTY(QString feedbackTitle READ feedbackTitle NOTIFY editorChanged)
    Q_PROPERTY(QString feedbackMessage READ feedbackMessage NOTIFY editorChanged)
    Q_PROPERTY(QString feedbackSymbol READ feedbackSymbol NOTIFY editorChanged)
    /// A named colour of the theme: "green", "orange" or "red".
    Q_PROPERTY(QString feedbackColor READ feedbackColor NOTIFY editorChanged)

public:
    /// What the feedback box shows.
    struct Feedback {
        QString title;
        QString message;
        QString symbol;
        QString color;
        bool operator==(const Feedback&) const = default;
    };

    explicit StationConfigurationEditorModel(QObject* parent = nullptr);

    /// Points the editor at `device`. A new `identityKey` starts the entry fields again from
    /// the device (as a newly created editor); the same key keeps what the user typed and only
    /// updates the device's current values.
    void setTarget(const profinet::ProfinetDCPDevice& device, const QString& targetDisplayName,
                   bool usesDCPInfoVerification, const QString& identityKey);
    void setIsSending(bool sending);
    /// The application's last configuration result, whatever device it was for.
    void setConfigurationResult(const std::optional<profinet::ProfinetConfigurationResult>& result);
    /// The application's current message while it says that the last write went unanswered
    /// (no result stands for it then); empty otherwise.
    void setOutcomeUnknownMessage(const QString& message);
    void setMode(StationConfigurationMode mode);

    const profinet::ProfinetDCPDevice& device() const { return device_; }
    QString identityKey() const { return identityKey_; }
    StationConfigurationMode mode() const { return mode_; }

    QString targetDisplayName() const { return targetDisplayName_; }
    QString macAddress() const;
    QString subtitle() const;
    QString confirmedTargetText() const;
    bool usesDCPInfoVerification() const { return usesDCPInfoVerification_; }
    QString hintText() const;
    bool isSending() const { return isSending_; }
    QString modeText() const;
    void setModeText(const QString& mode);

    QString ipAddress() const { return ipAddress_; }
    /// Also moves a gateway the user never typed to the new address's suggestion.
    void setIPAddress(const QString& text);
    QString subnetMask() const { return subnetMask_; }
    void setSubnetMask(const QString& text);
    QString gateway() const { return gateway_; }
    bool gatewayWasManuallyEdited() const { return gatewayWasManuallyEdited_; }
    QString name() const { return name_; }
    void setName(const QString& text);
    bool permanent() const { return permanent_; }
    void setPermanent(bool value);

    QString currentIPAddress() const;
    QString currentSubnetMask() const;
    QString currentGateway() const;
    QString currentName() const;

    QString ipValidationMessage() const;
    bool showsNameRule() const;
    bool canSuggestGateway() const;
    bool canApply() const;
    bool applyEnabled() const { return canApply() && !isSending_; }
    QString applyTitle() const;

    std::optional<Feedback> feedback() const;
    bool hasFeedback() const { return feedback().has_value(); }
    QString feedbackTitle() const;
    QString feedbackMessage() const;
    QString feedbackSymbol() const;
    QString feedbackColor() const;

    /// The Set-IP request of the entries, texts exactly as typed.
    profinet::ProfinetDCPIPAssignmentRequest ipAssignmentRequest() const;
    /// The Set-Name request; nothing while the entered name is no valid station name.
    std::optional<profinet::ProfinetDCPNameAssignmentRequest> nameAssignmentRequest() const;

    /// A change the user typed into the gateway field: from now on the address leaves the
    /// gateway alone.
    Q_INVOKABLE void editGateway(const QString& text);
    /// Sets the gateway derived from the address and lets later address changes move it again;
    /// nothing when the address gives none.
    Q_INVOKABLE void applyGatewaySuggestion();
    /// Hands the request of the current mode to the host; nothing while it cannot be applied.
    Q_INVOKABLE void apply();

    std::function<void(const profinet::ProfinetDCPIPAssignmentRequest&)> onIPCommit;
    std::function<void(const profinet::ProfinetDCPNameAssignmentRequest&)> onNameCommit;

signals:
    void editorChanged();
    /// The user switched the picker; the host stores the mode.
    void modeEdited(const QString& mode);

private:
    void resetEntries();
    template <class T> void assign(T& member, T value);

    /// A write this editor handed over, kept to tell its unanswered outcome apart from another
    /// editor's.
    struct Commit {
        std::string targetMAC;
        StationConfigurationMode mode;
    };

    profinet::ProfinetDCPDevice device_;
    QString targetDisplayName_;
    bool usesDCPInfoVerification_ = false;
    QString identityKey_;
    bool isSending_ = false;
    std::optional<profinet::ProfinetConfigurationResult> configurationResult_;
    QString outcomeUnknownMessage_;
    std::optional<Commit> lastCommit_;
    StationConfigurationMode mode_ = StationConfigurationMode::ip;

    QString ipAddress_;
    QString subnetMask_;
    QString gateway_;
    bool gatewayWasManuallyEdited_ = false;
    QString name_;
    bool permanent_ = false;
};

/// What every host hands its editor from the application: the busy flag, the last result, and
/// the message of a write that went unanswered.
void showApplicationOutcome(StationConfigurationEditorModel& editor, const ProfinetAppState& state);

} // namespace quillmont
