# 32-bit Raspberry Pi OS (armhf): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
# Needs g++-arm-linux-gnueabihf, qemu-user and the armhf -dev libraries.
set(QP_TRIPLET arm-linux-gnueabihf)
set(QP_PROCESSOR arm)
set(QP_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
