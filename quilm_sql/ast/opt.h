// A small optional value for the fields of the syntax tree. The tree instantiates an optional for
// some three hundred field types in the one header that all users of records include; this
// class keeps that cheap where std::optional's machinery would not. It offers the subset of
// std::optional's interface that the tree's users need.
#pragma once

#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "quilm_sql/tokens/span.h"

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

// An optional position in the sixteen bytes of the position itself. A name, a column or a call
// carries one and nearly always leaves it absent: a flag beside it cost a padded word in the
// commonest records, and an owning pointer a test and a call wherever one is copied or freed.
// Absent is the position whose four numbers are all the largest: the tokenizer's positions stop
// far below it (the parse's input is capped far under 4 GiB), so it stands for no token. Copied,
// compared and destroyed as the plain value it is.
template <>
class Opt<tokens::Span> {
 public:
  using value_type = tokens::Span;

  constexpr Opt() noexcept = default;
  constexpr Opt(std::nullopt_t) noexcept {}  // NOLINT: implicit like std::optional
  constexpr Opt(const tokens::Span& v) noexcept : value_(v) {}  // NOLINT
  constexpr Opt& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  constexpr Opt& operator=(const tokens::Span& v) noexcept {
    value_ = v;
    return *this;
  }

  template <class... A>
  constexpr tokens::Span& emplace(A&&... args) noexcept {
    value_ = tokens::Span{std::forward<A>(args)...};
    return value_;
  }
  constexpr void reset() noexcept { value_ = kAbsent; }

  constexpr bool has_value() const noexcept { return !(value_ == kAbsent); }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr tokens::Span& operator*() noexcept { return value_; }
  constexpr const tokens::Span& operator*() const noexcept { return value_; }
  constexpr tokens::Span* operator->() noexcept { return &value_; }
  constexpr const tokens::Span* operator->() const noexcept { return &value_; }
  constexpr tokens::Span& value() noexcept { return value_; }
  constexpr const tokens::Span& value() const noexcept { return value_; }
  constexpr tokens::Span value_or(const tokens::Span& fallback) const noexcept {
    return has_value() ? value_ : fallback;
  }

  // Absent has one form, so the values alone decide.
  friend constexpr bool operator==(const Opt& a, const Opt& b) noexcept {
    return a.value_ == b.value_;
  }
  friend constexpr bool operator==(const Opt& a, std::nullopt_t) noexcept {
    return !a.has_value();
  }

 private:
  static constexpr tokens::Span kAbsent{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
  tokens::Span value_ = kAbsent;
};

static_assert(sizeof(Opt<tokens::Span>) == sizeof(tokens::Span));
static_assert(std::is_trivially_copyable_v<Opt<tokens::Span>>);

}  // namespace quilm_sql::expressions
