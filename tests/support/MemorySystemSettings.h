#pragma once

// The desktop's settings panes in memory: which panes it has, and each one opened, in order.

#include <QList>

#include <set>

#include "ZelvoChat/Platform/SystemSettings.h"

namespace parlume::testing {

class MemorySystemSettings : public zelvo::SystemSettings {
public:
    explicit MemorySystemSettings(std::set<zelvo::SettingsPane> panes = {zelvo::SettingsPane::notifications,
                                                                         zelvo::SettingsPane::microphone,
                                                                         zelvo::SettingsPane::camera})
        : panes_(std::move(panes))
    {}

    bool offers(zelvo::SettingsPane pane) const override { return panes_.contains(pane); }
    bool open(zelvo::SettingsPane pane) override
    {
        if (!offers(pane)) return false;
        opened.append(pane);
        return true;
    }

    QList<zelvo::SettingsPane> opened;

private:
    std::set<zelvo::SettingsPane> panes_;
};

} // namespace parlume::testing
