#pragma once

// The error of the call signalling clients: what a relay answers when a call cannot be joined.
// Every other failure of a call request stays a MessagingError.

#include <QString>

#include <exception>
#include <string>

namespace parlume {

class VideoCallError : public std::exception {
public:
    enum class Case {
        unavailable,
        ended,
        busy
    };

    explicit VideoCallError(Case c);

    Case errorCase() const noexcept { return case_; }
    bool is(Case c) const noexcept { return case_ == c; }

    QString description() const;
    const char* what() const noexcept override { return utf8_.c_str(); }

    // The case name as written in code, for test output.
    static const char* caseName(Case c);

private:
    Case case_;
    std::string utf8_;
};

QString videoCallErrorDescription(VideoCallError::Case c);

class MessagingError;
// The call clients' reading of a relay refusal: 404 and 503 throw unavailable, 409 busy, 410
// ended; any other error returns, for the caller to pass on unchanged.
void throwCallRefusal(const MessagingError& error);

} // namespace parlume
