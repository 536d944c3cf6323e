#pragma once

// The friend requests waiting for this account, to accept or refuse: a section of the friends
// window and the card of the rail's popover. It keeps no copy of the requests: its rows follow the
// directory's, and an answer goes through the directory, which refreshes the account so that an
// answered request leaves the list.

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "ZelvoChat/Build/KeyedRowsModel.h"
#include "ZelvoChat/Theme/Theme.h"

namespace zelvo {

class ConversationDirectory;

class FriendRequestsSectionModel : public KeyedRowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the view that embeds the section")
    Q_PROPERTY(bool compact READ compact CONSTANT)
    Q_PROPERTY(bool disabled READ disabled WRITE setDisabled NOTIFY shapeChanged)
    // What the section draws: nothing, the highlighted card or the plain list section.
    Q_PROPERTY(bool showsNothing READ showsNothing NOTIFY shapeChanged)
    Q_PROPERTY(bool showsCard READ showsCard NOTIFY shapeChanged)
    Q_PROPERTY(bool showsList READ showsList NOTIFY shapeChanged)
    Q_PROPERTY(bool showsEmptyText READ showsEmptyText NOTIFY shapeChanged)
    // The card's scroll area: 48 points per request, three at most; more scroll.
    Q_PROPERTY(int cardListHeight READ cardListHeight NOTIFY shapeChanged)
    // The application's accent under the current appearance, and the card's fill: the accent at
    // 14 % opacity.
    Q_PROPERTY(QString accent READ accentText NOTIFY accentChanged)
    Q_PROPERTY(QString cardFill READ cardFillText NOTIFY accentChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        // "@" and the pseudonym, for a request addressed to a pseudonym; else empty.
        SubtitleRole,
        AcceptLabelRole,
        RefuseLabelRole,
        // False while the answer to this request is under way or the embedder is busy.
        AnswerableRole,
    };
    Q_ENUM(Role)

    struct Options {
        bool compact = false;
        bool prominent = false;
        bool showsEmpty = true;
    };

    FriendRequestsSectionModel(ConversationDirectory& directory, Options options, QObject* parent = nullptr);
    ~FriendRequestsSectionModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool compact() const { return options_.compact; }
    bool disabled() const { return disabled_; }
    void setDisabled(bool disabled);
    bool showsNothing() const { return !options_.showsEmpty && requests_.empty(); }
    bool showsCard() const { return options_.prominent && !requests_.empty(); }
    bool showsList() const { return !showsNothing() && !showsCard(); }
    bool showsEmptyText() const { return showsList() && requests_.empty(); }
    int cardListHeight() const { return 48 * int(std::min<std::size_t>(requests_.size(), 3)); }
    static QString accentText() { return Theme::shared().accent().name(QColor::HexRgb); }
    static QString cardFillText()
    {
        QColor fill = Theme::shared().accent();
        fill.setAlphaF(0.14f);
        return fill.name(QColor::HexArgb);
    }
    QString error() const { return error_; }

    // The shown name: the display name when the request carries one, else its name; the
    // addressed name (for the accessibility labels): "@" and the name for a request to a
    // pseudonym, else the name.
    static QString shownName(const parlume::FriendInvitation& request);
    static QString addressedName(const parlume::FriendInvitation& request);

    // The answer to the request of this row; a failure shows in `error`. The awaitable form
    // serves the tests.
    QCoro::Task<void> answerNow(int row, bool accept);
    Q_INVOKABLE void accept(int row);
    Q_INVOKABLE void refuse(int row);
    // The alert "ZelvoQuest" was closed, by its button or otherwise.
    Q_INVOKABLE void dismissError();

Q_SIGNALS:
    void shapeChanged();
    void errorChanged();
    void accentChanged();

private:
    // The rows follow the directory's requests by id: the gone ones leave, the new ones come in
    // at their place, the others change in place.
    void update();
    void setError(const QString& error);

    ConversationDirectory& directory_;
    const Options options_;
    bool disabled_ = false;
    std::vector<parlume::FriendInvitation> requests_;
    QString error_;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
