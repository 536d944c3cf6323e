#pragma once

// The account's people as the call-back requests read them, from the conversation directory.

#include "ZelvoChat/Notifications/CallbackRequestsModel.h"

namespace zelvo {

class ConversationDirectory;

class DirectoryCallbacks : public CallbackDirectory {
public:
    explicit DirectoryCallbacks(ConversationDirectory& directory) : directory_(directory) {}

    RelayEvents& relayEvents() override;
    // The contact's conversation title when the user gave it one, else its profile name.
    std::optional<QString> contactName(const QUuid& account) const override;
    bool stopped(const QUuid& account) const override;
    std::optional<QByteArray> avatar(const QUuid& account) const override;

private:
    ConversationDirectory& directory_;
};

} // namespace zelvo
