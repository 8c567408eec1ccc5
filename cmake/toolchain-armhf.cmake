# 32-bit Raspberry Pi OS (armhf) on every Pi, the ARMv6 ones (Zero, Zero W,
# 1: ARM1176, VFPv2) included:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake -DQP_TARGET_LIBRARIES=DIR
# Debian's armhf compiler, start files, libgcc and libraries are ARMv7
# (Thumb-2, VFPv3-D16), which an ARM1176 cannot run. So the programs are built
# with Debian's armel cross compiler (ARMv5TE baseline: ARM and Thumb-1 code
# only) for the ARM1176's own ARMv6KZ with VFPv2 (its LDREXD/STREXD make 64-bit
# atomics lock-free), and linked statically against armel's libraries:
# no instruction newer than ARMv6 anywhere in them, and nothing of the Pi's
# own libraries is needed at run time. Inside a static program the soft-float
# calling convention never meets the system's hard-float one; the floating
# point itself runs on the VFP.
# Needs g++-arm-linux-gnueabi, qemu-user, and DIR: the armel static libraries
# the box links (cJSON, inih, ncurses, FUSE, GoogleTest) unpacked as a root
# (usr/include, usr/lib/arm-linux-gnueabi); scripts/package makes it.
set(QP_TRIPLET arm-linux-gnueabi)
set(QP_PROCESSOR arm)
# Unit tests run on an emulated ARM1176, so an ARMv7 instruction fails them.
set(QP_QEMU qemu-arm -cpu arm1176)
set(QP_STATIC ON)
set(CMAKE_C_FLAGS_INIT "-march=armv6kz -mtune=arm1176jzf-s -mfpu=vfp -mfloat-abi=softfp -marm")
set(CMAKE_CXX_FLAGS_INIT "-march=armv6kz -mtune=arm1176jzf-s -mfpu=vfp -mfloat-abi=softfp -marm -include ${CMAKE_CURRENT_LIST_DIR}/armhf-libstdcxx.h")
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
