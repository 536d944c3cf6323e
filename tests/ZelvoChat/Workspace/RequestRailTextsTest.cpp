// What the rail's request buttons read out and show on their badges.

#include <gtest/gtest.h>

#include "ZelvoChat/Workspace/NavigationRailModel.h"

namespace {

TEST(RequestRailTextsTest, ValuesAndBadges)
{
    // An empty sent selects the "active" wording; any number, even 0, selects the received and
    // sent pair.
    struct Case {
        int count;
        std::optional<int> sent;
        const char* value;
        const char* badge;
    };
    // Negative counts read as 0, and the badge stops at 99 while the value keeps the full number:
    // 120 gives "99+" beside "120 demandes actives".
    const Case cases[] = {
        {1, std::nullopt, "1 demande active", "1"},
        {0, std::nullopt, "0 demandes actives", "0"},
        {3, std::nullopt, "3 demandes actives", "3"},
        {120, std::nullopt, "120 demandes actives", "99+"},
        {99, std::nullopt, "99 demandes actives", "99"},
        {-2, std::nullopt, "0 demandes actives", "0"},
        {2, 0, "2 reçues, 0 envoyées", "2"},
        {1, 0, "1 reçues, 0 envoyées", "1"},
        {0, 3, "0 reçues, 3 envoyées", "0"},
        {-1, -4, "0 reçues, 0 envoyées", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(zelvo::requestRailValue(c.count, c.sent), QString::fromUtf8(c.value));
        // The badge takes no sent count, so 0 received with 3 sent still expects "0".
        EXPECT_EQ(zelvo::requestRailBadge(c.count), QString::fromUtf8(c.badge));
    }
}

} // namespace
