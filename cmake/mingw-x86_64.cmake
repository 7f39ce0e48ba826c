# Cross-compiles 64-bit Windows code (the thumbnail handler Explorer loads on 64-bit Windows) with Debian's MinGW-w64 (posix threads,
# which GoogleTest needs). Programs run here under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine64)

# SSE2 is the baseline (Windows 8 and later need it; MSVC's 32-bit default):
# SSE2 code everywhere, and floating point in SSE registers rather than x87.
# Doubles of whole screen sizes times 0.5 are exact either way, so the window
# placement truncates to the same pixel. The kernels of later instruction sets
# are chosen at run time (image/pixel_kernels.cpp).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
