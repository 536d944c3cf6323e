// The order of the contacts the call's guests panel offers: by name as a file manager lists names,
// a contact without a name by its id's text among the others.

#include <gtest/gtest.h>

#include <QLocale>

#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Calls/CallContacts.h"

using Contact = parlume::ConversationSettings::Contact;

TEST(CallContactsOrder, ByNameCaseIgnoredDigitsByValueAndAnUnnamedOneByItsID)
{
    // The user's language orders the letters: a French one here, whatever the machine's.
    const QLocale machine;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const QUuid unnamed = QUuid::fromString(QStringLiteral("{b0000000-0000-4000-8000-000000000000}"));
    const auto contact = [](const QString& name, QUuid id = QUuid::createUuid()) {
        Contact c;
        c.id = id;
        c.name = name;
        return c;
    };
    std::vector<Contact> contacts = {
        contact(QStringLiteral("zoé")),   contact(QStringLiteral("Bob 10")), contact({}, unnamed),
        contact(QStringLiteral("bob 9")), contact(QStringLiteral("Élise")),  contact(QStringLiteral("Alice")),
        contact(QStringLiteral("alice"))};
    const QUuid firstAlice = contacts[5].id;
    zelvo::sortContactsByName(contacts);
    QStringList names;
    for (const Contact& c : contacts)
        names << (c.name.isEmpty() ? parlume::uuidText(c.id) : c.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alice"), QStringLiteral("alice"), parlume::uuidText(unnamed),
                                  QStringLiteral("bob 9"), QStringLiteral("Bob 10"), QStringLiteral("Élise"),
                                  QStringLiteral("zoé")}));
    EXPECT_EQ(contacts[0].id, firstAlice) << "names alike keep their order";
    EXPECT_TRUE(zelvo::contactSortsBefore(contacts[3], contacts[4]));
    EXPECT_FALSE(zelvo::contactSortsBefore(contacts[1], contacts[0]));
    QLocale::setDefault(machine);
}
