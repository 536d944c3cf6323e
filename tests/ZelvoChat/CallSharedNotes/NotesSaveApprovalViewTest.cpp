// The band along the top of the call in which the administrator answers the requests to save the
// shared notes: the application's own QML over an administrator's notes on a loopback room, the
// requests arriving as from the others.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"
#include "support/LoopbackNotesRoom.h"
#include "support/TaskRunner.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::CallSharedNotes;
using Kind = CallNotesExportControl::Kind;

namespace {

// The topic on which the requests arrive and the answers leave. `asks` and `answers` share it, so
// both look at the same exchange.
const QString exportTopic = QString::fromLatin1(CallNotesExportControl::topic);

// The order of the fields matters: members go in reverse, so `made` destroys the band while the
// engine that runs it and the notes it was given as a bare pointer still exist.
struct ApprovalBand : ::testing::Test {
    ApprovalBand()
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        room->others = {QStringLiteral("carole"), QStringLiteral("david"), QStringLiteral("emma")};
        // Names are the ids with a capital first letter, so "carole" shows as "Carole" in the
        // band; an id must not be empty, since its first character is read.
        notes.setServices({.localAdministrator = [] { return true; },
                           .isAdministrator = [](const QString&) { return false; },
                           .participantName = [](const QString& id) { return id.at(0).toUpper() + id.mid(1); },
                           .authorizeEveryone = [this]() -> QCoro::Task<void> {
                               // Counted before the wait, so a call the server ends up refusing
                               // counts too.
                               ++authorizations;
                               // The copy shares its state with `recorded`, so a test resolves
                               // this call through the field; giving the field a new Completion
                               // later leaves this call on the old one.
                               const Completion<bool> answer = recorded;
                               // A refusal leaves as an exception, which is how the notes learn
                               // that nothing was granted.
                               if (!co_await answer) throw std::runtime_error("the server refused");
                           }});
        notes.attach(room, false);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/NotesSaveApprovalView.qml")));
        made.reset(component.createWithInitialProperties({{QStringLiteral("notes"), QVariant::fromValue(&notes)}}));
        band = qobject_cast<QQuickItem*>(made.get());
        // A failure added here does not stop the test, and `part` goes through `band`: each test
        // therefore asserts `band` first.
        if (!band) ADD_FAILURE() << component.errorString().toStdString();
    }

    // Each call makes a request with an id of its own and lets its events run before returning, so
    // successive calls arrive one after the other.
    void asks(const QString& from)
    {
        room->arrive(exportTopic,
                     encodeJson(CallNotesExportControl::make("salle-1", Kind::request, QUuid::createUuid(), "moi")),
                     true, from);
        drainEvents();
    }
    // Looks up by object name at any depth and finds hidden items too, so visibility is checked
    // apart. An unknown name gives null, which `text` would dereference.
    QQuickItem* part(const char* name) const { return band->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    QString text(const char* name) const { return part(name)->property("text").toString(); }
    // Emits the button's signal directly, without a mouse: a disabled button would fire as well,
    // so whether it can be used is checked through `isEnabled`.
    bool press(const char* name) const { return QMetaObject::invokeMethod(part(name), "clicked"); }
    // The answers published, to whom.
    std::vector<std::pair<Kind, QString>> answers() const
    {
        // In the order of publication; requests brought in by `asks` are not among them.
        std::vector<std::pair<Kind, QString>> out;
        for (const QByteArray& bytes : room->on(exportTopic)) {
            const auto control = decodeJson<CallNotesExportControl>(bytes);
            out.emplace_back(control.kind, control.target);
        }
        return out;
    }

    WarningWatch watch;
    ManualClock clock;
    CallSharedNotes notes{clock};
    std::shared_ptr<LoopbackNotesRoom> room = std::make_shared<LoopbackNotesRoom>();
    int authorizations = 0;
    Completion<bool> recorded;
    QQmlEngine engine;
    std::unique_ptr<QObject> made;
    QQuickItem* band = nullptr;
};

} // namespace

TEST_F(ApprovalBand, ShowsTheFirstRequestAloneAndNothingWithout)
{
    ASSERT_TRUE(band);
    EXPECT_FALSE(band->isVisible());
    EXPECT_EQ(band->implicitHeight(), 0) << "no band takes no space";

    asks(QStringLiteral("carole"));
    asks(QStringLiteral("david"));
    asks(QStringLiteral("emma"));
    EXPECT_TRUE(band->isVisible());
    EXPECT_GT(band->implicitHeight(), 0);
    EXPECT_EQ(text("notesSaveApprovalText"), QStringLiteral("Carole souhaite enregistrer les notes"));
    EXPECT_EQ(text("notesSaveRefuse"), QStringLiteral("Refuser"));
    EXPECT_EQ(text("notesSaveAllowEveryone"), QStringLiteral("Autoriser pour tous"));
    EXPECT_FALSE(part("notesSaveApprovalStatus")->isVisible());

    // « Refuser » answers the one shown; the next takes its place.
    ASSERT_TRUE(press("notesSaveRefuse"));
    drainEvents();
    EXPECT_EQ(text("notesSaveApprovalText"), QStringLiteral("David souhaite enregistrer les notes"));
    // One answer for three requests: refusing Carole leaves David's and Emma's unanswered.
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].first, Kind::deny);
    EXPECT_EQ(answers()[0].second, QStringLiteral("carole"));
}

TEST_F(ApprovalBand, AllowingForEveryoneHoldsTheButtonsUntilTheServerAnswers)
{
    ASSERT_TRUE(band);
    asks(QStringLiteral("carole"));
    asks(QStringLiteral("david"));

    // The server refuses: both requests stay, and the band says why.
    ASSERT_TRUE(press("notesSaveAllowEveryone"));
    drainEvents();
    // `recorded` is still unresolved, so the authorization is suspended and both buttons stay off,
    // which prevents a second answer meanwhile.
    EXPECT_FALSE(part("notesSaveRefuse")->isEnabled());
    EXPECT_FALSE(part("notesSaveAllowEveryone")->isEnabled());
    recorded.resolve(false);
    drainEvents();
    EXPECT_TRUE(part("notesSaveAllowEveryone")->isEnabled());
    EXPECT_EQ(text("notesSaveApprovalText"), QStringLiteral("Carole souhaite enregistrer les notes"));
    EXPECT_TRUE(part("notesSaveApprovalStatus")->isVisible());
    EXPECT_EQ(text("notesSaveApprovalStatus"), QStringLiteral("Impossible d’autoriser l’enregistrement. Réessaie."));
    // Nothing is published before the server has recorded the grant, so a refusal leaves no one
    // wrongly allowed.
    EXPECT_TRUE(answers().empty());

    // Recorded, the grant answers everyone and the band goes.
    recorded = Completion<bool>();
    ASSERT_TRUE(press("notesSaveAllowEveryone"));
    recorded.resolve(true);
    drainEvents();
    EXPECT_FALSE(band->isVisible());
    const std::vector<std::pair<Kind, QString>> sent = answers();
    // One grant for everyone, then one answer for each pending request, in the order they came: 1
    // + 2 = 3.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].first, Kind::allowEveryone);
    EXPECT_EQ(sent[1].first, Kind::allow);
    EXPECT_EQ(sent[1].second, QStringLiteral("carole"));
    EXPECT_EQ(sent[2].first, Kind::allow);
    EXPECT_EQ(sent[2].second, QStringLiteral("david"));
    // One call for each press, the refused and the recorded: the refusal was not tried again by
    // itself.
    EXPECT_EQ(authorizations, 2);
}
