/*
 * Keeps one model of placed stickers per transcript row and carries the composer's sticker and
 * catalogue drops onto messages. follow() walks the rows, hands each message its placements
 * through update(), returns the pictures that must be loaded as attachments and lets go of the
 * models whose rows are gone. The models read the draft, the drop flag and the operations back
 * from the store they belong to, so a change to these is made in the store first and then
 * signalled on the rows. Placing, moving and dropping go out through the store's operations, and
 * each is offered only while its callback is set.
 */
#include "ZelvoChat/Transcript/PlacedStickerStore.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Conversation/TranscriptMessageIndex.h"
#include "ZelvoChat/Stickers/BuiltInSticker.h"
#include "ZelvoChat/Stickers/CatalogStickerDrag.h"
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"
#include "ZelvoChat/Stickers/StickerPlacementEditor.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"

#include <QQmlEngine>

#include <cmath>

namespace zelvo {

// Keeps the order of the placements and leaves out messages without a file or a sticker position.
// A later move replaces the position sent with the file, but only a move stored under the
// placement's own author counts.
std::vector<PlacedSticker> PlacedSticker::of(const std::vector<ConversationMessage>& placements,
                                             const std::map<QUuid, MessageDecorations>& decorations)
{
    std::vector<PlacedSticker> stickers;
    for (const ConversationMessage& message : placements) {
        if (!message.content.file || !message.content.file->stickerPosition) continue;
        parlume::StickerPosition position = *message.content.file->stickerPosition;
        if (const auto found = decorations.find(message.id); found != decorations.end()) {
            const auto moved = found->second.stickerPositions.find(message.author);
            if (moved != found->second.stickerPositions.end()) position = moved->second;
        }
        // Checked after the move is applied: a sticker whose latest position is invalid is left
        // out, even if it was first sent with a valid one.
        if (!position.isValid()) continue;
        stickers.push_back(
            {.message = message.id, .file = *message.content.file, .position = position, .outgoing = message.outgoing});
    }
    return stickers;
}

// Empty for a sticker without a catalogue id or with an id the built-in set does not know.
// follow() takes the empty result as the sign that the picture has to be loaded as an attachment.
QString PlacedSticker::source() const
{
    if (file.catalogStickerID && BuiltInSticker::find(*file.catalogStickerID))
        return StickerImageProvider::source(*file.catalogStickerID);
    return {};
}

DraftAttachment catalogStickerDraft(const QString& id)
{
    DraftAttachment draft;
    draft.name = parlume::MessageFile::catalogStickerName();
    draft.kind = parlume::MessageFile::Kind::image;
    draft.data = parlume::AttachmentBytes(BuiltInSticker::data(id));
    draft.isSticker = true;
    // The id stays beside the bytes because later steps tell a catalogue sticker from an own
    // picture by it: the draft's source and the list of recent stickers both depend on it.
    draft.stickerCatalogID = id;
    return draft;
}

StickerDraftState StickerDraftState::of(const std::optional<DraftAttachment>& draft, bool placeable, bool choosing,
                                        const std::optional<QUuid>& replyTo, const QString& ownPicture)
{
    StickerDraftState state;
    // Without a sticker in the composer the state stays at its defaults, which also ends any
    // choosing.
    if (!draft || !draft->isSticker) return state;
    state.placeable = placeable;
    state.choosing = choosing && placeable;
    state.sticker = draft->stickerID;
    state.source = draft->stickerCatalogID ? StickerImageProvider::source(*draft->stickerCatalogID) : ownPicture;
    state.layout = draft->draftStickerLayout;
    // A position counts only together with the message it refers to. Without one, placedOn stays
    // empty and no row shows the draft.
    if (draft->stickerPosition && replyTo) {
        state.placedOn = replyTo;
        state.position = draft->stickerPosition;
    }
    return state;
}

StickerPlacementEditor* stickerDraftEditor(const DraftAttachment& draft, QString picture,
                                           std::function<std::optional<DraftAttachment>()> current,
                                           std::function<void(DraftAttachment)> store)
{
    // The save step is a coroutine, so an error thrown in it is held by the returned task and
    // reaches whoever awaits that task. It remembers the sticker's id to recognise the draft it
    // was opened for.
    auto save = [current = std::move(current), store = std::move(store),
                 sticker = draft.stickerID](parlume::StickerPosition position) -> QCoro::Task<void> {
        // The draft is fetched again at save time, so other changes made to it while the editor
        // was open are kept and only the positions are replaced.
        std::optional<DraftAttachment> held = current();
        // The composer's sticker changed while the editor was open.
        if (!held || held->stickerID != sticker)
            throw parlume::MessagingError(parlume::MessagingError::Case::invalidFile);
        // An existing placement is updated but none is created: a sticker not yet placed on a
        // message stays unplaced and only its layout changes.
        if (held->stickerPosition) held->stickerPosition = position;
        held->draftStickerLayout = position;
        store(std::move(*held));
        co_return;
    };
    // Opens at the place on the message if the draft has one, otherwise at its layout.
    auto* editor = new StickerPlacementEditor(draft.stickerPosition.value_or(draft.draftStickerLayout), std::nullopt,
                                              std::move(picture), std::move(save));
    // No parent is passed, so the QML engine gets the ownership and deletes the editor once
    // scripts no longer refer to it.
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::JavaScriptOwnership);
    return editor;
}

