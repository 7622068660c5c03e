// Taking records apart for a release, shared by destroy.cpp (the driver and its table by kind)
// and the units that instantiate the release a group of records each (type_groups.h). Include
// it only there.
//
// Taking a record apart replaces its destructor, which would look at every child place a second
// time only to find it emptied. A field that can own no node anywhere (a text, a list of
// identifiers) is destroyed by its own destructor; the parts that can hold nodes (lists of nodes,
// optional clauses, boxed data types and clauses) are taken apart the same way and their storage freed
// without running their destructors, which would find nothing left to do.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/sanitizers.h"
#include "quilm_sql/ast/field_shapes.h"
#include "quilm_sql/ast/reflect.h"
#include "quilm_sql/ast/type_groups.h"

namespace quilm_sql::expressions::destroy_impl {

namespace rf = quilm_sql::expressions::reflect;

// Whether a value of a type can own a node anywhere: every field counts, `inferred_type` and the
// unwalked places too, since a release frees them all. Past the nesting budget the answer is yes,
// which is always safe (the value is then taken apart rather than destroyed whole).
template <class T>
inline constexpr bool kOwnsNodes = field_shapes::holds_node<field_shapes::AllFields, true, T>();

// A node taken out of its place: its kind and payload, which the release frees.
struct Taken {
  Kind kind;
  void* payload;
};

// The nodes taken out and not yet freed. Every child place of a released tree passes through
// here, so stacking is kept to a compare and a store in line.
class Pending {
 public:
  Pending() = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() { ::operator delete(base_); }

  [[gnu::always_inline]] void push(Kind kind, void* payload) {
    if (top_ == end_) grow();
    *top_++ = {kind, payload};
  }
  bool empty() const noexcept { return top_ == base_; }
  Taken pop() noexcept { return *--top_; }
  // The entry that pop() returns next; the stack must not be empty.
  const Taken& next() const noexcept { return top_[-1]; }
  // Keeps no large block after a huge tree.
  void trim() noexcept {
    if (end_ - base_ <= (std::ptrdiff_t{1} << 16)) return;
    ::operator delete(base_);
    base_ = top_ = end_ = nullptr;
  }

 private:
  [[gnu::noinline]] void grow() {
    std::size_t size = static_cast<std::size_t>(top_ - base_);
    std::size_t capacity = std::max<std::size_t>(64, 2 * size);
    auto* bigger = static_cast<Taken*>(::operator new(capacity * sizeof(Taken)));
    if (size != 0) std::memcpy(bigger, base_, size * sizeof(Taken));
    ::operator delete(base_);
    base_ = bigger;
    top_ = bigger + size;
    end_ = bigger + capacity;
  }

  Taken* base_ = nullptr;
  Taken* top_ = nullptr;
  Taken* end_ = nullptr;
};

// Gives the pooled blocks of a released tree back as node_pool::deallocate would, one after
// another: a tree lies in a few chunks in about the order it is read, so the frees are counted
// here and the pool hears of them once per run of blocks in one chunk.
class FreeRun {
 public:
  FreeRun() = default;
  FreeRun(const FreeRun&) = delete;
  FreeRun& operator=(const FreeRun&) = delete;
  ~FreeRun() { flush(); }

  [[gnu::always_inline]] void give_back(void* block, std::size_t size) noexcept {
    if (base::kAddressSanitized || size == 0 || size > node_pool::kLargestPooled) {
      node_pool::deallocate(block, size);
      return;
    }
    std::uintptr_t chunk = reinterpret_cast<std::uintptr_t>(block) & ~(node_pool::kChunkBytes - 1);
    if (chunk == chunk_) {
      ++count_;
      return;
    }
    flush();
    chunk_ = chunk;
    first_ = block;
    count_ = 1;
  }
  void flush() noexcept {
    if (count_ != 0) node_pool::deallocate_in_chunk(first_, count_);
    count_ = 0;
    chunk_ = 0;
  }

