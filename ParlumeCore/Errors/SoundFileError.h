#pragma once

#include <QString>

#include <exception>
#include <string>

namespace parlume {

// Why a sound file or a sound record could not be used: the file is not there, its content is not
// a sound of the accepted form, or it is larger than allowed. Callers show their own sentence.
class SoundFileError : public std::exception {
public:
    enum class Case {
        missing,
        corrupt,
        tooLarge,
    };

    explicit SoundFileError(Case c, QString detail = {})
        : case_(c), utf8_((name(c) + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail)).toStdString())
    {}

    Case errorCase() const noexcept { return case_; }
    bool is(Case c) const noexcept { return case_ == c; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    static QString name(Case c)
    {
        switch (c) {
        case Case::missing:
            return QStringLiteral("sound file missing");
        case Case::corrupt:
            return QStringLiteral("sound file corrupt");
        case Case::tooLarge:
            return QStringLiteral("sound file too large");
        }
        return {};
    }

    Case case_;
    std::string utf8_;
};

} // namespace parlume
