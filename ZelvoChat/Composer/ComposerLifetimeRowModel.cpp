#include "ZelvoChat/Composer/ComposerLifetimeRowModel.h"

#include "moc_ComposerLifetimeRowModel.cpp"
