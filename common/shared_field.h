// Whole-field reads and writes of state that several threads or processes share
// without a lock (the status block, the configuration record, endpoint and
// client records). Relaxed atomics: each field is seen either before or after a
// write, never torn, and the compiler may not cache it across loop passes.
#pragma once

#include <atomic>

template <class T>
T load_field(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <class T, class V>
void store_field(T& field, V value) {
  std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_relaxed);
}
