/*
 * Joins the status form to its editing model and to the directory: three signals from them are
 * relayed as one changed, so the view rereads its derived values together. attach loads the own
 * profile into the field's document; save then starts the saveNow coroutine, which takes the
 * composed status, sends it and reports through changed and, on success, closed. The destructor
 * cancels the token that a suspended save checks before it touches members again.
 */
#include "ZelvoChat/ProfileStatus/ProfileStatusEditor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Friends/FriendsClient.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

// Each %@ marks where templates() puts the name. templates() and templatesEnabled() both keep this
// order, so entry n of one answers for entry n of the other.
const QStringList ProfileStatusEditor::templateTexts{
    QStringLiteral("->(%@) <-"),
    QStringLiteral("(¯`•.(%@).•´¯)"),
    QStringLiteral("¤°*~[(%@) ]~*°¤"),
    QStringLiteral("~~>(%@ )<~~"),
    QStringLiteral("°~¤~°(%@)°~¤~°"),
    QStringLiteral(".°•. °•. °•. °•. (%@ ) .•° .•° .•° .•°."),
    QStringLiteral("(¯`•._) ( %@ ) (¯`•._)"),
    QStringLiteral("•^v^–[ ( %@ ) ]–^v^•"),
    QStringLiteral(".°•. °•. °•. °•. %@ .•° .•° .•° .•°."),
    QStringLiteral("°o.O ( %@ ) O.o°"),
    QStringLiteral("•.¯`••._.•(%@)`•.¯`••._.•"),
    QStringLiteral("¯•. ( %@ ).•¯"),
    QStringLiteral("[•.] ( %@ ) [.•]"),
    QStringLiteral("¯¥¯ %@ ¯¥¯"),
    QStringLiteral("ðº° %@ °ºð"),
    QStringLiteral("(¯`•..•¯`•..-> %@ <-..•;¯`•..•;¯)"),
    QStringLiteral("°•..•°¯°•..•°¯°•..-> %@ <-..•°¯°•..•°¯°•..•°"),
    QStringLiteral("¥-×xXx×-¥~ %@ ~¥-×xXx×-¥"),
    QStringLiteral(".o0×X×0o. %@ .o0×X×0o."),
    QStringLiteral("*-._.-* *-._.-* %@ *-._.-* *-._.-*"),
    QStringLiteral("(¯`·._.·[ (%@) ]·._.·´¯)"),
    QStringLiteral("¨°o.O (%@) O.o°¨"),
    QStringLiteral("•·.·´¯`·.·• (%@) •·.·´¯`·.·•"),
    QStringLiteral("`·.¸¸.·´´¯`··._.· (%@) `·.¸¸.·´´¯`··._.·"),
    QStringLiteral("(¯`·._) (%@) (¯`·._)"),
    QStringLiteral(".·´¯`·-> (%@) <-·´¯`·."),
};

ProfileStatusEditor::ProfileStatusEditor(ConversationDirectory& directory, QObject* parent)
    : QObject(parent), directory_(directory)
{
    connect(&editing_, &ProfileStatusEditing::changed, this, &ProfileStatusEditor::changed);
    connect(&directory_, &ConversationDirectory::ownProfileChanged, this, &ProfileStatusEditor::changed);
    connect(&directory_, &ConversationDirectory::ownPseudoChanged, this, &ProfileStatusEditor::changed);
}

ProfileStatusEditor::~ProfileStatusEditor()
{
    lifetime_.cancel();
}

QString ProfileStatusEditor::counterText() const
{
    return QStringLiteral("%1 / %2").arg(editing_.count()).arg(ProfileStatusEditing::longestStatus);
}

QString ProfileStatusEditor::templateName() const
{
    if (const auto name = directory_.names().ownDisplayName()) return *name;
    if (const auto& profile = directory_.context().ownProfile(); profile && profile->pseudo) return *profile->pseudo;
    if (const auto pseudo = directory_.context().ownPseudo()) return *pseudo;
    return QStringLiteral("Pseudo");
}

QStringList ProfileStatusEditor::templates() const
{
    const QString name = templateName();
    QStringList filled;
    // The loop variable is a copy, because replace() works in place and the shared list must keep
    // its placeholders.
    for (QString text : templateTexts)
        filled.append(text.replace(QStringLiteral("%@"), name));
    return filled;
}

QVariantList ProfileStatusEditor::templatesEnabled() const
{
    QVariantList enabled;
    // Counts Unicode scalars, not UTF-16 units, so an emoji outside the basic plane counts once
    // though QString stores two units. "¯¥¯ %@ ¯¥¯" has 8 characters around the name, so it is
    // enabled up to a name of 42.
    for (const QString& text : templates())
        enabled.append(text.toUcs4().size() <= ProfileStatusEditing::longestStatus);
    return enabled;
}

QStringList ProfileStatusEditor::inkTitles() const
{
    QStringList titles;
    for (const auto ink : parlume::allProfileMessageInks)
        titles.append(profileStatusInkTitle(ink));
    return titles;
}

QStringList ProfileStatusEditor::typefaceTitles() const
{
    QStringList titles;
    for (const auto typeface : {ProfileStatusStyle::Typeface::comicSans, ProfileStatusStyle::Typeface::kristenITC,
                                ProfileStatusStyle::Typeface::hobo, ProfileStatusStyle::Typeface::markerFelt})
        titles.append(profileStatusTypefaceTitle(typeface));
    return titles;
}

void ProfileStatusEditor::attach(QQuickTextDocument* document)
{
    if (!document) return;
    // A failure message from an earlier save must not show over a freshly loaded status. A null
    // document returns before this and leaves everything as it was.
    error_.clear();
    editing_.attach(document->textDocument(), directory_.context().ownProfile());
    Q_EMIT changed();
}

QString ProfileStatusEditor::clipboardText() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText() ? data->text() : QString();
}

void ProfileStatusEditor::save()
{
    parlume::detach(saveNow());
}

QCoro::Task<void> ProfileStatusEditor::saveNow()
{
    const auto status = editing_.composedStatus();
    // Checked before any state changes, so a refused call emits nothing and leaves an earlier
    // error in place. While an input method composes, the text is not final.
    if (!status || saving_ || editing_.composing()) co_return;
    const parlume::CancellationToken lifetime = lifetime_.token();
    // Set before the first suspension, so a second call made during the wait is turned away by the
    // check above.
    saving_ = true;
    error_.clear();
    Q_EMIT changed();
    bool saved = true;
    try {
        // Only the status and its runs: the name and the rest of the profile stay as they are.
        auto saving = directory_.profiles().saveProfile({.message = status->first, .messageStyles = status->second});
        co_await saving;
    } catch (...) {
        saved = false;
    }
    // The catch above swallows every exception, a cancellation included, so the token has to be
    // asked here. It is a local of the coroutine and outlives the editor, whereas saving_, error_
    // and the signals do not: nothing of this object may be used between the co_await and this
    // line.
    lifetime.throwIfCancelled();
    saving_ = false;
    if (!saved) error_ = saveFailedText;
    Q_EMIT changed();
    if (saved) Q_EMIT closed();
}

} // namespace zelvo

#include "moc_ProfileStatusEditor.cpp"
