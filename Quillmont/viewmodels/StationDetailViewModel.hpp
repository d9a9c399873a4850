#pragma once

#include "viewmodels/RPCInventoryCardModel.hpp"
#include "viewmodels/StationConfigurationEditorModel.hpp"
#include "viewmodels/StationRecord.hpp"
#include "viewmodels/StationTarget.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillmont {

class ContentViewModel;
class ProfinetAppState;

/// The station detail pane's rules: which device its actions go to (a confirmed DCP interface,
/// a device merely observed for the station, or none), which sections and buttons that gives,
/// the rows of its ports, candidates and evidence, and the configuration editor it embeds.
/// Reads the selected station and the editor mode from the window's state and everything else
/// from the application state; every action is one call of an application-state operation.
class StationDetailViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(quillmont::ContentViewModel* content READ content WRITE setContent NOTIFY
                   contentChanged)
    Q_PROPERTY(bool hasStation READ hasStation NOTIFY detailChanged)
    Q_PROPERTY(quillmont::StationRecord station READ station NOTIFY detailChanged)
    /// "confirmed", "direct" or "undetermined".
    Q_PROPERTY(QString targetMode READ targetMode NOTIFY detailChanged)

    // Header card.
    /// The station's name, or "Unbenanntes Gerät".
    Q_PROPERTY(QString title READ title NOTIFY detailChanged)
    /// The identity's MAC as stored, else the confirmed one; empty for none.
    Q_PROPERTY(QString confirmedTargetMAC READ confirmedTargetMAC NOTIFY detailChanged)
    Q_PROPERTY(bool hasProductIdentity READ hasProductIdentity NOTIFY detailChanged)
    Q_PROPERTY(QVariantList productIdentityFacts READ productIdentityFacts NOTIFY detailChanged)

    // Action card.
    Q_PROPERTY(QString actionSubtitle READ actionSubtitle NOTIFY detailChanged)
    Q_PROPERTY(QString confirmedActionHint READ confirmedActionHint NOTIFY detailChanged)
    Q_PROPERTY(QString directActionHint READ directActionHint NOTIFY detailChanged)
    /// "Aktualisieren" and "Blinken": no device action runs.
    Q_PROPERTY(bool deviceActionsEnabled READ deviceActionsEnabled NOTIFY detailChanged)
    /// The interface search runs for this station.
    Q_PROPERTY(bool isResolving READ isResolving NOTIFY detailChanged)
    /// The search can start: there is an observed device to start it from and it does not run
    /// for this station yet.
    Q_PROPERTY(bool searchEnabled READ searchEnabled NOTIFY detailChanged)

    /// One map per port: id, title, macAddress, chassisID, hasChassisID.
    Q_PROPERTY(QVariantList ports READ ports NOTIFY detailChanged)
    Q_PROPERTY(bool showsCandidates READ showsCandidates NOTIFY detailChanged)
    /// One map per candidate: id, macAddress, detail, canConfirm.
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY detailChanged)
    /// One map per evidence: id, detail, trusted.
    Q_PROPERTY(QVariantList evidence READ evidence NOTIFY detailChanged)

    Q_PROPERTY(bool showsEditor READ showsEditor NOTIFY detailChanged)
    Q_PROPERTY(quillmont::StationConfigurationEditorModel* editor READ editor CONSTANT)
    Q_PROPERTY(bool showsRPCInventory READ showsRPCInventory NOTIFY detailChanged)
    /// The RPC inventory card of the confirmed device.
    Q_PROPERTY(quillmont::RPCInventoryCardModel* rpcInventory READ rpcInventory CONSTANT)

public:
    explicit StationDetailViewModel(QObject* parent = nullptr);

    ContentViewModel* content() const { return content_; }
    void setContent(ContentViewModel* content);

    const std::optional<profinet::ProfinetStation>& selectedStation() const { return station_; }
    const StationTarget& target() const { return target_; }

    bool hasStation() const { return station_.has_value(); }
    StationRecord station() const;
    QString targetMode() const;
    QString title() const;
    QString confirmedTargetMAC() const;
    bool hasProductIdentity() const;
    QVariantList productIdentityFacts() const;
    QString actionSubtitle() const;
    QString confirmedActionHint() const;
    QString directActionHint() const;
    bool deviceActionsEnabled() const;
    bool isResolving() const;
    bool searchEnabled() const;
    QVariantList ports() const;
    bool showsCandidates() const;
    QVariantList candidates() const;
    QVariantList evidence() const;
    bool showsEditor() const;
    StationConfigurationEditorModel* editor() const { return editor_; }
    bool showsRPCInventory() const { return target_.mode == StationTargetMode::confirmed; }
    RPCInventoryCardModel* rpcInventory() const { return rpcInventory_; }

    /// DCP Get of the confirmed device ("Aktualisieren").
    Q_INVOKABLE void refresh();
    /// DCP Signal to the confirmed device ("Blinken").
    Q_INVOKABLE void signalDevice();
    /// Searches the DCP interface around the station's device.
    Q_INVOKABLE void searchTarget();
    /// Confirms the candidate with this MAC as the station's DCP target.
    Q_INVOKABLE void confirmCandidate(const QString& macAddress);

signals:
    void contentChanged();
    void detailChanged();

private:
    ProfinetAppState* state() const;
    void connectState();
    void update();
    void updateRPCInventory();

    QPointer<ContentViewModel> content_;
    QPointer<ProfinetAppState> connectedState_;
    std::optional<profinet::ProfinetStation> station_;
    StationTarget target_;
    StationConfigurationEditorModel* editor_;
    RPCInventoryCardModel* rpcInventory_;
};

} // namespace quillmont
