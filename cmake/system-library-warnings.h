// Warnings that a system library raises in its own headers, each silenced only around the header
// that raises it, for the library it is for. Every source file includes this first (the build
// passes it with -include), so that the state holds wherever the header is instantiated from.
#pragma once

// libstdc++ 12 calls its own deprecated std::get_temporary_buffer from std::stable_sort, and Clang 19
// reports that call in every file that sorts stably (libstdc++ 13 calls an internal twin instead).
#if defined(__clang__) && __has_include(<bits/stl_tempbuf.h>)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <bits/stl_tempbuf.h>
#pragma clang diagnostic pop
#endif
