// A small tagged union for the tagged enumerations of the syntax tree. std::variant costs several
// seconds of compile time across the tree's 26 tagged enumerations in every file that includes
// the records; this one keeps the records header cheap. Alternatives are distinct types.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace quilm_sql::expressions {

// Holds one value of a type from Ts in an inline byte buffer, with a small index naming which one.
// Constructors and assignments go through construct, which builds the value in the buffer and
// records its index. Copying, moving and destroying go through visit, which uses that index to
// reach the value under its real type. Outside the moment between destroy and construct, the
// buffer holds a live object that index_ must match, so there is no empty state.
template <class... Ts>
class Variant {
  // Gives the position of T in Ts, or sizeof...(Ts) when T is absent. No stored index equals that
  // value, so holds is then false and get_if null.
  template <class T>
  static constexpr std::size_t index_of() {
    constexpr bool same[] = {std::is_same_v<T, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
      if (same[i]) return i;
    }
    return sizeof...(Ts);
  }
  template <std::size_t I, class First, class... Rest>
  struct Nth {
    using type = typename Nth<I - 1, Rest...>::type;
  };
  template <class First, class... Rest>
  struct Nth<0, First, Rest...> {
    using type = First;
  };

 public:
  template <class T>
  static constexpr bool kIsAlternative = index_of<T>() < sizeof...(Ts);
  using First = typename Nth<0, Ts...>::type;

  Variant() { construct<First>(); }
  template <class T, std::enable_if_t<kIsAlternative<std::decay_t<T>>, int> = 0>
  Variant(T&& value) {  // NOLINT: implicit by design
    construct<std::decay_t<T>>(std::forward<T>(value));
  }
  Variant(const Variant& o) {
    o.visit([&](const auto& x) { construct<std::decay_t<decltype(x)>>(x); });
  }
  // The source keeps its index and a moved-from value, which its own destructor still ends.
  Variant(Variant&& o) noexcept {
    o.visit([&](auto& x) { construct<std::decay_t<decltype(x)>>(std::move(x)); });
  }
  ~Variant() { destroy(); }
  Variant& operator=(const Variant& o) {
    if (this != &o) {
      // The copy is made aside first, so a copy constructor that throws leaves this object's old
      // value in place.
      Variant tmp(o);
      *this = std::move(tmp);
    }
    return *this;
  }
  Variant& operator=(Variant&& o) noexcept {
    if (this != &o) {
      destroy();
      o.visit([&](auto& x) { construct<std::decay_t<decltype(x)>>(std::move(x)); });
    }
    return *this;
  }

  std::size_t index() const noexcept { return index_; }
  template <class T>
  bool holds() const noexcept {
    return index_ == index_of<T>();
  }
  template <class T>
  T* get_if() noexcept {
    return holds<T>() ? std::launder(reinterpret_cast<T*>(storage_)) : nullptr;
  }
  template <class T>
  const T* get_if() const noexcept {
    return holds<T>() ? std::launder(reinterpret_cast<const T*>(storage_)) : nullptr;
  }
  // Unchecked: the caller knows the alternative (after index() or holds()).
  template <class T>
  T& get() noexcept {
    return *std::launder(reinterpret_cast<T*>(storage_));
  }
  template <class T>
  const T& get() const noexcept {
    return *std::launder(reinterpret_cast<const T*>(storage_));
  }
  template <class T, class... A>
  T& emplace(A&&... args) {
    destroy();
    construct<T>(std::forward<A>(args)...);
    return get<T>();
  }

  // Calls fn with the held alternative.
  template <class F>
  decltype(auto) visit(F&& fn) {
    using R = decltype(fn(std::declval<First&>()));
    using Call = R (*)(unsigned char*, F&);
    // One entry per alternative, in the order of Ts: with Variant<A, B> holding a B, index_ is 1
    // and entry 1 casts the buffer to B. The return type comes from calling fn on First, so the
    // results for the other alternatives must convert to it.
    static constexpr Call kTable[] = {[](unsigned char* p, F& f) -> R {
      return f(*std::launder(reinterpret_cast<Ts*>(p)));
    }...};
    return kTable[index_](storage_, fn);
  }
  template <class F>
  decltype(auto) visit(F&& fn) const {
    using R = decltype(fn(std::declval<const First&>()));
    using Call = R (*)(const unsigned char*, F&);
    static constexpr Call kTable[] = {[](const unsigned char* p, F& f) -> R {
      return f(*std::launder(reinterpret_cast<const Ts*>(p)));
    }...};
    return kTable[index_](storage_, fn);
  }

 private:
  template <class T, class... A>
  void construct(A&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<A>(args)...);
    index_ = static_cast<std::uint8_t>(index_of<T>());
  }
  // Leaves index_ as it was, so a caller other than the destructor must construct a new value
  // next.
  void destroy() noexcept {
    visit([](auto& x) {
      using T = std::decay_t<decltype(x)>;
      x.~T();
    });
  }

  // Sized and aligned for the most demanding alternative: sizes 8 and 24 give 24 bytes.
  alignas(Ts...) unsigned char storage_[std::max({sizeof(Ts)...})];
  std::uint8_t index_ = 0;
};

}  // namespace quilm_sql::expressions
