# Cross build for 64-bit Windows with Debian's mingw-w64 (GCC, posix thread model),
# with tests run under Wine:
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix flavour is named explicitly: the default (win32) one lacks std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kvx_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kvx_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kvx_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${kvx_mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${kvx_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# M_PI and the other math constants, which glibc declares by default but strict-ANSI mingw only on request.
set(CMAKE_C_FLAGS_INIT "-D_USE_MATH_DEFINES")
set(CMAKE_CXX_FLAGS_INIT "-D_USE_MATH_DEFINES")

# Static runtime: the binaries need no libstdc++, libgcc or winpthread DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables run under 64-bit Wine, headless, in a prefix of this build tree.
find_program(KVX_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
set(KVX_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the Windows tests run in")
if(KVX_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    env -u DISPLAY "WINEPREFIX=${KVX_WINE_PREFIX}" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
    "${KVX_WINE64}")
endif()