 private:
  std::uintptr_t chunk_ = 0;
  void* first_ = nullptr;
  std::size_t count_ = 0;
};

template <class T>
constexpr bool pooled() {
  return requires(void* p) { T::operator delete(p, sizeof(T)); };
}


class Dismantler;
using FreePayload = void (*)(Dismantler&, void*);
// [kind]: the release of a payload of the kind (destroy.cpp). One release function per kind, by
// kind: a call through the table costs a load where a switch over 927 kinds costs a range test
// and two jumps per node.
extern const FreePayload kFreePayload[kKindCount];

[[gnu::always_inline]] inline void free_node(Dismantler& d, Kind kind, void* p) {
  kFreePayload[static_cast<std::size_t>(kind)](d, p);
}

// Takes records apart. Everything a record holds in place is taken apart in line, in one
// function per kind; only what a record holds through a box (a data type inside a data type, or a
// rarely written clause) is taken apart by a call, which also ends the recursion of the types.
class Dismantler {
 public:
  explicit Dismantler(Pending& st) : st_(st) {}

  // Takes `v` apart: its nodes onto the stack, the rest destroyed. Its own destructor must not
  // run afterwards; its storage is the caller's to free.
  template <class T>
  [[gnu::always_inline]] void value(T& v) {
    if constexpr (!kOwnsNodes<T>) {
      std::destroy_at(&v);
    } else if constexpr (std::is_same_v<T, Expression>) {
      if (void* p = detail::NodeAccess::payload(v)) {
        if (outer_) {
          // The children of a record taken from the stack are freed at once, one level down,
          // and only theirs are stacked: half of the nodes never pass through the stack.
          outer_ = false;
          free_node(*this, v.kind(), p);
          outer_ = true;
        } else {
          // Read when it is taken back from the stack: fetching it now overlaps the wait for
          // memory with the release of the records taken before it.
          __builtin_prefetch(p);
          st_.push(v.kind(), p);
        }
      }
    } else if constexpr (rf::IsOptional<T>::value) {
      if (v) value(*v);
    } else if constexpr (rf::IsOptBox<T>::value) {
      if (auto* q = v.get()) boxed(q);
    } else if constexpr (rf::IsBox<T>::value) {
      if (v.has_value()) boxed(&*v);
    } else if constexpr (rf::IsVector<T>::value) {
      using E = typename T::value_type;
      for (E& x : v) value(x);
      if (v.data() != nullptr) std::allocator<E>().deallocate(v.data(), v.capacity());
    } else if constexpr (rf::IsPair<T>::value) {
      value(v.first);
      value(v.second);
    } else if constexpr (rf::IsTuple<T>::value) {
      std::apply([&](auto&... x) { (value(x), ...); }, v);
    } else if constexpr (rf::Record<T>::is) {
      field_shapes::Fields<T>::all(*this, v);
    } else if constexpr (rf::Tagged<T>::is) {
      v.v.visit([&](auto& x) { value(x); });
    } else {
      static_assert(rf::kDependentFalse<T>, "field shape without release");
    }
  }

  // Takes apart and frees the value of a box.
  template <class T>
  [[gnu::noinline]] void boxed(T* q) {
    value(*q);
    free_block(q);
  }

  // Frees the block of a record made by `new T` once it has been taken apart.
  template <class T>
  [[gnu::always_inline]] void free_block(T* r) noexcept {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    if constexpr (pooled<T>()) {
      blocks_.give_back(r, sizeof(T));
    } else {
      ::operator delete(static_cast<void*>(r));
    }
  }

 private:
  Pending& st_;
  FreeRun blocks_;
  bool outer_ = true;  // the record being taken apart is not a child freed at once
};

// Takes apart and frees a payload of type P. Out of line, in the unit of the type's group.
template <class P>
[[gnu::noinline]] void free_payload(Dismantler& d, void* p) {
  if constexpr (!std::is_empty_v<P>) {
    auto* r = static_cast<P*>(p);
    d.value(*r);
    d.free_block(r);
  }
}

#define QS_RECORD_ENTRY(T) extern template void free_payload<T>(Dismantler&, void*);
#define QS_TAGGED_ENTRY(T) QS_RECORD_ENTRY(T)
#define QS_VARIANT_ENTRY(E, V)
QS_ALL_TYPES
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY

}  // namespace quilm_sql::expressions::destroy_impl

#ifdef QS_GROUP_ROWS
namespace quilm_sql::expressions::destroy_impl {
#define QS_RECORD_ENTRY(T) template void free_payload<T>(Dismantler&, void*);
#define QS_TAGGED_ENTRY(T) QS_RECORD_ENTRY(T)
#define QS_VARIANT_ENTRY(E, V)
QS_TYPES_OF(QS_GROUP_ROWS)
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY
}  // namespace quilm_sql::expressions::destroy_impl
#endif
