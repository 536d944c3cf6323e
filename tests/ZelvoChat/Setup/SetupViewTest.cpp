/*
 * Drives a SetupView through its public calls and checks what it shows, what it passes on to be
 * saved and when it announces its dismissal. A Form ties a view to a SaveCalls record that the
 * view's save function shares, so a test sets the outcome of the next save beforehand and reads
 * afterwards the drafts that arrived. The saving itself is played by recordSave, so no relay is
 * involved. Around that, the tests cover the fields of each mode, the form an address takes, saves
 * that fail and then succeed, cancelling and copying the key.
 */
#include "ZelvoChat/Setup/SetupView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include "ParlumeCore/Errors/MessagingError.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace parlume;
using parlume::testing::runTask;
using zelvo::SetupView;
using Mode = SetupView::Mode;
using Key = SetupView::Field::Key;

namespace {

// Held by shared pointer on both sides, the test's and the save function's, so an outcome changed
// between two saves is seen by the next one.
struct SaveCalls {
    std::vector<RelayConfiguration> drafts;
    // What the next saves throw; none: they succeed.
    std::optional<MessagingError> refusal;
    // Looked at only when refusal is empty; it gives an exception that is no MessagingError.
    bool otherFailure = false;
};

// Both parameters are taken by value because a coroutine's frame keeps its own copies; a reference
// could dangle once the lambda that made the call has returned.
QCoro::Task<void> recordSave(std::shared_ptr<SaveCalls> calls, RelayConfiguration draft)
{
    // Recorded before the outcome is chosen, so a failed save leaves its draft here too.
    calls->drafts.push_back(draft);
    if (calls->refusal) throw *calls->refusal;
    if (calls->otherFailure) throw std::runtime_error("Le trousseau est verrouillé.");
    co_return;
}

// The order of the members matters: calls is built first because the view's initialiser copies it
// into the lambda, and dismissed comes last because the spy connects to a view that must already
// exist.
struct Form {
    explicit Form(Mode mode, RelayConfiguration draft = {})
        : view(mode, std::move(draft), QStringLiteral("cGFybHVtZS1jbGUtcHVibGlxdWUtZGUtdGVzdC0zMmI="),
               [calls = calls](RelayConfiguration d) { return recordSave(calls, std::move(d)); })
    {}

    std::shared_ptr<SaveCalls> calls = std::make_shared<SaveCalls>();
    SetupView view;
    QSignalSpy dismissed{&view, &SetupView::dismissed};
};

// Keeps one inner list per section, even for a section without fields, so a single comparison
// checks the grouping and the order of the fields.
std::vector<std::vector<Key>> keysOf(const std::vector<SetupView::Section>& sections)
{
    std::vector<std::vector<Key>> out;
    for (const auto& section : sections) {
        out.emplace_back();
        for (const auto& field : section.fields)
            out.back().push_back(field.key);
    }
    return out;
}

} // namespace

TEST(SetupView, EachModeHasItsTitleSectionsAndEditableIdentifier)
{
    const std::vector<Key> thisDevice{Key::address, Key::deviceID, Key::token};
    const std::vector<Key> otherDevice{Key::peerName, Key::peerID, Key::peerKey};
    const QUuid contact = QUuid::fromString(QStringLiteral("b0b00000-e5f6-4789-9abc-def012345678"));
    struct Row {
        Mode mode;
        QString title;
        std::vector<QString> sections;
        std::vector<std::vector<Key>> keys;
        // Used twice: against Mode::isNewPeer() and against the enabled state of the peerID field.
        // The device row has no such field, so there it serves the first check alone.
        bool peerIDEditable;
    };
    const std::vector<Row> rows{
        {Mode::initial(),
         QStringLiteral("Configurer cet appareil"),
         {QStringLiteral("Cet appareil"), QStringLiteral("Autre appareil")},
         {thisDevice, otherDevice},
         true},
        {Mode::device(),
         QStringLiteral("Réglages de cet appareil"),
         {QStringLiteral("Cet appareil")},
         {thisDevice},
         false},
        {Mode::addContact(),
         QStringLiteral("Ajouter une conversation"),
         {QStringLiteral("Autre appareil")},
         {otherDevice},
         true},
        {Mode::editContact(contact),
         QStringLiteral("Modifier le contact"),
         {QStringLiteral("Autre appareil")},
         {otherDevice},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title.toStdString());
        Form form(row.mode);
        const auto sections = form.view.sections();
        EXPECT_EQ(form.view.title(), row.title);
        std::vector<QString> titles;
        for (const auto& section : sections)
            titles.push_back(section.title);
        EXPECT_EQ(titles, row.sections);
        EXPECT_EQ(keysOf(sections), row.keys);
        EXPECT_EQ(row.mode.isNewPeer(), row.peerIDEditable);
        for (const auto& section : sections) {
            for (const auto& field : section.fields) {
                // The token is typed hidden, and only it; the other device's identifier is fixed
                // for a contact that exists.
                EXPECT_EQ(field.secure, field.key == Key::token);
                // With editContact, peerName gives true || false and must be enabled, while peerID
                // gives false || false and must not be. With addContact, peerID gives false ||
                // true.
                EXPECT_EQ(field.enabled, field.key != Key::peerID || row.peerIDEditable);
            }
        }
    }

    // A mode is its own identity: the same case, and for a contact the same one.
    const QUuid other = QUuid::fromString(QStringLiteral("0c0c0c0c-1d1d-4e4e-8f8f-a0a0a0a0a0a0"));
    EXPECT_EQ(Mode::editContact(contact), Mode::editContact(contact));
    EXPECT_NE(Mode::editContact(contact), Mode::editContact(other));
    EXPECT_NE(Mode::initial(), Mode::device());
    // Equal modes must hash alike for a hash container to find them. Different hashes for two
    // contacts are no such requirement, but they show that the identifier takes part in the hash.
    EXPECT_EQ(qHash(Mode::editContact(contact)), qHash(Mode::editContact(contact)));
    EXPECT_NE(qHash(Mode::editContact(contact)), qHash(Mode::editContact(other)));
}

