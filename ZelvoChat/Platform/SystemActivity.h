#pragma once

// Keeping the display and the system awake while something the user follows runs (a call): the
// activity lasts as long as the handle `begin` returns lives, and ends when the last copy goes.

#include <QString>

#include <memory>

namespace zelvo {

class SystemActivity {
public:
    virtual ~SystemActivity() = default;
    // Never fails: a desktop that keeps nothing awake gives a handle that holds nothing.
    virtual std::shared_ptr<void> begin(const QString& reason) = 0;
};

} // namespace zelvo
