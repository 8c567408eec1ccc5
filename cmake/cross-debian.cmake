# Shared part of the cross toolchain files: Debian's cross compilers and
# multiarch libraries (dpkg --add-architecture), no separate sysroot. The
# including file sets QP_TRIPLET, QP_PROCESSOR and QP_QEMU first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QP_PROCESSOR})
set(CMAKE_CXX_COMPILER ${QP_TRIPLET}-g++)
set(CMAKE_C_COMPILER ${QP_TRIPLET}-gcc)
# find_library and find_package look in /usr/lib/<triplet> first.
set(CMAKE_LIBRARY_ARCHITECTURE ${QP_TRIPLET})
# pkg-config must see only the target's .pc files (headers are shared).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QP_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# ctest runs the target's test programs under user-mode emulation; -L makes
# the emulator find the target's dynamic loader without binfmt. The loader of
# the cross libc would otherwise take libc.so.6 of the multiarch libc6:<arch>
# (another build, listed in this machine's ld.so.cache) and crash: the search
# path puts the cross libc first, the multiarch libraries follow.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QP_QEMU} -L /usr/${QP_TRIPLET} -E LD_LIBRARY_PATH=/usr/${QP_TRIPLET}/lib)
