// The composer bar's decisions without a window: the placeholder, opacity and lifetime row of the
// next message's lifetime, the send button and its menu, the reply strip, the mentions it stops
// offering, and the scheduling sheet's range and minute rule.

#include <gtest/gtest.h>

#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Composer/ComposerAttachmentModel.h"
#include "ZelvoChat/Composer/ComposerFieldLook.h"
#include "ZelvoChat/Composer/ComposerLifetimeRowModel.h"
#include "ZelvoChat/Composer/ComposerReplyStripModel.h"
#include "ZelvoChat/Composer/ComposerSendOptionsModel.h"
#include "ZelvoChat/Composer/ScheduleSendSheetModel.h"
#include "ZelvoChat/Composer/ScheduledSendsModel.h"
#include "support/QtPrinters.h"

using parlume::MessageLifetime;
using Inputs = zelvo::ChatComposerBarModel::Inputs;

namespace {

const QDateTime now = QDateTime(QDate(2026, 12, 19), QTime(14, 5, 30), Qt::UTC);

struct Bar {
    parlume::ManualClock clock;
    QDateTime date = now;
    zelvo::ChatComposerBarModel model{new zelvo::ScheduledSendsModel(clock, [this] { return date; }),
                                      [this] { return date; }};
    std::optional<MessageLifetime> lifetime;
    std::vector<QDateTime> scheduled;
    int silent = 0;

    // A bar with every operation given, or only `send`.
    explicit Bar(bool allOperations = true)
    {
        zelvo::ChatComposerBarModel::Operations operations{.send = [] {}};
        if (allOperations) {
            operations.sendSilently = [this] { ++silent; };
            operations.schedule = [this](QDateTime at) { scheduled.push_back(at); };
            operations.setLifetime = [this](std::optional<MessageLifetime> chosen) {
                lifetime = chosen;
                Inputs next = model.inputs();
                next.lifetime = chosen;
                model.setInputs(next);
            };
        }
        model.setOperations(std::move(operations));
    }
};

} // namespace

