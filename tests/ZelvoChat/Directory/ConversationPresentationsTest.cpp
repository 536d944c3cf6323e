#include <gtest/gtest.h>

#include "ZelvoChat/Directory/ConversationPresentations.h"

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/DirectoryStart.h"

#include <cmath>
#include <functional>

using namespace parlume;
using namespace parlume::testing;
using zelvo::ChatBubbleColors;
using zelvo::ChatPresentation;
using zelvo::ConversationPresentations;
using Component = ConversationPresentations::BubbleComponent;

namespace {

struct PresentationCase {
    const char* name;
    std::function<void(ConversationPresentations&, const QUuid&)> change;
    std::function<void(ChatPresentation&)> expect; // applied to a default record
};

// The records over a context alone, with the account published as the directory does once loaded.
TEST(ConversationPresentationsTest, PresentationChangesTouchOnlyTheirFields)
{
    PartContext parts;
    const TestDevice a = alice();
    parts.setAccount(a.identity, accountOf(a, QStringLiteral("http://127.0.0.1:1")));
    ConversationPresentations presentations(parts.context);
    const auto storedPresentations = [&] { return parts.store.value(QStringLiteral("chat-presentations"), Json()); };
    const double nan = std::nan("");
    const std::vector<PresentationCase> cases = {
        {"mark unread", [](auto& d, auto& id) { d.markUnread(id); }, [](auto& r) { r.manuallyUnread = true; }},
        {"pin twice", [](auto& d, auto& id) { d.togglePinned(id), d.togglePinned(id); }, [](auto&) {}},
        {"archive unpins",
         [](auto& d, auto& id) {
             d.togglePinned(id);
             d.setArchived(true, std::nullopt, id);
         },
         [](auto& r) { r.archived = true; }},
        {"archive pinned on request", [](auto& d, auto& id) { d.setArchived(true, true, id); },
         [](auto& r) { r.archived = true, r.pinned = true; }},
        {"un-archive keeps the pin",
         [](auto& d, auto& id) {
             d.setArchived(true, true, id);
             d.setArchived(false, std::nullopt, id);
         },
         [](auto& r) { r.pinned = true; }},
        {"empty custom title", [](auto& d, auto& id) { d.setCustomTitle(QString(), id); },
         [](auto& r) { r.customTitle = QString(); }},
        {"removal never moves back",
         [](auto& d, auto& id) {
             d.togglePinned(id);
             d.markUnread(id);
             d.markRemoved(id, 55, 1000);
             d.markRemoved(id, 40, 2000);
         },
         [](auto& r) { r.hidden = true, r.removedThrough = 55, r.removedAt = 2000; }},
        {"reveal", [](auto& d, auto& id) { d.markRemoved(id, 3, 10), d.revealConversation(id); },
         [](auto& r) { r.removedThrough = 3, r.removedAt = 10; }},
        {"transparency below range", [](auto& d, auto& id) { d.setWallpaperTransparency(-0.5, id); },
         [](auto& r) { r.wallpaperTransparency = 0.0; }},
        {"transparency above range", [](auto& d, auto& id) { d.setWallpaperTransparency(2.0, id); },
         [](auto& r) { r.wallpaperTransparency = 1.0; }},
        {"transparency not a number", [nan](auto& d, auto& id) { d.setWallpaperTransparency(nan, id); },
         [](auto& r) { r.wallpaperTransparency = 0.0; }},
        {"last colour cleared",
         [](auto& d, auto& id) {
             d.setBubbleColor(0x112233, Component::outgoing, id);
             d.setBubbleColor(std::nullopt, Component::outgoing, id);
         },
         [](auto&) {}},
        {"one colour among three",
         [](auto& d, auto& id) {
             d.setBubbleColors(ChatBubbleColors{1, 2, 3}, id);
             d.setBubbleColor(std::nullopt, Component::incoming, id);
         },
         [](auto& r) {
             r.bubbleColors = ChatBubbleColors{1, std::nullopt, 3};
         }},
        {"wallpaper with reset",
         [](auto& d, auto& id) {
             d.setBubbleColors(ChatBubbleColors{1, 2, 3}, id);
             d.setWallpaper(QStringLiteral("aube"), id, true);
         },
         [](auto& r) { r.wallpaper = QStringLiteral("aube"); }},
        {"wallpaper keeps colours",
         [](auto& d, auto& id) {
             d.setBubbleColors(ChatBubbleColors{1, 2, 3}, id);
             d.setWallpaper(QStringLiteral("aube"), id, false);
         },
         [](auto& r) {
             r.wallpaper = QStringLiteral("aube"), r.bubbleColors = ChatBubbleColors{1, 2, 3};
         }},
        {"retired wallpaper reads as none",
         [](auto& d, auto& id) { d.setWallpaper(ChatPresentation::retiredWallpaper, id); }, [](auto&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = QUuid::createUuid();
        c.change(presentations, id);
        ChatPresentation expected;
        c.expect(expected);
        EXPECT_EQ(presentations.presentation(id), expected);
        // What is stored is what the map holds.
        const auto stored = zelvo::ChatPresentations::decode(storedPresentations());
        EXPECT_EQ(stored.records, presentations.chatPresentations());
    }
    // The retired wallpaper is still stored as it was.
    EXPECT_NE(storedPresentations().dump().find("photo-20261115-09-51-01"), std::string::npos);
}

} // namespace
