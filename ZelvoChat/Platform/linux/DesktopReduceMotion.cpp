/*
 * Turns the desktop's "enable-animations" setting into its opposite, reduceMotion(), and signals
 * when that answer flips.
 */
#include "ZelvoChat/Platform/linux/DesktopReduceMotion.h"

#include "ZelvoChat/Platform/linux/DesktopSetting.h"

namespace zelvo {

DesktopReduceMotion::DesktopReduceMotion(QDBusConnection bus, QObject* parent)
    : QObject(parent), animations_(new DesktopSetting(std::move(bus), QStringLiteral("org.gnome.desktop.interface"),
                                                      QStringLiteral("enable-animations"), this))
{
    connect(animations_, &DesktopSetting::changed, this, &DesktopReduceMotion::update);
}

void DesktopReduceMotion::update()
{
    const auto& value = animations_->value();
    // The type is checked first because toBool() would also convert a text or a number: a string
    // "false" must not count as a request for less motion.
    const bool reduce = value && value->typeId() == QMetaType::Bool && !value->toBool();
    if (reduce == reduceMotion_) return;
    reduceMotion_ = reduce;
    Q_EMIT reduceMotionChanged();
}

} // namespace zelvo

#include "moc_DesktopReduceMotion.cpp"
