/*
 * Presents the request picked by the shared call-back requests as title, detail and colour for the
 * strip. The signals of those requests lead to refresh(), which copies the banner request, hands
 * it to the reply model and emits changed(); the getters then compute their texts from that copy.
 * The feedback is not copied but read from the shared requests each time.
 */
#include "ZelvoChat/Banners/CallbackBannerModel.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"

namespace zelvo {

QColor callbackAlertColor(parlume::CallbackUrgency urgency)
{
    switch (urgency) {
    case parlume::CallbackUrgency::occasion:
        return QColor::fromRgbF(0.1f, 0.4f, 0.25f);
    case parlume::CallbackUrgency::soon:
        return QColor::fromRgbF(0.6f, 0.3f, 0.0f);
    case parlume::CallbackUrgency::urgent:
        return QColor::fromRgbF(0.72f, 0.03f, 0.1f);
    }
    // Reached only by a value outside the enumeration, which gets the colour of `occasion`.
    return QColor::fromRgbF(0.1f, 0.4f, 0.25f);
}

QString callbackAlertDetail(const parlume::CallbackRequest& request, const QDateTime& now)
{
    // An agreed time takes precedence over the urgency, so an answered `urgent` request shows its
    // time and not its word.
    if (const std::optional<QString> time = request.callBackTimeText(now)) return *time;
    if (request.urgency == parlume::CallbackUrgency::occasion) return {};
    return parlume::label(request.urgency);
}

// Members are initialised in the order they are declared, and currentDate_ comes before reply_:
// the clock is copied out before the environment is moved into the reply model.
CallbackBannerModel::CallbackBannerModel(CallbackRequestsModel& requests, ConversationDirectory& directory,
                                         VideoCallModel* video, CallbackResponseModel::Environment environment,
                                         QObject* parent)
    : QObject(parent), requests_(requests), people_(directory), currentDate_(environment.currentDate),
      reply_(new CallbackResponseModel(requests, directory, video, std::move(environment), this))
{
    for (const auto signal : {&CallbackRequestsModel::bannerChanged, &CallbackRequestsModel::requestsChanged,
                              &CallbackRequestsModel::feedbackChanged})
        connect(&requests_, signal, this, &CallbackBannerModel::refresh);
    // The caller's name follows the contacts and the conversations' titles.
    for (const auto signal : {&ConversationDirectory::settingsChanged, &ConversationDirectory::chatPresentationsChanged,
                              &ConversationDirectory::contactProfilesChanged})
        connect(&directory, signal, this, &CallbackBannerModel::changed);
    // Takes up a request that was already standing before the signals were connected.
    refresh();
}

void CallbackBannerModel::refresh()
{
    shown_ = requests_.bannerRequest();
    // The reply model is set before changed() goes out, so that whoever reacts finds it on the
    // same request as the strip.
    reply_->setRequest(shown_);
    Q_EMIT changed();
}

QString CallbackBannerModel::alertTitle() const
{
    if (!shown_) return {};
    return callbackContactName(shown_->caller, people_) + QStringLiteral(" aimerait être rappelé");
}

QString CallbackBannerModel::alertDetail() const
{
    if (!shown_) return {};
    return callbackAlertDetail(*shown_, currentDate_ ? currentDate_() : QDateTime::currentDateTimeUtc());
}

QColor CallbackBannerModel::alertColor() const
{
    return callbackAlertColor(shown_ ? shown_->urgency : parlume::CallbackUrgency::occasion);
}

bool CallbackBannerModel::showsFeedback() const
{
    return requests_.feedback().has_value();
}

QString CallbackBannerModel::feedback() const
{
    return requests_.feedback().value_or(QString());
}

void CallbackBannerModel::dismiss()
{
    // The copy in shown_ is left alone here; it is replaced in refresh(), when the shared requests
    // signal a change.
    requests_.dismissBanner();
}

void CallbackBannerModel::closeFeedback()
{
    requests_.clearFeedback();
}

} // namespace zelvo
