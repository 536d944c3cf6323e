#pragma once

#include <memory>

class QQmlEngine;

namespace zelvo {

class AvatarPictures;

// Hands `engine` every picture provider the views draw from. The engine owns them. The avatars'
// provider shares `avatars` with the sidebar's rows; without them it is left out.
void registerViewImageProviders(QQmlEngine& engine, std::shared_ptr<AvatarPictures> avatars);

} // namespace zelvo
