#pragma once

// The volume rows of the participants panel: one per remote participant of the call's room, its
// hand-set volume from 0 % to 200 % in steps of 5 %, a percentage that sets it back to 100 %, and
// the automatic volume switch. Everything goes through the call's voice volumes.

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "ZelvoChat/Build/KeyedRowsModel.h"

namespace zelvo {

class VideoCallModel;

class CallParticipantVolumesModel : public KeyedRowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the participants panel")
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool adjustsVolume READ adjustsVolume NOTIFY changed)
    Q_PROPERTY(QString adjustsVolumeText READ adjustsVolumeText CONSTANT)
    Q_PROPERTY(QString resetHelp READ resetHelp CONSTANT)

public:
    enum Role {
        IdentityRole = Qt::UserRole + 1,
        NameRole,
        VolumeRole,
        VolumeTextRole,
        AccessibleNameRole,
    };
    Q_ENUM(Role)

    struct Row {
        QString identity;
        QString name;
        double volume = 1.0;
        bool operator==(const Row&) const = default;
    };

    explicit CallParticipantVolumesModel(VideoCallModel& video, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(rows_.size()); }
    bool adjustsVolume() const;
    QString adjustsVolumeText() const { return QStringLiteral("Volume automatique"); }
    QString resetHelp() const { return QStringLiteral("Rétablir le volume à 100 %"); }

    // The slider's value, on the 5 % steps of the row.
    Q_INVOKABLE void setVolume(const QString& identity, double volume);
    // Exactly 100 %.
    Q_INVOKABLE void resetVolume(const QString& identity);
    Q_INVOKABLE void setAdjustsVolume(bool on);

Q_SIGNALS:
    void changed();

private:
    void refresh();

    VideoCallModel& video_;
    std::vector<Row> rows_;
};

} // namespace zelvo