void recordRecentSticker(parlume::SettingsStore& settings, const QUuid& account, const DraftAttachment& draft)
{
    // Own pictures have no catalogue id and leave the stored list untouched.
    if (!draft.stickerCatalogID) return;
    settings.setValue(BuiltInSticker::recencyKey,
                      BuiltInSticker::recordingRecent(settings.value(BuiltInSticker::recencyKey, parlume::Json()),
                                                      account, *draft.stickerCatalogID));
}

// Turns a point inside a message into thousandths of its width and height. With a width of 300, x
// = 150 gives 500, the middle, and x = 100 gives 333.
std::optional<parlume::StickerPosition> stickerDropPosition(double x, double y, double width, double height)
{
    // Written as a negated comparison so that a NaN extent is refused along with zero and negative
    // ones. This also keeps the division below from dividing by zero.
    if (!(width > 0) || !(height > 0) || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    const auto thousandths = [](double at, double extent) {
        // The clamp comes before the cast, because converting a double outside the integer's range
        // is undefined behaviour. The fraction is cut toward zero, not rounded.
        return std::int64_t(std::trunc(std::clamp(at / extent * 1000, -1e6, 1e6)));
    };
    return parlume::StickerPosition::defaultPosition().moved(thousandths(x, width), thousandths(y, height));
}

PlacedStickers::PlacedStickers(PlacedStickerStore& store, QObject* parent) : KeyedRowsModel(parent), store_(store)
{
    // Either signal also raises overlaidChanged, so the code below only has to emit countChanged
    // or draftChanged.
    connect(this, &PlacedStickers::countChanged, this, &PlacedStickers::overlaidChanged);
    connect(this, &PlacedStickers::draftChanged, this, &PlacedStickers::overlaidChanged);
}

int PlacedStickers::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(stickers_.size());
}

QVariant PlacedStickers::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(stickers_.size())) return {};
    const PlacedSticker& sticker = stickers_[std::size_t(index.row())];
    switch (role) {
    case StickerKeyRole:
        return PlacedSticker::pictureKey(sticker.message);
    case CentreXRole:
        // Positions are held in thousandths and the view gets fractions: 250 becomes 0.25.
        return double(sticker.position.x) / 1000;
    case CentreYRole:
        return double(sticker.position.y) / 1000;
    case SizeRole:
        return int(sticker.position.effectiveSize());
    case RotationRole:
        return int(sticker.position.rotationDegrees());
    case SourceRole:
        return sticker.source();
    case EditableRole:
        // The same two conditions under which edit() returns an editor for a valid index.
        return sticker.outgoing && bool(store_.operations().move);
    default:
        return {};
    }
}

