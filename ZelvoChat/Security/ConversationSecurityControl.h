#pragma once

// A conversation's assessed security level as its header, its menu and its settings row show it,
// and the action that opens its security details. The views bind to this one object; its owner
// sets the level and says what opening does. GUI thread.

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "ZelvoChat/Security/ConversationSecurity.h"

namespace zelvo {

class ConversationSecurityControl : public QObject {
    Q_OBJECT
    // Made by a conversation's header; a rated row makes one for the look of its level alone.
    QML_ELEMENT
    // 1 (critical) to 5 (optimal); another value leaves the level as it is.
    Q_PROPERTY(int level READ levelValue WRITE setLevelValue NOTIFY changed)
    Q_PROPERTY(QString symbolName READ symbolName NOTIFY changed)
    Q_PROPERTY(QUrl symbol READ symbol NOTIFY changed)
    // « Très faible » … « Optimale ».
    Q_PROPERTY(QString label READ label NOTIFY changed)
    // « Sécurité de la conversation · <label> », the header's tooltip and accessible value.
    Q_PROPERTY(QString tip READ tip NOTIFY changed)
    // « Sécurité · <label> », the header menu's entry.
    Q_PROPERTY(QString entry READ entry NOTIFY changed)
    // The title of the settings row and the button.
    Q_PROPERTY(QString title READ title CONSTANT)
    // The views' colour scheme; they set it from their palette's window colour.
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    Q_PROPERTY(QColor tint READ tint NOTIFY changed)
    // The header's bottom edge: the bar's height and the glow above it (no glow at 0).
    Q_PROPERTY(QColor bevelColour READ bevelColour NOTIFY changed)
    Q_PROPERTY(int barHeight READ barHeight NOTIFY changed)
    Q_PROPERTY(double glowFraction READ glowFraction NOTIFY changed)
    Q_PROPERTY(double glowOpacity READ glowOpacity NOTIFY changed)
    // A view shows the level: it is assessed again every minute only then.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

public:
    using Level = ConversationSecurity::Level;

    static inline const QString titleText = QStringLiteral("Sécurité de la conversation");

    explicit ConversationSecurityControl(QObject* parent = nullptr) : QObject(parent) {}

    Level level() const { return level_; }
    // Signals only when the level changes.
    void setLevel(Level level);
    void setOpen(std::function<void()> open) { open_ = std::move(open); }

    int levelValue() const { return int(level_); }
    void setLevelValue(int raw);
    QString symbolName() const { return ConversationSecurity::symbolName(level_); }
    QUrl symbol() const;
    QString label() const { return ConversationSecurity::label(level_); }
    QString tip() const { return ConversationSecurity::tip(level_); }
    QString entry() const { return ConversationSecurity::menuEntry(level_); }
    QString title() const { return titleText; }
    bool dark() const { return dark_; }
    void setDark(bool dark);
    QColor tint() const { return ConversationSecurity::tint(level_, dark_); }
    QColor bevelColour() const { return metrics().colour; }
    int barHeight() const { return metrics().barHeight; }
    double glowFraction() const { return metrics().glowFraction; }
    double glowOpacity() const { return metrics().glowOpacity; }
    bool shown() const { return shown_; }
    void setShown(bool shown);
    ConversationSecurity::BevelMetrics metrics() const { return ConversationSecurity::bevelMetrics(level_, dark_); }

    // Opens the conversation's security details.
    Q_INVOKABLE void open();

Q_SIGNALS:
    void changed();
    void opened();
    void shownChanged();

private:
    Level level_ = Level::review;
    bool dark_ = false;
    bool shown_ = false;
    std::function<void()> open_;
};

} // namespace zelvo
