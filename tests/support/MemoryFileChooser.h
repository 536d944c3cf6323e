#pragma once

// The desktop's file chooser in the tests: each request is noted, and the answer is `answer`; by
// default none, as on a desktop without a chooser of its own, so that the application's own dialog
// shows.

#include <optional>
#include <vector>

#include "ZelvoChat/Platform/FileChooser.h"

namespace parlume::testing {

class MemoryFileChooser final : public zelvo::FileChooser {
public:
    QCoro::Task<std::optional<QList<QUrl>>> chooseFiles(Request request) override
    {
        requests.push_back(std::move(request));
        std::optional<QList<QUrl>> given = answer;
        co_return given;
    }

    std::optional<QList<QUrl>> answer;
    std::vector<Request> requests;
};

} // namespace parlume::testing
