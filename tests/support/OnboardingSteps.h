#pragma once

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ZelvoChat/Onboarding/OnboardingView.h"
#include "support/EncodedImage.h"
#include "support/TaskRunner.h"

namespace parlume::testing {

// A photo file as a person picks it: a picture of one colour in a folder that lives as long as
// the value.
struct PhotoFile {
    explicit PhotoFile(int width = 640, int height = 480, const char* format = "png", QColor colour = Qt::darkCyan)
    {
        path = folder.filePath(QStringLiteral("photo.") + QString::fromLatin1(format));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(encodedImage(width, height, format, colour));
    }
    QTemporaryDir folder;
    QString path;
};

// Fills the creation form of the onboarding (the name, the @, a photo read from a file) and
// creates the account; `name` defaults to the pseudonym.
inline void createAccountThrough(zelvo::OnboardingView& onboarding, const QString& pseudo, QString name = {})
{
    const PhotoFile photo;
    runTask(onboarding.photo()->importPhotoNow(photo.path));
    ASSERT_TRUE(onboarding.photo()->hasPhoto()) << onboarding.error().toStdString();
    onboarding.setDisplayName(name.isEmpty() ? pseudo : name);
    onboarding.setPseudo(pseudo);
    ASSERT_TRUE(onboarding.canCreateAccount());
    runTask(onboarding.createAccountNow());
    ASSERT_EQ(onboarding.error(), QString());
}

} // namespace parlume::testing
