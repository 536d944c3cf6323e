#pragma once

// The application's activity as the workspace root follows it: active or not, told to the
// directory (which reports the client's activity to the relay), to the root's tasks, to the
// permission introduction and to the inbox's foreground. It works on the root's state; made with
// the root and gone with it.

#include <Qt>

namespace zelvo {

class ConversationList;

class WorkspaceActivity {
public:
    explicit WorkspaceActivity(ConversationList& root) : root_(root) {}

    // Whether the application is the active one, as last reported.
    bool appIsActive() const;
    void applicationStateChanged(Qt::ApplicationState state);
    void applicationBecameActive();
    void applicationResignedActive();
    // The root is shown: the activity as it is now.
    void reportActivityOnAppear();

private:
    ConversationList& root_;
};

} // namespace zelvo