QHash<int, QByteArray> PlacedStickers::roleNames() const
{
    return {{StickerKeyRole, "stickerKey"}, {CentreXRole, "centreX"}, {CentreYRole, "centreY"},
            {SizeRole, "stickerSize"},      {RotationRole, "turn"},   {SourceRole, "source"},
            {EditableRole, "editable"}};
}

// A null target marks a row that takes no sticker. follow() passes it for a message still being
// sent and for a message that is itself a placed sticker.
bool PlacedStickers::acceptsDrop() const
{
    return store_.acceptsDrop() && bool(store_.operations().drop) && !target_.isNull();
}

void PlacedStickers::update(QUuid target, std::vector<PlacedSticker> stickers, std::int64_t revision)
{
    // The old answers are taken before any member changes, so that each signal below goes out only
    // for a real difference and its receivers already read the new state.
    const bool accepted = acceptsDrop();
    const bool retargeted = target_ != target;
    target_ = target;
    revision_ = revision;
    const int before = count();
    // The message id identifies a sticker across updates, and the full comparison tells one that
    // changed from one that stayed the same.
    applyByKey(
        stickers_, std::move(stickers), [](const PlacedSticker& s) { return s.message; },
        [](const PlacedSticker& a, const PlacedSticker& b) { return a == b; });
    if (count() != before) Q_EMIT countChanged();
    if (accepted != acceptsDrop()) Q_EMIT acceptsDropChanged();
    // Whether the draft shows or may be placed here depends on the target, so a new target changes
    // these answers even while the draft itself stays the same.
    if (retargeted) Q_EMIT draftChanged();
}

bool PlacedStickers::choosingTarget() const
{
    return store_.draftState().choosing && bool(store_.operations().place) && !target_.isNull();
}

// True on a row whose message the draft is placed on. The draft getters below read the optional
// position only after this has returned true, and give neutral values otherwise.
bool PlacedStickers::showsDraft() const
{
    const StickerDraftState& draft = store_.draftState();
    return draft.placedOn && *draft.placedOn == target_ && draft.position && !target_.isNull();
}

double PlacedStickers::draftCentreX() const
{
    return showsDraft() ? double(store_.draftState().position->x) / 1000 : 0.5;
}

double PlacedStickers::draftCentreY() const
{
    return showsDraft() ? double(store_.draftState().position->y) / 1000 : 0.5;
}

int PlacedStickers::draftSize() const
{
    return showsDraft() ? int(store_.draftState().position->effectiveSize()) : 0;
}

int PlacedStickers::draftTurn() const
{
    return showsDraft() ? int(store_.draftState().position->rotationDegrees()) : 0;
}

QString PlacedStickers::draftSource() const
{
    return showsDraft() ? store_.draftState().source : QString();
}

bool PlacedStickers::placeDraft(double x, double y, double width, double height)
{
    if (!choosingTarget()) return false;
    const std::optional<parlume::StickerPosition> dropped = stickerDropPosition(x, y, width, height);
    if (!dropped) return false;
    const StickerDraftState& draft = store_.draftState();
    // Only x and y of the dropped point are used, since it was built on the default position. The
    // draft's own layout is what gets moved there.
    const parlume::StickerPosition position = draft.layout.moved(dropped->x, dropped->y);
    try {
        store_.operations().place(draft.sticker, position, target_);
    } catch (const parlume::MessagingError& error) {
        // A refused placement is reported here and gives false. Other kinds of exception are not
        // caught and pass on to the caller.
        if (store_.operations().report) store_.operations().report(error.description());
        return false;
    }
    return true;
}

