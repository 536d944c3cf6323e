// The transcript index, its cache and the page cut: pure computations over a conversation's
// messages, checked as tables of cases.

#include <gtest/gtest.h>

#include "ZelvoChat/Conversation/ConversationTranscript.h"
#include "ZelvoChat/Conversation/TranscriptMessageCache.h"
#include "ZelvoChat/Conversation/TranscriptMessageIndex.h"
#include "ZelvoChat/Conversation/TranscriptPage.h"
#include "ZelvoChat/Conversation/TranscriptTimeline.h"

#include <limits>

#include <map>
#include <string>

using namespace zelvo;

namespace {

// Builds small conversations from Spec rows and checks how they are sorted into bubbles, attached
// stickers and albums, how the cache keeps or renews that index, how a page is cut, and where
// callback requests fall in the timeline. The tables use short names and numbers; idOf and itemID
// turn them into ids, and names, ids and numbers turn results back into something comparable.
// Expiries are counted from this fixed instant, which also serves as the current time, so no
// result depends on the real clock.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// Messages are named by a letter in the tables; their ids follow from the name.
QUuid idOf(const std::string& name)
{
    // A version 5 UUID is computed from the namespace and the name, so the same name gives the
    // same id in each call and each run. That lets a reply, an album or an expectation name a
    // message built elsewhere.
    return QUuid::createUuidV5(QUuid(), QString::fromStdString(name));
}

// Designated initialisers must follow the order of declaration, so moving a field here can break
// the tables that use it.
struct Spec {
    std::string name;
    std::int64_t sequence = 0;
    bool outgoing = false;
    std::optional<int> expiresIn; // seconds from now
    std::optional<std::string> replyTo;
    bool positionedSticker = false;
    // Not empty by default, so a sticker meant to be attached has to set text to an empty string;
    // one that leaves this out counts as carrying text and stays a bubble.
    QString text = QStringLiteral("texte");
    std::optional<parlume::PhotoAlbum> album;
    QUuid author = idOf("peer");
};

ConversationMessage make(const Spec& spec)
{
    ConversationMessage m;
    m.id = idOf(spec.name);
    m.sequence = spec.sequence;
    m.outgoing = spec.outgoing;
    m.author = spec.outgoing ? idOf("me") : spec.author;
    if (spec.expiresIn) m.expiresAt = now.addSecs(*spec.expiresIn);
    if (spec.replyTo) m.replyTo = idOf(*spec.replyTo);
    parlume::MessageContent content;
    content.text = spec.text;
    if (spec.positionedSticker || spec.album) {
        parlume::MessageFile file;
        file.kind = parlume::MessageFile::Kind::image;
        if (spec.positionedSticker) file.stickerPosition = parlume::StickerPosition{};
        file.album = spec.album;
        content.file = file;
    }
    m.content = content;
    return m;
}

std::vector<ConversationMessage> messages(const std::vector<Spec>& specs)
{
    std::vector<ConversationMessage> list;
    for (const auto& spec : specs)
        list.push_back(make(spec));
    return list;
}

// The names of messages, in order, read back from their ids.
std::vector<std::string> names(const std::vector<ConversationMessage>& list, const std::vector<std::string>& universe)
{
    // A message whose id is not in the universe comes back as an empty string, because operator[]
    // adds a missing key. It then shows up as a mismatch instead of vanishing, so the universe has
    // to name what the case uses.
    std::map<QUuid, std::string> byID;
    for (const auto& name : universe)
        byID[idOf(name)] = name;
    std::vector<std::string> result;
    for (const auto& m : list)
        result.push_back(byID[m.id]);
    return result;
}

std::vector<ConversationMessage> bubbles(const TranscriptMessageIndex& index)
{
    // The row given to bubble counts bubbles, not messages. In the album grouping test below, row
    // 1 is x, which stands at position 2 in messages because p1 has folded away.
    std::vector<ConversationMessage> list;
    for (std::size_t row = 0; row < index.bubbleCount(); ++row)
        list.push_back(index.bubble(row));
    return list;
}

parlume::PhotoAlbum album(const std::string& name, std::int64_t index, std::int64_t count)
{
    return {idOf(name), index, count};
}

} // namespace

