# 64-bit Raspberry Pi OS (arm64): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
# Needs g++-aarch64-linux-gnu, qemu-user and the arm64 -dev libraries.
set(QP_TRIPLET aarch64-linux-gnu)
set(QP_PROCESSOR aarch64)
set(QP_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
