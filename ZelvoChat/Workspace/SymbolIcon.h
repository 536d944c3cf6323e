#pragma once

// The symbols' drawings are shared with the areas below the workspace; the workspace's files keep
// reading them from here.
#include "ZelvoChat/Build/SymbolIcon.h"