// Unlike choosingTarget(), this does not need the user to be choosing a message at the moment,
// only a sticker that may be placed.
bool PlacedStickers::offersDraft() const
{
    return store_.draftState().placeable && bool(store_.operations().place) && !target_.isNull();
}

void PlacedStickers::requestDraftEdit()
{
    if (offersDraft()) Q_EMIT draftEditRequested();
}

StickerPlacementEditor* PlacedStickers::editDraft(const QString& targetText)
{
    if (!offersDraft()) return nullptr;
    const StickerDraftState& draft = store_.draftState();
    // The operation, the sticker and the target are copied into the save step, so the editor still
    // saves to this message if the composer or this row changes while it is open.
    auto place = store_.operations().place;
    auto* editor = new StickerPlacementEditor(
        draft.layout, targetText, draft.source,
        [place, sticker = draft.sticker, target = target_](parlume::StickerPosition position) -> QCoro::Task<void> {
            place(sticker, position, target);
            co_return;
        });
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::JavaScriptOwnership);
    return editor;
}

bool PlacedStickers::acceptsDrag(const QString& id, bool startedHere) const
{
    // The id must also name a built-in sticker, because the drop takes its picture data from
    // there.
    return acceptsDrop() && CatalogStickerDrag::acceptedId(startedHere, id) && BuiltInSticker::find(id);
}

namespace {

// Everything is taken by value: the coroutine is detached and may go on after the calling row has
// been deleted.
QCoro::Task<void> dropOnMessage(PlacedStickerStore::Operations operations, QUuid target, DraftAttachment draft,
                                parlume::StickerPosition position, std::int64_t revision,
                                parlume::CancellationToken token)
{
    std::optional<QString> failure;
    try {
        QCoro::Task<void> drop = operations.drop(target, std::move(draft), position, revision);
        co_await parlume::guarded(token, std::move(drop));
    } catch (const parlume::CancelledError&) {
        // A cancelled drop is no failure and ends without a report.
        co_return;
    } catch (const parlume::MessagingError& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // The token is asked once more, so a failure that arrives after the cancellation is not
    // reported either.
    if (failure && operations.report && !token.isCancelled()) operations.report(*failure);
}

} // namespace

bool PlacedStickers::dropCatalogSticker(const QString& id, bool startedHere, double x, double y, double width,
                                        double height)
{
    if (!acceptsDrag(id, startedHere)) return false;
    const std::optional<parlume::StickerPosition> position = stickerDropPosition(x, y, width, height);
    if (!position) return false;
    // True means that the drop was started, not that it succeeded: a later failure comes only
    // through the report operation. The revision sent along is the one this row holds at the
    // moment of the drop.
    parlume::detach(
        dropOnMessage(store_.operations(), target_, catalogStickerDraft(id), *position, revision_, store_.token()));
    return true;
}

StickerPlacementEditor* PlacedStickers::edit(int index, const QString& targetText, const QString& picture)
{
    if (index < 0 || index >= count() || !store_.operations().move) return nullptr;
    const PlacedSticker& sticker = stickers_[std::size_t(index)];
    if (!sticker.outgoing) return nullptr;
    auto move = store_.operations().move;
    // A built-in sticker's picture is known by its id, even before the bubble has drawn it.
    const QString shown = picture.isEmpty() ? sticker.source() : picture;
    // The save step holds the message id and not the index, so rows that come or go while the
    // editor is open cannot redirect the move to another sticker.
    auto* editor = new StickerPlacementEditor(
        sticker.position, targetText, shown,
        [move, id = sticker.message](parlume::StickerPosition position) { return move(id, position); });
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::JavaScriptOwnership);
    return editor;
}

PlacedStickerStore::~PlacedStickerStore()
{
    // The body runs before the members are destroyed, so drops under way are cancelled while the
    // store's state still exists.
    lifetime_.cancel();
}

