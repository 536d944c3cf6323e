# The one compiler of every build: Clang 19 from Debian 12, over the system's libstdc++ and the
# same Qt and QCoro packages. GCC 12 miscompiled coroutines (temporaries of an awaited expression
# in a condition, `co_return co_await`, awaits in loop headers) in ways only a crash or a sanitizer
# run found, late.
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
