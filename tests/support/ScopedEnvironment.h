#pragma once

// An environment variable set or cleared for a scope, and put back as it was when the scope ends:
// a test that reads one never depends on the shell it runs in (ZELVOCHAT_RELAY in a developer's
// shell, for one), nor leaves its own value to the next test.

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace parlume::testing {

class ScopedEnvironment {
public:
    // Clears `name` until the end of the scope, or sets it to `value`.
    explicit ScopedEnvironment(const char* name, std::optional<QByteArray> value = std::nullopt)
        : name_(name), saved_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(std::move(value));
    }
    ~ScopedEnvironment() { set(saved_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> saved_;
};

} // namespace parlume::testing
