#include "ZelvoChat/Shell/ParlumeApp.h"

#include <QGuiApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Settings, caches and the keychain derive their locations from these two names.
    QGuiApplication::setOrganizationDomain(QStringLiteral("parlume.fr"));
    QGuiApplication::setApplicationName(QStringLiteral("ZelvoChat"));

    try {
        zelvo::ParlumeApp parlume;
        return QGuiApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ZelvoChat could not start: %s\n", error.what());
        return 1;
    }
}