TEST(SetupView, TheAddressTakesItsCanonicalFormOrStaysAsTyped)
{
    struct Row {
        QString typed;
        QString shown;
    };
    // A bare host gains https, while surrounding blanks and the final slash go. An http address is
    // not raised to https: the loopback one merely loses its blanks, and the one with a host name
    // comes back unchanged.
    const std::vector<Row> rows{
        {QStringLiteral("relais.exemple.fr"), QStringLiteral("https://relais.exemple.fr")},
        {QStringLiteral("  http://127.0.0.1:8765  "), QStringLiteral("http://127.0.0.1:8765")},
        {QStringLiteral("https://relais.exemple.fr/"), QStringLiteral("https://relais.exemple.fr")},
        // Not an address: left as typed, without a word.
        {QStringLiteral("pas une adresse"), QStringLiteral("pas une adresse")},
        {QStringLiteral("http://relais.exemple.fr"), QStringLiteral("http://relais.exemple.fr")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        RelayConfiguration draft;
        draft.address = row.typed;
        Form form(Mode::device(), draft);
        form.view.normalizeAddress();
        EXPECT_EQ(form.view.address(), row.shown);
        EXPECT_TRUE(form.view.error().isEmpty());
    }
}

// One form goes through three saves in turn: refused, failed for another reason, accepted. Each
// stage starts from what the former left, so their order counts. save() reports the outcome as a
// bool and does not let the exception out.
TEST(SetupView, SavesTrimmedValuesAndStaysOpenWithTheFailureText)
{
    Form form(Mode::initial());
    form.view.setAddress(QStringLiteral(" http://127.0.0.1:8765\n"));
    form.view.setDeviceID(QStringLiteral("\tA11CE000-3C1D-4B8A-A6F2-1D2E3F405161 "));
    form.view.setToken(QStringLiteral("  jeton \n"));
    form.view.setPeerID(QStringLiteral("b0b00000-e5f6-4789-9abc-def012345678\r\n"));
    form.view.setPeerKey(QStringLiteral(" clé "));
    // The leading character is a no-break space, so trimming has to cover more than the ASCII
    // blanks, tabs and line ends of the other fields.
    form.view.setPeerName(QStringLiteral("\u00a0Bob  "));
    RelayConfiguration trimmed;
    trimmed.address = QStringLiteral("http://127.0.0.1:8765");
    // Trimming is the whole change: the identifier keeps its upper case.
    trimmed.deviceID = QStringLiteral("A11CE000-3C1D-4B8A-A6F2-1D2E3F405161");
    trimmed.token = QStringLiteral("jeton");
    trimmed.peerID = QStringLiteral("b0b00000-e5f6-4789-9abc-def012345678");
    trimmed.peerKey = QStringLiteral("clé");
    trimmed.peerName = QStringLiteral("Bob");

    // Refused: the sheet stays, showing the values trimmed and the refusal in its own words.
    form.calls->refusal = MessagingError(MessagingError::Case::invalidServer);
    EXPECT_FALSE(runTask(form.view.save()));
    ASSERT_EQ(form.calls->drafts.size(), 1u);
    EXPECT_EQ(form.calls->drafts[0], trimmed);
    EXPECT_EQ(form.view.draft(), trimmed);
    EXPECT_EQ(form.view.error(), MessagingError(MessagingError::Case::invalidServer).description());
    EXPECT_EQ(form.dismissed.count(), 0);

    // A failure of another kind shows its text too; editing does not clear it.
    form.calls->refusal.reset();
    form.calls->otherFailure = true;
    EXPECT_FALSE(runTask(form.view.save()));
    form.view.setPeerName(QStringLiteral("Bob B."));
    EXPECT_EQ(form.view.error(), QStringLiteral("Le trousseau est verrouillé."));
    EXPECT_EQ(form.dismissed.count(), 0);

    form.calls->otherFailure = false;
    EXPECT_TRUE(runTask(form.view.save()));
    // The third entry, since the two failed attempts were recorded as well. It carries the name
    // edited after the second failure.
    EXPECT_EQ(form.calls->drafts.back().peerName, QStringLiteral("Bob B."));
    EXPECT_EQ(form.dismissed.count(), 1);
}

TEST(SetupView, CancelClosesWithoutSavingAndTheKeyIsSharedByTheClipboard)
{
    Form form(Mode::device());
    form.view.setToken(QStringLiteral("jeton"));
    form.view.cancel();
    EXPECT_EQ(form.dismissed.count(), 1);
    EXPECT_TRUE(form.calls->drafts.empty());

    // Emptied first, so that text left there earlier cannot satisfy the check below.
    QGuiApplication::clipboard()->clear();
    form.view.sharePublicKey();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), form.view.publicKey());
}