void PlacedStickerStore::setDropState(bool accepts, std::int64_t revision)
{
    if (accepts == acceptsDrop_ && revision == revision_) return;
    // The rows compute acceptsDrop() from the store's flag, so all the old answers must be
    // collected before the flag changes. A row without a target answers false both times and stays
    // silent, and a new revision alone raises no signal.
    std::vector<std::pair<PlacedStickers*, bool>> before;
    for (PlacedStickers* row : std::as_const(rows_))
        before.emplace_back(row, row->acceptsDrop());
    acceptsDrop_ = accepts;
    revision_ = revision;
    for (auto [row, accepted] : before) {
        row->revision_ = revision;
        if (accepted != row->acceptsDrop()) Q_EMIT row->acceptsDropChanged();
    }
}

void PlacedStickerStore::setDraftState(StickerDraftState state)
{
    if (state == draft_) return;
    draft_ = std::move(state);
    // All rows are told, since the draft may have left one message and come to another.
    for (PlacedStickers* row : std::as_const(rows_))
        Q_EMIT row->draftChanged();
}

// The same key gives the same object until keepOnly() removes it. A row asked for before its first
// update() starts without stickers.
PlacedStickers* PlacedStickerStore::stickers(const QString& key)
{
    if (auto found = rows_.constFind(key); found != rows_.cend()) return *found;
    // The parent keeps the ownership with the store. An object without one could be taken over by
    // the QML engine when a script receives it.
    auto* row = new PlacedStickers(*this, &held_);
    // setDropState() reaches only the rows that exist when it is called, so a new one takes over
    // the current revision here.
    row->revision_ = revision_;
    rows_.insert(key, row);
    return row;
}

void PlacedStickerStore::update(const QString& key, QUuid target, std::vector<PlacedSticker> placed)
{
    stickers(key)->update(target, std::move(placed), revision_);
}

void PlacedStickerStore::keepOnly(const std::set<QString>& keys)
{
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (keys.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleted from the event loop and not at once, since the view may still be using the model
        // during the current call.
        it.value()->deleteLater();
        it = rows_.erase(it);
    }
}

// Each returned picture carries the same key the model exposes as stickerKey, which lets a loaded
// picture be matched to its sticker. Rows that are not messages get no model.
std::vector<std::pair<QString, AttachmentBubbleInput>>
PlacedStickerStore::follow(const std::vector<MessageRow>& rows, const TranscriptMessageIndex& index,
                           const std::map<QUuid, MessageDecorations>& decorations)
{
    std::set<QString> keys;
    std::vector<std::pair<QString, AttachmentBubbleInput>> pictures;
    for (const MessageRow& row : rows) {
        if (row.kind != MessageRow::Kind::message || !row.message) continue;
        const QString key = TranscriptRowsModel::key(row.id);
        keys.insert(key);
        const ConversationMessage& message = *row.message;
        const auto placed = index.placements.constFind(message.id);
        // A sticker placed on a message takes no sticker itself; a preview of a send none yet.
        const bool placedSticker = message.content.file && message.content.file->stickerPosition;
        // A message without placements is updated too, with an empty list, so that stickers
        // removed since the last call disappear from its model.
        update(key, row.sending || placedSticker ? QUuid() : message.id,
               placed == index.placements.cend() ? std::vector<PlacedSticker>{}
                                                 : PlacedSticker::of(*placed, decorations));
        // A placed sticker of the peer's own picture (no catalogue sticker) is downloaded and
        // decoded like any attachment the transcript shows, under the same guards.
        for (const PlacedSticker& sticker : stickers(key)->stickers())
            if (sticker.source().isEmpty())
                pictures.emplace_back(PlacedSticker::pictureKey(sticker.message),
                                      AttachmentBubbleInput{.id = sticker.message,
                                                            .file = sticker.file,
                                                            .stickerLayout = sticker.position});
    }
    // Runs after the loop, when the set holds the keys of all message rows; any earlier, models
    // still in use would be removed.
    keepOnly(keys);
    return pictures;
}

} // namespace zelvo

#include "moc_PlacedStickerStore.cpp"
