// A single value shared between threads without a lock.
//
// The receiver's threads exchange settings and flags as plain values that one side writes and
// the other only reads (or tests). Relaxed<T> keeps that model, with defined behaviour: every
// load and store is a relaxed atomic, so no torn reads, no data race, and no ordering cost on
// the hot path. It reads and assigns like the plain value it stands for.
#pragma once

#include <atomic>

template <class T>
class Relaxed {
  public:
    constexpr Relaxed() noexcept : value_(T{}) {}
    constexpr Relaxed(T v) noexcept : value_(v) {}  // NOLINT: implicit by design
    Relaxed(const Relaxed& other) noexcept : value_(other.load()) {}
    Relaxed& operator=(const Relaxed& other) noexcept {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T v) noexcept {
        store(v);
        return *this;
    }
    operator T() const noexcept { return load(); }  // NOLINT: implicit by design

    T load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void store(T v) noexcept { value_.store(v, std::memory_order_relaxed); }
    // Read-modify-write by the single writer of the value: a load and a store, not an atomic
    // increment (readers only ever see one of the two values).
    T operator++(int) noexcept {
        T old = load();
        store(old + 1);
        return old;
    }
    T operator--(int) noexcept {
        T old = load();
        store(old - 1);
        return old;
    }
    Relaxed& operator+=(T d) noexcept {
        store(load() + d);
        return *this;
    }
    Relaxed& operator-=(T d) noexcept {
        store(load() - d);
        return *this;
    }

  private:
    std::atomic<T> value_;
};