// The lifetime in force (the message's own, else the conversation's) names the placeholder, sets
// the text's opacity and the lifetime row; editing or reduced transparency keeps the text opaque.
TEST(ChatComposerBarTest, LifetimeInForceShapesPlaceholderOpacityAndRow)
{
    struct Case {
        const char* name;
        Inputs inputs;
        QString placeholder;
        double opacity;
        QString row;
    };
    const Case cases[] = {
        {"conversation's hour",
         {.defaultLifetime = MessageLifetime::oneHour},
         QStringLiteral("Message (1h)"),
         0.75,
         {}},
        {"own minute over the hour",
         {.lifetime = MessageLifetime::oneMinute, .defaultLifetime = MessageLifetime::oneHour},
         QStringLiteral("Message (1min)"),
         0.5,
         QStringLiteral("Durée de ce message · 1 minute")},
        {"own permanent",
         {.lifetime = MessageLifetime::permanent},
         QStringLiteral("Message (∞)"),
         1,
         QStringLiteral("Durée de ce message · Conserver")},
        {"a week", {.defaultLifetime = MessageLifetime::oneWeek}, QStringLiteral("Message (1sem)"), 1, {}},
        {"none", {}, QStringLiteral("Message"), 1, {}},
        {"editing",
         {.editingMessage = true, .lifetime = MessageLifetime::oneMinute},
         QStringLiteral("Message"),
         1,
         QStringLiteral("Durée de ce message · 1 minute")},
        {"reduced transparency",
         {.defaultLifetime = MessageLifetime::oneMinute, .reduceTransparency = true},
         QStringLiteral("Message (1min)"),
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar bar;
        bar.model.setInputs(c.inputs);
        EXPECT_EQ(bar.model.look()->placeholder(), c.placeholder);
        EXPECT_DOUBLE_EQ(bar.model.look()->textOpacity(), c.opacity);
        EXPECT_EQ(bar.model.lifetimeRow()->shown(), !c.row.isEmpty());
        EXPECT_EQ(bar.model.lifetimeRow()->text(), c.row);
        EXPECT_EQ(bar.model.look()->placeholderFollowsText(), c.opacity != 1);
    }
    // Without the lifetime choice, the message's own lifetime is not the bar's to show.
    Bar plain(false);
    plain.model.setInputs({.lifetime = MessageLifetime::oneMinute, .defaultLifetime = MessageLifetime::oneHour});
    EXPECT_FALSE(plain.model.lifetimeRow()->shown());
    EXPECT_EQ(plain.model.look()->placeholder(), QStringLiteral("Message (1h)"));
}

// The background: bordered without a lifetime or while editing; plain for a permanent one; else a
// tint by lifetime (none with reduced transparency) under the lifetime's stroke.
TEST(ChatComposerBarTest, BackgroundDeepensWithTheLifetime)
{
    struct Case {
        const char* name;
        Inputs inputs;
        bool bordered;
        double tint;
        bool stroke;
    };
    const Case cases[] = {
        {"none", {}, true, 0, false},
        {"editing", {.editingMessage = true, .defaultLifetime = MessageLifetime::oneHour}, true, 0, false},
        {"permanent", {.defaultLifetime = MessageLifetime::permanent}, false, 0, false},
        {"a minute", {.defaultLifetime = MessageLifetime::oneMinute}, false, 0.09, true},
        {"an hour", {.defaultLifetime = MessageLifetime::oneHour}, false, 0.31, true},
        {"thirty hours", {.lifetime = MessageLifetime::thirtyHours}, false, 0.57, true},
        {"a week", {.defaultLifetime = MessageLifetime::oneWeek}, false, 0.82, true},
        {"reduced transparency",
         {.defaultLifetime = MessageLifetime::oneWeek, .reduceTransparency = true},
         false,
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar bar;
        bar.model.setInputs(c.inputs);
        EXPECT_EQ(bar.model.look()->backgroundBordered(), c.bordered);
        EXPECT_DOUBLE_EQ(bar.model.look()->backgroundTint(), c.tint);
        EXPECT_EQ(bar.model.look()->showsLifetimeStroke(), c.stroke);
    }
}

// The send button and its menu follow the bar's state.
TEST(ChatComposerBarTest, SendButtonAndMenuFollowTheState)
{
    struct Case {
        const char* name;
        Inputs inputs;
        bool enabled;
        QString accessibleName;
        QString tooltip;
        QString icon;
        bool silent, lifetime, schedule;
    };
    const QString options = QStringLiteral("Clic droit pour les options d’envoi");
    const Case cases[] = {
        {"ready",
         {.canSend = true},
         true,
         QStringLiteral("Envoyer"),
         options,
         QStringLiteral("paperplane-fill"),
         true,
         true,
         true},
        {"empty",
         {},
         false,
         QStringLiteral("Envoyer"),
         options,
         QStringLiteral("paperplane-fill"),
         false,
         false,
         false},
        {"sending",
         {.canSend = true, .isSending = true},
         false,
         QStringLiteral("Envoi en cours"),
         options,
         QStringLiteral("paperplane-fill"),
         false,
         true,
         true},
        {"locked",
         {.locked = true, .canSend = true},
         true,
         QStringLiteral("Réessayer"),
         QStringLiteral("Envoyer"),
         QStringLiteral("arrow-clockwise"),
         false,
         false,
         false},
        {"editing",
         {.canSend = true, .editingMessage = true},
         true,
         QStringLiteral("Enregistrer la modification"),
         QStringLiteral("Enregistrer la modification"),
         QStringLiteral("checkmark"),
         true,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar bar;
        bar.model.setInputs(c.inputs);
        EXPECT_EQ(bar.model.sendOptions()->sendEnabled(), c.enabled);
        EXPECT_EQ(bar.model.sendOptions()->sendAccessibleName(), c.accessibleName);
        EXPECT_EQ(bar.model.sendOptions()->sendTooltip(), c.tooltip);
        EXPECT_TRUE(bar.model.sendOptions()->sendIcon().toString().endsWith(c.icon + QStringLiteral(".svg")));
        EXPECT_EQ(bar.model.sendOptions()->showsSilentEntry(), c.silent);
        EXPECT_EQ(bar.model.sendOptions()->showsLifetimeMenu(), c.lifetime);
        EXPECT_EQ(bar.model.sendOptions()->showsScheduleEntry(), c.schedule);
    }
    Bar plain(false);
    plain.model.setInputs({.canSend = true});
    EXPECT_EQ(plain.model.sendOptions()->sendTooltip(), QStringLiteral("Envoyer"));
    EXPECT_FALSE(plain.model.sendOptions()->hasSendMenu());
}

// The submenu checks the chosen lifetime and offers neither five minutes nor a day; the row's
// button brings back the conversation's lifetime.
TEST(ChatComposerBarTest, LifetimeSubmenuChoosesAndTheRowClears)
{
    Bar bar;
    bar.model.setInputs({.canSend = true, .defaultLifetime = MessageLifetime::oneHour});
    const auto names = [&] {
        QStringList out;
        for (const auto& choice : bar.model.sendOptions()->lifetimeChoices())
            out.append(choice.name + (choice.checked ? QStringLiteral(" ✓") : QString()));
        return out;
    };
    EXPECT_EQ(names(),
              (QStringList{"Durée de la conversation ✓", "Conserver", "7 jours", "30 heures", "1 heure", "1 minute"}));
    bar.model.chooseLifetime(4);
    EXPECT_EQ(bar.lifetime, MessageLifetime::oneMinute);
    EXPECT_EQ(names(),
              (QStringList{"Durée de la conversation", "Conserver", "7 jours", "30 heures", "1 heure", "1 minute ✓"}));
    EXPECT_TRUE(bar.model.sendOptions()->lifetimeChoices()[0].icon.toString().endsWith(QStringLiteral("timer.svg")));
    bar.model.clearLifetime();
    EXPECT_EQ(bar.lifetime, std::nullopt);
    EXPECT_EQ(bar.model.look()->placeholder(), QStringLiteral("Message (1h)"));
    // A locked bar keeps the row's lifetime.
    bar.model.chooseLifetime(0);
    Inputs locked = bar.model.inputs();
    locked.locked = true;
    bar.model.setInputs(locked);
    bar.model.clearLifetime();
    EXPECT_EQ(bar.lifetime, MessageLifetime::permanent);
}

// The strip's title and excerpt, as plain strings, styled only for a reply.
TEST(ChatComposerBarTest, ReplyStripNamesTheAnsweredMessage)
{
    Bar bar;
    bar.model.setInputs({.replyPreview = zelvo::ComposerReplyPreview{.excerpt = QStringLiteral("<b>salut toi</b>"),
                                                                     .stylesExcerpt = true}});
    EXPECT_EQ(bar.model.reply()->title(), QStringLiteral("Réponse"));
    EXPECT_EQ(bar.model.reply()->excerpt(), QStringLiteral("<B>sAlUt ToI</b>"));
    EXPECT_EQ(bar.model.reply()->accessibleExcerpt(), QStringLiteral("<b>salut toi</b>"));
    EXPECT_EQ(bar.model.reply()->cancelName(), QStringLiteral("Annuler la réponse"));
    bar.model.setInputs({.replyPreview = zelvo::ComposerReplyPreview{.author = QStringLiteral("Bob"),
                                                                     .excerpt = QStringLiteral("ok"),
                                                                     .stylesExcerpt = true,
                                                                     .detachingSticker = true,
                                                                     .locked = true}});
    EXPECT_EQ(bar.model.reply()->title(), QStringLiteral("Autocollant sur le message"));
    EXPECT_EQ(bar.model.reply()->excerpt(), QStringLiteral("ok"));
    EXPECT_EQ(bar.model.reply()->cancelName(), QStringLiteral("Décoller l’autocollant"));
    EXPECT_FALSE(bar.model.reply()->cancelEnabled());
}

// Suggestions stop while the bar is locked or without members; at most six show.
TEST(ChatComposerBarTest, SuggestionsNeedMembersAndAnOpenBar)
{
    Bar bar;
    std::vector<zelvo::ComposerMention> members;
    for (int i = 0; i < 8; ++i)
        members.push_back({QUuid::createUuid(), QStringLiteral("Membre %1").arg(i), std::nullopt});
    bar.model.setDraft(QStringLiteral("@"));
    bar.model.setCaret(zelvo::ComposerTextRange{1, 0});
    EXPECT_TRUE(bar.model.suggestions().isEmpty());
    bar.model.setInputs({.mentionMembers = members});
    bar.model.setCaret(zelvo::ComposerTextRange{1, 0});
    EXPECT_EQ(bar.model.suggestions().size(), 6);
    bar.model.setInputs({.locked = true, .mentionMembers = members});
    EXPECT_TRUE(bar.model.suggestions().isEmpty());
}

// The sheet opens an hour ahead, keeps its date between a minute and a year from its opening,
// and schedules the start of the chosen minute while that is still ahead.
TEST(ChatComposerBarTest, ScheduleSheetKeepsItsRangeAndSendsMinuteStarts)
{
    Bar bar;
    bar.model.setInputs({.canSend = true, .lifetime = MessageLifetime::oneMinute});
    bar.model.openSchedule();
    zelvo::ScheduleSendSheetModel& sheet = *bar.model.scheduleSheet();
    ASSERT_TRUE(sheet.shown());
    EXPECT_EQ(sheet.date(), now.addSecs(3600));
    EXPECT_EQ(sheet.lifetimeText(), QStringLiteral("Durée après l’envoi · 1 minute"));
    EXPECT_FALSE(sheet.canStepBack());

    // 90 seconds ahead goes as the start of its minute.
    sheet.setDate(now.addSecs(90));
    EXPECT_TRUE(sheet.canConfirm());
    sheet.confirm();
    EXPECT_EQ(bar.scheduled, std::vector{QDateTime(QDate(2026, 12, 19), QTime(14, 7), Qt::UTC)});
    EXPECT_FALSE(sheet.shown());

    // The earliest date (a minute on) falls in a minute that ends before it is past: once the
    // wall clock reaches that minute, "Programmer" waits.
    bar.model.openSchedule();
    sheet.setDate(now);
    EXPECT_EQ(sheet.date(), now.addSecs(60));
    bar.date = now.addSecs(60);
    EXPECT_FALSE(sheet.canConfirm());
    sheet.confirm();
    EXPECT_EQ(bar.scheduled.size(), 1u);

    sheet.setDate(now.addDays(400));
    EXPECT_EQ(sheet.date(), now.addSecs(60 + 31'536'000));
    EXPECT_FALSE(sheet.canStepForward());
}

// The paperclip shows only where the conversation takes files, is off while the bar is locked or
// a recording runs, and hands the chosen files to the same intake as a drop.
TEST(ChatComposerBarTest, ThePaperclipHandsTheChosenFilesToTheDropIntake)
{
    struct Case {
        const char* name;
        bool takesFiles;
        Inputs inputs;
        bool shown;
        bool enabled;
    };
    const Case cases[] = {
        {"no intake", false, {}, false, false},
        {"open", true, {}, true, true},
        {"locked", true, {.locked = true}, true, false},
        {"recording", true, {.recording = true}, true, false},
        // A sticker on the answered message locks the text, not the files.
        {"text locked", true, {.textLocked = true}, true, true},
    };
    const QList<QUrl> chosen{QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")),
                             QUrl::fromLocalFile(QStringLiteral("/tmp/b.pdf"))};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar bar;
        std::vector<QList<QUrl>> taken;
        zelvo::ChatComposerBarModel::Operations operations{.send = [] {}};
        if (c.takesFiles)
            operations.dropFiles = [&](QList<QUrl> urls) {
                taken.push_back(urls);
                return true;
            };
        bar.model.setOperations(std::move(operations));
        bar.model.setInputs(c.inputs);
        EXPECT_EQ(bar.model.attachment()->showsAttach(), c.shown);
        EXPECT_EQ(bar.model.attachment()->attachEnabled(), c.enabled);
        EXPECT_EQ(bar.model.attachment()->attachTitle(), QStringLiteral("Joindre un fichier"));
        EXPECT_EQ(bar.model.attachFiles(chosen), c.enabled);
        EXPECT_FALSE(bar.model.attachFiles({})) << "a cancelled chooser gives nothing";
        EXPECT_EQ(taken, c.enabled ? std::vector{chosen} : std::vector<QList<QUrl>>{});
    }
}
