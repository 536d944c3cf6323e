#pragma once

// What the device-linking sheet's body shows, decided from the sheet's state for the QML: which
// section shows, the pairing QR code while it is offered, the status line under it and which
// buttons can be pressed. The sheet owns it and tells it when its state changes.

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zelvo {

class ConversationDirectory;
class DeviceLinkView;

class DeviceLinkSheetBody : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the device-linking sheet")
    Q_PROPERTY(bool showsProfilePresent READ showsProfilePresent NOTIFY changed)
    Q_PROPERTY(bool showsNewCodeButton READ showsNewCodeButton NOTIFY changed)
    Q_PROPERTY(bool showsCodeEntry READ showsCodeEntry NOTIFY changed)
    Q_PROPERTY(bool showsSixDigits READ showsSixDigits NOTIFY changed)
    Q_PROPERTY(bool showsWaitingForApproval READ showsWaitingForApproval NOTIFY changed)
    // The pairing QR code while it is offered, its margin included: the side in modules and each
    // module, row by row, true where it is dark; empty when no code is offered.
    Q_PROPERTY(int qrSide READ qrSide NOTIFY changed)
    Q_PROPERTY(QList<bool> qrModules READ qrModules NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(bool canJoin READ canJoin NOTIFY changed)
    Q_PROPERTY(bool canSubmitCode READ canSubmitCode NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    Q_PROPERTY(bool canCancelCode READ canCancelCode NOTIFY changed)

public:
    DeviceLinkSheetBody(const DeviceLinkView& sheet, const ConversationDirectory& directory, QObject* parent);

    bool showsProfilePresent() const;
    bool showsNewCodeButton() const;
    bool showsCodeEntry() const;
    bool showsSixDigits() const;
    bool showsWaitingForApproval() const;
    int qrSide() const;
    QList<bool> qrModules() const;
    // The pairing QR payload of the code shown; empty without one.
    QString qrPayload() const;
    QString statusLine() const;
    bool canJoin() const;
    bool canSubmitCode() const;
    bool canConfirm() const;
    bool canCancelCode() const;

Q_SIGNALS:
    void changed();

private:
    const DeviceLinkView& sheet_;
    const ConversationDirectory& directory_;
    mutable QString drawnPayload_;
    mutable QImage drawnCode_;
};

} // namespace zelvo
