#pragma once

// The new chat panel: the user picks one to seven contacts, may name the chat, and either opens
// the one-to-one conversation with a single contact ("Chat déjà utilisé") or creates a group of
// this account and the chosen contacts ("Chat Fresh !"). Everything shown is read from the
// directory; the creation goes through it. A failed creation keeps its group id for a retry with
// the same name and members, so a creation whose answer was lost is not made twice.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ZelvoChat/GroupViews/KeyedListModel.h"
#include "ZelvoChat/Profiles/AvatarPicture.h"

namespace zelvo {

class ConversationDirectory;

// One contact of the list or of the chosen strip.
struct NewChatContact {
    Q_GADGET
    QML_VALUE_TYPE(newChatContact)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString pseudoLabel MEMBER pseudoLabel)
    Q_PROPERTY(zelvo::AvatarPicture avatar MEMBER avatar)
    Q_PROPERTY(bool chosen MEMBER chosen)
    Q_PROPERTY(bool enabled MEMBER enabled)
    Q_PROPERTY(QString removeLabel MEMBER removeLabel)

public:
    QString id;
    QString name;
    // "@" and the pseudonym; "" without one.
    QString pseudoLabel;
    AvatarPicture avatar;
    bool chosen = false;
    bool enabled = true;
    // The chip's label: "Retirer " and the name.
    QString removeLabel;

    bool operator==(const NewChatContact&) const = default;
};

class NewChatModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workspace for each opening of the panel")
    Q_PROPERTY(QString contactSearch READ contactSearch WRITE setContactSearch NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool showsClearSearch READ showsClearSearch NOTIFY changed)
    Q_PROPERTY(bool showsChosen READ showsChosen NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QString titlePlaceholder READ titlePlaceholder NOTIFY changed)
    Q_PROPERTY(QString footerMessage READ footerMessage NOTIFY changed)
    Q_PROPERTY(bool footerIsError READ footerIsError NOTIFY changed)
    Q_PROPERTY(bool showsExistingChat READ showsExistingChat NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(bool fixedSize READ fixedSize CONSTANT)
    Q_PROPERTY(zelvo::KeyedListModel* contacts READ contacts CONSTANT)
    Q_PROPERTY(zelvo::KeyedListModel* chosen READ chosen CONSTANT)

public:
    using Contact = parlume::ConversationSettings::Contact;

    static constexpr int maximumChosen = 7;
    static constexpr qsizetype maximumTitleBytes = 120;
    static inline const QString fallbackTitle = QStringLiteral("Chat Fresh");
    static inline const QString titleSeparator = QStringLiteral(" \u00B7 ");
    static inline const QString tooLongText = QStringLiteral("Le nom du chat est trop long.");
    static inline const QString noFriendText = QStringLiteral("Aucun ami disponible");
    static inline const QString noMatchText = QStringLiteral("Aucun contact trouvé");

    // The last creation attempt.
    struct Creation {
        QUuid id;
        QString name;
        std::set<QUuid> members;
        bool operator==(const Creation&) const = default;
    };

    // What the host gives: where a chosen conversation goes, and how the panel closes (the side
    // panel's close action when the panel is in it, else the sheet's dismiss).
    struct Host {
        std::function<void(QUuid)> onCreate;
        std::function<void()> closePanel;
        std::function<void()> dismiss;
    };

    NewChatModel(ConversationDirectory& directory, Host host, QObject* parent = nullptr);
    ~NewChatModel() override;

    QString contactSearch() const { return contactSearch_; }
    void setContactSearch(const QString& search);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    bool busy() const { return busy_; }
    bool showsClearSearch() const { return !contactSearch_.isEmpty(); }
    bool showsChosen() const { return !chosenContacts().empty(); }
    QString countText() const;
    QString titlePlaceholder() const { return defaultTitle(profileNames(chosenContacts())); }
    QString footerMessage() const;
    bool footerIsError() const { return error_.has_value(); }
    bool showsExistingChat() const { return chosenContacts().size() == 1; }
    bool canCreate() const;
    QString emptyText() const;
    bool fixedSize() const { return !host_.closePanel; }
    KeyedListModel* contacts() const { return contacts_; }
    KeyedListModel* chosen() const { return chosen_; }
    const std::optional<Creation>& attempt() const { return attempt_; }
    const std::set<QUuid>& members() const { return members_; }
    const std::optional<QString>& error() const { return error_; }

    // The available contacts whose id is chosen, in the order of the account's settings.
    std::vector<Contact> chosenContacts() const;

    Q_INVOKABLE void toggle(const QString& id);
    Q_INVOKABLE void clearSearch() { setContactSearch({}); }
    Q_INVOKABLE void close();
    Q_INVOKABLE void openExisting();
    Q_INVOKABLE void create();
    QCoro::Task<void> createNow();

    // ----- The rules, on their own ----------------------------------------------------------

    static qsizetype utf8Size(const QString& text) { return text.toUtf8().size(); }
    // The longest prefix of whole characters that takes at most `bytes` bytes in UTF-8.
    static QString prefixFitting(const QString& text, qsizetype bytes);
    // The sorted non-empty names joined by " · ", cut to 120 bytes, else "Chat Fresh".
    static QString defaultTitle(std::vector<QString> profileNames);
    // The typed name trimmed, else the default name of the contacts.
    static QString effectiveTitle(const QString& typed, const std::vector<QString>& profileNames);
    // The last attempt's id when its name and members are these, else a new one.
    static QUuid attemptId(const std::optional<Creation>& last, const QString& name, const std::set<QUuid>& members);

Q_SIGNALS:
    void changed();

private:
    struct Entry {
        Contact contact;
        NewChatContact row;
        QString nameKey;
        QString profileKey;
        QString pseudoKey;
    };

    std::vector<QString> profileNames(const std::vector<Contact>& contacts) const;
    // Reads the available contacts again from the directory, sorted by shown name.
    void rebuild();
    // Hands the filtered list and the chosen strip to the view.
    void publish();
    void finish(const QUuid& conversation);
    void setBusy(bool busy);

    ConversationDirectory& directory_;
    Host host_;
    QString contactSearch_;
    QString title_;
    std::set<QUuid> members_;
    std::optional<QString> error_;
    bool busy_ = false;
    std::optional<Creation> attempt_;
    std::vector<Entry> sorted_;
    std::vector<QUuid> sortedIds_;
    KeyedListModel* contacts_;
    KeyedListModel* chosen_;
    // Every coroutine of the object takes its token; the destructor cancels it first.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo

Q_DECLARE_METATYPE(zelvo::NewChatContact)
