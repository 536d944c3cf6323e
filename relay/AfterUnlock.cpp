#include "relay/AfterUnlock.h"

namespace parlume::relay {

namespace {

thread_local AfterUnlock* active = nullptr;

} // namespace

AfterUnlock::AfterUnlock() : outer_(active)
{
    active = this;
}

AfterUnlock::~AfterUnlock()
{
    active = outer_;
    // What the work keeps in turn goes to the scope outside this one, or runs at once.
    for (auto& work : kept_)
        work();
}

void AfterUnlock::later(std::function<void()> work)
{
    if (active)
        active->kept_.push_back(std::move(work));
    else
        work();
}

} // namespace parlume::relay
