# Cross-compiles gradlow into a 64-bit Windows console program with
# MinGW-w64. The program starts no threads, so either thread model of the
# compiler serves; the win32 one needs no winpthread library. libgcc and
# libstdc++ are linked statically so that gradlow.exe runs without DLLs of
# the compiler beside it.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The tests and benchmarks are left out of a cross build by themselves;
# `cpack` in the build directory makes the Windows zip.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GRADLOW_MINGW_TRIPLE x86_64-w64-mingw32)

# Prefer an explicit thread model, so the build does not depend on where the
# unsuffixed compiler name points; -DCMAKE_CXX_COMPILER=...-g++-posix picks
# the other one.
if(NOT CMAKE_CXX_COMPILER)
  foreach(model win32 posix)
    find_program(GRADLOW_MINGW_CXX ${GRADLOW_MINGW_TRIPLE}-g++-${model})
    if(GRADLOW_MINGW_CXX)
      break()
    endif()
  endforeach()
  if(NOT GRADLOW_MINGW_CXX)
    find_program(GRADLOW_MINGW_CXX ${GRADLOW_MINGW_TRIPLE}-g++ REQUIRED)
  endif()
  set(CMAKE_CXX_COMPILER ${GRADLOW_MINGW_CXX})
endif()
find_program(CMAKE_RC_COMPILER ${GRADLOW_MINGW_TRIPLE}-windres)
find_program(CMAKE_AR ${GRADLOW_MINGW_TRIPLE}-ar)
find_program(CMAKE_RANLIB ${GRADLOW_MINGW_TRIPLE}-ranlib)
# CPack strips the program of the zip with it.
find_program(CMAKE_STRIP ${GRADLOW_MINGW_TRIPLE}-strip)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Look for libraries and headers of the target only, programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${GRADLOW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Where wine is installed, programs of the build can be run through it
# (CTest does so for tests whose command is a target of the build).
find_program(GRADLOW_WINE wine)
if(GRADLOW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GRADLOW_WINE})
endif()
