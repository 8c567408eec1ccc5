# Shared part of the cross toolchain files: Debian's cross compilers, and the
# target's libraries either from multiarch (dpkg --add-architecture) or, for a
# static build (QP_STATIC), from the folder QP_TARGET_LIBRARIES. The including
# file sets QP_TRIPLET, QP_PROCESSOR and QP_QEMU first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QP_PROCESSOR})
set(CMAKE_CXX_COMPILER ${QP_TRIPLET}-g++)
set(CMAKE_C_COMPILER ${QP_TRIPLET}-gcc)
# find_library and find_package look in lib/<triplet> first.
set(CMAKE_LIBRARY_ARCHITECTURE ${QP_TRIPLET})
if(QP_STATIC)
  # try_compile projects see the toolchain file but not the cache.
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QP_TARGET_LIBRARIES)
  if(NOT IS_DIRECTORY "${QP_TARGET_LIBRARIES}/usr/lib/${QP_TRIPLET}")
    message(FATAL_ERROR "QP_TARGET_LIBRARIES is '${QP_TARGET_LIBRARIES}': a folder with usr/lib/${QP_TRIPLET} (scripts/package makes it)")
  endif()
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
  # That folder first, then the machine's own (headers such as Boost's).
  set(CMAKE_FIND_ROOT_PATH ${QP_TARGET_LIBRARIES} /)
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
  set(ENV{PKG_CONFIG_LIBDIR} ${QP_TARGET_LIBRARIES}/usr/lib/${QP_TRIPLET}/pkgconfig:${QP_TARGET_LIBRARIES}/usr/share/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${QP_TARGET_LIBRARIES})
  # Static programs need no dynamic loader or library path under emulation.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QP_QEMU})
else()
  # pkg-config must see only the target's .pc files (headers are shared).
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QP_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  # ctest runs the target's test programs under user-mode emulation; -L makes
  # the emulator find the target's dynamic loader without binfmt. The loader of
  # the cross libc would otherwise take libc.so.6 of the multiarch libc6:<arch>
  # (another build, listed in this machine's ld.so.cache) and crash: the search
  # path puts the cross libc first, the multiarch libraries follow.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QP_QEMU} -L /usr/${QP_TRIPLET} -E LD_LIBRARY_PATH=/usr/${QP_TRIPLET}/lib)
endif()
