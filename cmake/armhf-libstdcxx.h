// Included first in every C++ file of the armhf build (cmake/toolchain-armhf.cmake).
// armel's libstdc++ was built for ARMv5TE, where an int's atomics are not always
// lock-free, so it holds no futex-based waits; code built for ARMv6 would pick
// them in the headers (std::future) and fail to link. Without the futex the
// headers use the same mutex-and-condition-variable waits as the library.
#include <bits/c++config.h>
#undef _GLIBCXX_HAVE_LINUX_FUTEX