// In these cases a sticker is attached only if its target is live and is not itself an attached
// sticker, and if it carries no text. Failing one of these it stays as a bubble, so it is still
// shown.
TEST(TranscriptMessageIndexTest, sortsEachMessageIntoExactlyOnePlace)
{
    const std::vector<std::string> all = {"a", "b", "c", "d", "e", "f", "g", "h", "p1", "p2", "p3", "x"};
    struct Case {
        const char* what;
        std::vector<Spec> input;
        std::vector<std::string> live;
        std::vector<std::string> bubbles;
        std::vector<std::string> attached;
    };
    const std::vector<Case> cases = {
        {"empty", {}, {}, {}, {}},
        {"an expiry equal to now drops the message, one a second later keeps it",
         {{.name = "a", .expiresIn = 0}, {.name = "b", .expiresIn = 1}},
         {"b"},
         {"b"},
         {}},
        {"a sticker on a live message is attached",
         {{.name = "a"}, {.name = "b", .replyTo = "a", .positionedSticker = true, .text = ""}},
         {"a", "b"},
         {"a"},
         {"b"}},
        {"a sticker on a missing target is a bubble",
         {{.name = "b", .replyTo = "x", .positionedSticker = true, .text = ""}},
         {"b"},
         {"b"},
         {}},
        {"a sticker on an expired target is a bubble",
         {{.name = "a", .expiresIn = -5}, {.name = "b", .replyTo = "a", .positionedSticker = true, .text = ""}},
         {"b"},
         {"b"},
         {}},
        {"a sticker on a sticker is a bubble; the first one stays attached",
         {{.name = "a"},
          {.name = "b", .replyTo = "a", .positionedSticker = true, .text = ""},
          {.name = "c", .replyTo = "b", .positionedSticker = true, .text = ""}},
         {"a", "b", "c"},
         {"a", "c"},
         {"b"}},
        {"a sticker carrying text is a bubble",
         {{.name = "a"}, {.name = "b", .replyTo = "a", .positionedSticker = true}},
         {"a", "b"},
         {"a", "b"},
         {}},
        {"an album folds into its first photo's row",
         {{.name = "p1", .album = album("al", 0, 3)},
          {.name = "a"},
          {.name = "p2", .album = album("al", 1, 3)},
          {.name = "p3", .album = album("al", 2, 3)}},
         {"p1", "a", "p2", "p3"},
         {"p1", "a"},
         {}},
        {"an album count outside 2 to 12 stays as rows",
         {{.name = "p1", .album = album("al", 0, 13)}, {.name = "p2", .album = album("al", 1, 13)}},
         {"p1", "p2"},
         {"p1", "p2"},
         {}},
        {"duplicate ids both stay",
         {{.name = "a", .sequence = 1}, {.name = "a", .sequence = 2}},
         {"a", "a"},
         {"a", "a"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto index = TranscriptMessageIndex::make(messages(c.input), now);
        EXPECT_EQ(names(index.messages, all), c.live);
        EXPECT_EQ(names(bubbles(index), all), c.bubbles);
        std::vector<std::string> attached;
        for (const auto& name : all)
            if (index.attached.contains(idOf(name))) attached.push_back(name);
        EXPECT_EQ(attached, c.attached);
        // Every live message is a bubble, attached or inside a mosaic, exactly once.
        for (const auto& m : index.messages) {
            const bool bubble = std::any_of(index.bubbleRows.begin(), index.bubbleRows.end(),
                                            [&](auto row) { return index.messages[row].id == m.id; });
            // For p2 of the folded album the sum is 0 + 0 + 1, and for its first photo p1 it is 1
            // + 0 + 0: contained must leave out the photo whose row shows the mosaic.
            EXPECT_EQ(int(bubble) + int(index.attached.contains(m.id)) + int(index.albums.contained.contains(m.id)), 1);
        }
    }
}

TEST(TranscriptMessageIndexTest, keepsLookupsExpiryAndPlacements)
{
    const auto index = TranscriptMessageIndex::make(
        messages({{.name = "a", .sequence = 1, .expiresIn = 60},
                  {.name = "b", .sequence = 2, .outgoing = true, .expiresIn = 30},
                  {.name = "c", .sequence = 3},
                  {.name = "s1", .sequence = 4, .replyTo = "a", .positionedSticker = true, .text = ""},
                  {.name = "s2", .sequence = 5, .replyTo = "a", .positionedSticker = true, .text = ""},
                  {.name = "c", .sequence = 6, .expiresIn = 90}}),
        now);
    // The expiries are 60, 30 and 90 seconds away and the nearest wins, though it belongs to an
    // outgoing message.
    EXPECT_EQ(index.nextExpiry, now.addSecs(30));
    // Sequence 2 is absent because b is outgoing; the attached stickers 4 and 5 count although
    // they have no bubble.
    EXPECT_EQ(index.incomingSequences, (QSet<std::int64_t>{1, 3, 4, 5, 6}));
    EXPECT_TRUE(index.authors.contains(idOf("me")));
    EXPECT_TRUE(index.authors.contains(idOf("peer")));
    ASSERT_NE(index.find(idOf("c")), nullptr);
    // Of two messages with the same id the later one is found: 6, not 3.
    EXPECT_EQ(index.find(idOf("c"))->sequence, 6);
    ASSERT_EQ(index.placements.value(idOf("a")).size(), 2u);
    EXPECT_EQ(index.placements.value(idOf("a"))[0].id, idOf("s1"));
    EXPECT_EQ(index.placements.value(idOf("a"))[1].id, idOf("s2"));

    EXPECT_FALSE(TranscriptMessageIndex::make(messages({{.name = "a"}}), now).nextExpiry);
}

// Photos belong together when author, album id and count agree. The group's row is the photo that
// came first in the messages, here p3, while the photos inside are ordered by index: p1, p2, p3.
TEST(TranscriptMessageIndexTest, groupsAlbumsByAuthorCountAndIndex)
{
    const QUuid other = idOf("other");
    // Out of album order, a stray count, a repeated index and a second author's album of the
    // same id.
    const auto index =
        TranscriptMessageIndex::make(messages({{.name = "p3", .album = album("al", 2, 3)},
                                               {.name = "p1", .album = album("al", 0, 3)},
                                               {.name = "x", .album = album("al", 1, 4)},
                                               {.name = "p2", .album = album("al", 1, 3)},
                                               {.name = "d", .album = album("al", 1, 3)},
                                               {.name = "e", .album = album("al", 0, 2), .author = other},
                                               {.name = "f", .album = album("al", 1, 2), .author = other}}),
                                     now);
    const std::vector<std::string> all = {"p1", "p2", "p3", "x", "d", "e", "f"};
    EXPECT_EQ(names(index.albums.photos.value(idOf("p3")), all), (std::vector<std::string>{"p1", "p2", "p3"}));
    EXPECT_EQ(names(index.albums.photos.value(idOf("e")), all), (std::vector<std::string>{"e", "f"}));
    // p1 and p2 fold into p3, and f into e. x stays alone because its count is 4, and d because p2
    // already holds index 1 of that album; neither is dropped.
    EXPECT_EQ(names(bubbles(index), all), (std::vector<std::string>{"p3", "x", "d", "e"}));
    EXPECT_EQ(index.rowID(idOf("p2")), idOf("p3"));
    EXPECT_EQ(index.rowID(idOf("x")), idOf("x"));
}

TEST(TranscriptMessageIndexTest, cacheRebuildsOnNewRevisionOrPassedExpiryOnly)
{
    TranscriptMessageCache cache;
    auto list = messages({{.name = "a", .expiresIn = 10}, {.name = "b"}});
    EXPECT_TRUE(cache.refresh(1, list, now));
    // Nine seconds on, a still has one second left and the revision is the same, so nothing is
    // rebuilt. At ten the expiry is reached and the same revision must rebuild, which leaves only
    // b.
    EXPECT_FALSE(cache.refresh(1, list, now.addSecs(9)));
    // The timeline is kept until the index is rebuilt.
    int builds = 0;
    const auto build = [&](const TranscriptMessageIndex&, const std::vector<CallbackRequest>&) {
        ++builds;
        return std::vector<TranscriptItem>{};
    };
    // The two calls pass the same number and the same empty requests, so the second reuses what
    // the first kept and build runs once.
    cache.timeline(1, {}, build);
    cache.timeline(1, {}, build);
    EXPECT_EQ(builds, 1);
    cache.timeline(1, {{QUuid::createUuid(), 1, 5}}, build);
    EXPECT_EQ(builds, 2);
    EXPECT_TRUE(cache.refresh(1, list, now.addSecs(10)));
    EXPECT_EQ(cache.index().messages.size(), 1u);
    cache.timeline(1, {{QUuid::createUuid(), 1, 5}}, build);
    EXPECT_EQ(builds, 3);
    EXPECT_TRUE(cache.refresh(2, list, now.addSecs(10)));
}

namespace {

std::vector<QUuid> ids(const std::vector<ConversationMessage>& list)
{
    std::vector<QUuid> out;
    for (const auto& m : list)
        out.push_back(m.id);
    return out;
}

// The index as its readers see it: every lookup, placement and fold, by id.
void expectSameIndex(const TranscriptMessageIndex& index, const TranscriptMessageIndex& made)
{
    EXPECT_EQ(ids(index.messages), ids(made.messages));
    EXPECT_EQ(ids(bubbles(index)), ids(bubbles(made)));
    EXPECT_EQ(index.positions, made.positions);
    EXPECT_EQ(index.albums, made.albums);
    EXPECT_EQ(index.incomingSequences, made.incomingSequences);
    EXPECT_EQ(index.authors, made.authors);
    EXPECT_EQ(index.nextExpiry, made.nextExpiry);
    EXPECT_EQ(index.attached, made.attached);
    EXPECT_EQ(index.awaitedTargets, made.awaitedTargets);
    // The loop walks only the keys of made, so the counts must agree too, or an extra key in index
    // would pass. A key absent from index gives an empty list there, which differs from a filled
    // one in made.
    EXPECT_EQ(index.placements.keys().size(), made.placements.keys().size());
    for (auto it = made.placements.cbegin(); it != made.placements.cend(); ++it)
        EXPECT_EQ(ids(index.placements.value(it.key())), ids(it.value()));
}

} // namespace

// Messages that only arrive at the end extend the index kept for the conversation instead of
// making it again; whatever arrives, the index read afterwards is the one made afresh would be.
TEST(TranscriptMessageIndexTest, cacheExtendsTheIndexOnlyToWhatMakingItAgainGives)
{
    // b is a sticker whose target z is not here, so it starts as a bubble; the case that adds z
    // must turn it into an attached one. The next expiry starts at c's 600 seconds and must move
    // to 60 when the first case adds d.
    const std::vector<Spec> base = {{.name = "a", .sequence = 1},
                                    {.name = "b", .sequence = 2, .replyTo = "z", .positionedSticker = true, .text = ""},
                                    {.name = "c", .sequence = 3, .outgoing = true, .expiresIn = 600}};
    const struct {
        const char* what;
        std::vector<Spec> added;
        bool vouched = true;
    } cases[] = {
        {"a text from the peer", {{.name = "d", .sequence = 4, .expiresIn = 60}}},
        {"a sticker placed on an earlier message",
         {{.name = "s", .sequence = 4, .replyTo = "a", .positionedSticker = true, .text = ""}}},
        {"a sticker on a message not there",
         {{.name = "t", .sequence = 4, .replyTo = "y", .positionedSticker = true, .text = ""}}},
        {"the message an earlier sticker waited for", {{.name = "z", .sequence = 4}}},
        {"album photos",
         {{.name = "p1", .sequence = 4, .album = album("al", 0, 2)},
          {.name = "p2", .sequence = 5, .album = album("al", 1, 2)}}},
        {"an id already held", {{.name = "a", .sequence = 4, .text = QStringLiteral("encore")}}},
        {"an expired message", {{.name = "e", .sequence = 4, .expiresIn = -1}}},
        {"nothing", {}},
        {"messages the owner does not vouch for", {{.name = "d", .sequence = 4}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConversationTranscript transcript;
        TranscriptMessageCache cache;
        const auto before = messages(base);
        transcript.update(before);
        cache.refresh(1, before, now, &transcript);
        std::vector<Spec> grown = base;
        // The base goes in first and whole, so the first three messages of after are those of
        // before. That makes before.size() a true count of the messages left unchanged; passing 0
        // vouches for none of them.
        grown.insert(grown.end(), c.added.begin(), c.added.end());
        const auto after = messages(grown);
        transcript.update(after, c.vouched ? before.size() : 0);
        // True is expected even when nothing was added, since the revision went from 1 to 2. It
        // does not tell whether the index was extended or made again; the comparison after it has
        // to hold either way.
        EXPECT_TRUE(cache.refresh(2, after, now, &transcript));
        expectSameIndex(cache.index(), TranscriptMessageIndex::make(after, now));
    }
}

namespace {

TranscriptItem::ID itemID(int n)
{
    // Has to match the id of item(n): a target is given as an id, and with a different kind or
    // sequence it would match no item.
    return {.kind = TranscriptItem::Kind::hippie, .sequence = n};
}

TranscriptItem item(int n)
{
    return {parlume::HippieVisit{n, QString(), n, std::nullopt}};
}

std::vector<int> numbers(const TranscriptPage& page)
{
    std::vector<int> result;
    for (const auto& i : page.items)
        result.push_back(int(i.hippie()->sequence));
    return result;
}

std::vector<TranscriptItem> items(const std::vector<int>& numbers)
{
    std::vector<TranscriptItem> result;
    for (int n : numbers)
        result.push_back(item(n));
    return result;
}

std::optional<TranscriptItem::ID> idOf(std::optional<int> number)
{
    // No number stays no id, so an empty column in the tables means no target, or nothing shown
    // yet.
    return number ? std::optional(itemID(*number)) : std::nullopt;
}

} // namespace

// The page starts at the window's start or at the target, whichever is earlier. With 10 items and
// a window of 3 it would start at 7; target 1 moves it back to 1, and hasEarlier is true because
// item 0 is left out. Target 8 changes nothing.
TEST(TranscriptPageTest, cutsTheLastWindowReachingBackToTheTarget)
{
    struct Case {
        const char* what;
        int count;
        std::vector<int> pending; // numbered from 100
        std::optional<int> target;
        std::size_t window;
        std::vector<int> items;
        bool hasEarlier;
    };
    // Pending items come after the transcript and count in the window: 10 items and 2 pending make
    // 12, of which the last 3 are 9, 100 and 101. With 3 pending and a window of 2, even pending
    // item 100 is cut.
    const std::vector<Case> cases = {
        {"window larger than the transcript", 3, {}, {}, 10, {0, 1, 2}, false},
        {"window of 2 over 5", 5, {}, {}, 2, {3, 4}, true},
        {"target at 1 of 10, window 3", 10, {}, 1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, true},
        {"target inside the last 3", 10, {}, 8, 3, {7, 8, 9}, true},
        {"target at 0 reaches the start", 10, {}, 0, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
        {"target matching nothing", 10, {}, 42, 3, {7, 8, 9}, true},
        {"pending items are inside the window", 10, {100, 101}, {}, 3, {9, 100, 101}, true},
        {"more pending than the window", 10, {100, 101, 102}, {}, 2, {101, 102}, true},
        {"pending with room to spare", 2, {100}, {}, 24, {0, 1, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TranscriptPage::Source source{std::size_t(c.count), itemID, item};
        const auto page = TranscriptPage::make(source, items(c.pending), idOf(c.target), c.window);
        EXPECT_EQ(numbers(page), c.items);
        EXPECT_EQ(page.hasEarlier, c.hasEarlier);
    }
}

// The result is the window that still reaches the first item shown, counted from the end. First
// shown 6 of 10 needs 10 - 6 = 4; first shown 3 needs 7, the most that 3 + 4 allows; first shown 2
// would need 8, so the window goes back to 3. A pending item counts too: 9 + 1 - 6 is also 4.
TEST(TranscriptPageTest, keepsTheFirstItemShownWithinAGrowthOfTheWindow)
{
    struct Case {
        const char* what;
        int count;
        std::vector<int> pending; // numbered from 100
        std::optional<int> shownFirst;
        std::size_t window;
        std::size_t expected;
    };
    // A window of 3 that may grow by 4.
    // clang-format off
    const std::vector<Case> cases = {
        {"nothing shown yet", 10, {}, {}, 3, 3},
        {"nothing came after the page", 10, {}, 7, 3, 3},
        {"one item came", 10, {}, 6, 3, 4},
        {"a text being sent came", 9, {100}, 6, 3, 4},
        {"the page at its longest", 10, {}, 3, 3, 7},
        {"one more than the growth falls back", 10, {}, 2, 3, 3},
        {"the first item is gone", 10, {}, 42, 3, 3},
        {"a page shorter than the window", 2, {}, 0, 3, 3},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TranscriptPage::Source source{std::size_t(c.count), itemID, item};
        EXPECT_EQ(TranscriptPage::windowAfter(source, items(c.pending), idOf(c.shownFirst), c.window, 4), c.expected);
    }
}

TEST(TranscriptTimelineTest, dropsFoldedMessagesAndInsertsRequestsByTime)
{
    const auto messageAt = [](const std::string& name, std::optional<std::int64_t> sentAt) {
        ConversationMessage m = make({.name = name});
        m.sentAt = sentAt;
        return TranscriptItem{m};
    };
    const auto request = [](std::int64_t sentAt) {
        return CallbackRequest{idOf("r" + std::to_string(sentAt)), 1, sentAt};
    };
    // "m:a@10" for message a sent at 10, "r@15" for a request.
    const auto labels = [](const std::vector<TranscriptItem>& items) {
        std::vector<std::string> result;
        for (const auto& item : items) {
            // A label keeps a request's time but not a message's, so the requests are placed by
            // their position among the m entries; only the message named none is told apart.
            if (const auto* r = item.callback()) result.push_back("r@" + std::to_string(r->sentAt));
            if (const auto* m = item.message()) result.push_back(m->id == idOf("none") ? "m:none" : "m");
        }
        return result;
    };
    // A message without a send time ranks as if it had this largest one. A request at 30 therefore
    // goes before it, while a request at this value ties with it, and equal times go after.
    const std::int64_t last = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* what;
        std::vector<TranscriptItem> items;
        std::vector<CallbackRequest> requests;
        std::vector<std::string> result;
    };
    // A request goes in front of the first item that is strictly later: 15 falls between 10 and
    // 20, and 10 also lands after the item at 10.
    const std::vector<Case> cases = {
        {"before the first later item", {messageAt("a", 10), messageAt("b", 20)}, {request(15)}, {"m", "r@15", "m"}},
        {"equal times go after", {messageAt("a", 10), messageAt("b", 20)}, {request(10)}, {"m", "r@10", "m"}},
        {"after everything", {messageAt("a", 10)}, {request(30), request(40)}, {"m", "r@30", "r@40"}},
        {"a message without a send time stops the scan",
         {messageAt("a", 10), messageAt("none", std::nullopt)},
         {request(30)},
         {"m", "r@30", "m:none"}},
        {"unless the request is the latest there is",
         {messageAt("a", 10), messageAt("none", std::nullopt)},
         {request(last)},
         {"m", "m:none", "r@" + std::to_string(last)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty index attaches and folds nothing, so only the placing of requests is at work
        // here.
        EXPECT_EQ(labels(TranscriptTimeline::make(c.items, TranscriptMessageIndex{}, c.requests)), c.result);
    }
    // A sticker placed on a message leaves the timeline: its target shows it.
    const auto index = TranscriptMessageIndex::make(
        messages({{.name = "a"}, {.name = "s", .replyTo = "a", .positionedSticker = true, .text = ""}}), now);
    std::vector<TranscriptItem> items;
    for (const auto& m : index.messages)
        items.push_back({m});
    // index.messages still holds the sticker, so two items go in and one comes out.
    EXPECT_EQ(TranscriptTimeline::make(items, index, {}).size(), 1u);
}
