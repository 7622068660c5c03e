// A small optional value for the fields of the syntax tree. The tree instantiates an optional for
// some three hundred field types in the one header that all users of records include; this
// class keeps that cheap where std::optional's machinery would not. It offers the subset of
// std::optional's interface that the tree's users need.
#pragma once

#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace quilm_sql::expressions {

template <class T>
class Opt {
 public:
  using value_type = T;

  Opt() noexcept {}
  Opt(std::nullopt_t) noexcept {}  // NOLINT: implicit like std::optional
  Opt(const T& v) { construct(v); }  // NOLINT
  Opt(T&& v) { construct(std::move(v)); }  // NOLINT
  template <class U, std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                          !std::is_same_v<std::decay_t<U>, T> &&
                                          !std::is_same_v<std::decay_t<U>, Opt> &&
                                          !std::is_same_v<std::decay_t<U>, std::nullopt_t>,
                                      int> = 0>
  Opt(U&& v) {  // NOLINT
    construct(std::forward<U>(v));
  }
  Opt(const Opt& o) {
    if (o.has_) construct(o.value_);
  }
  Opt(Opt&& o) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (o.has_) construct(std::move(o.value_));
  }
  ~Opt() { reset(); }

  Opt& operator=(const Opt& o) {
    if (this == &o) return *this;
    if (o.has_) {
      if (has_) {
        value_ = o.value_;
      } else {
        construct(o.value_);
      }
    } else {
      reset();
    }
    return *this;
  }
  Opt& operator=(Opt&& o) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this == &o) return *this;
    if (o.has_) {
      if (has_) {
        value_ = std::move(o.value_);
      } else {
        construct(std::move(o.value_));
      }
    } else {
      reset();
    }
    return *this;
  }
  Opt& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  template <class U = T, std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Opt> &&
                                              !std::is_same_v<std::decay_t<U>, std::nullopt_t>,
                                          int> = 0>
  Opt& operator=(U&& v) {
    if (has_) {
      value_ = std::forward<U>(v);
    } else {
      construct(std::forward<U>(v));
    }
    return *this;
  }

  template <class... A>
  T& emplace(A&&... args) {
    reset();
    construct(std::forward<A>(args)...);
    return value_;
  }
  void reset() noexcept {
    if (has_) {
      value_.~T();
      has_ = false;
    }
  }

  bool has_value() const noexcept { return has_; }
  explicit operator bool() const noexcept { return has_; }
  T& operator*() & { return value_; }
  const T& operator*() const& { return value_; }
  T&& operator*() && { return std::move(value_); }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  T& value() & { return value_; }
  const T& value() const& { return value_; }
  template <class U>
  T value_or(U&& fallback) const& {
    return has_ ? value_ : static_cast<T>(std::forward<U>(fallback));
  }

  friend bool operator==(const Opt& a, const Opt& b) {
    if (a.has_ != b.has_) return false;
    return !a.has_ || a.value_ == b.value_;
  }
  friend bool operator==(const Opt& a, std::nullopt_t) noexcept { return !a.has_; }

 private:
  template <class... A>
  void construct(A&&... args) {
    ::new (static_cast<void*>(&value_)) T(std::forward<A>(args)...);
    has_ = true;
  }

  union {
    T value_;
  };
  bool has_ = false;
};

}  // namespace quilm_sql::expressions
