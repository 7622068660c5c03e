// A list of texts that costs one pointer while it is empty.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quilm_sql::tokens {

inline const std::vector<std::string> kNoTexts;  // constant-initialised: no guard

// A list of texts that is nearly always empty, such as the comments of a token or of a tree
// record: one pointer, with the list on the heap only once it holds a text. A token carries two
// and a record up to three, and a tree or token list larger than the caches costs its reading
// time per byte.
class TextList {
 public:
  using List = std::vector<std::string>;
  using value_type = std::string;
  using iterator = List::iterator;
  using const_iterator = List::const_iterator;

  TextList() = default;
  TextList(List list) { assign(std::move(list)); }  // NOLINT: implicit by design
  TextList(std::initializer_list<std::string> list) { assign(List(list)); }
  // Copies test for the usual empty list in line: a copied tree copies a list per record.
  TextList(const TextList& other) {
    if (other.list_) assign(*other.list_);
  }
  TextList(TextList&&) noexcept = default;
  TextList& operator=(const TextList& other) {
    if (this == &other) return *this;
    if (other.list_) {
      assign(*other.list_);
    } else {
      clear();
    }
    return *this;
  }
  TextList& operator=(TextList&&) noexcept = default;
  TextList& operator=(List list) {
    assign(std::move(list));
    return *this;
  }
  TextList& operator=(std::initializer_list<std::string> list) {
    assign(List(list));
    return *this;
  }

  const List& list() const { return list_ ? *list_ : kNoTexts; }
  operator const List&() const { return list(); }  // NOLINT: implicit by design
  bool empty() const { return !list_ || list_->empty(); }
  std::size_t size() const { return list_ ? list_->size() : 0; }
  const_iterator begin() const { return list().begin(); }
  const_iterator end() const { return list().end(); }
  iterator begin() { return list_ ? list_->begin() : iterator(); }
  iterator end() { return list_ ? list_->end() : iterator(); }
  const std::string& operator[](std::size_t i) const { return (*list_)[i]; }
  std::string& operator[](std::size_t i) { return (*list_)[i]; }
  const std::string& front() const { return list_->front(); }
  const std::string& back() const { return list_->back(); }
  std::string& front() { return list_->front(); }
  std::string& back() { return list_->back(); }

  void clear() { list_.reset(); }
  void push_back(std::string text) { edit().push_back(std::move(text)); }
  // Exchanges the texts with `other`.
  void swap(List& other) {
    if (!list_) {
      if (other.empty()) return;
      list_ = std::make_unique<List>();
    }
    list_->swap(other);
  }
  // With no list yet, the only position there is, end(), is a null iterator.
  template <class It>
  iterator insert(const_iterator at, It first, It last) {
    if (!list_) {
      if (first == last) return iterator();
      list_ = std::make_unique<List>(first, last);
      return list_->begin();
    }
    return list_->insert(at, first, last);
  }
  void resize(std::size_t n) {
    if (n == 0) {
      list_.reset();
    } else {
      edit().resize(n);
    }
  }

  friend bool operator==(const TextList& a, const TextList& b) { return a.list() == b.list(); }
  friend bool operator==(const TextList& a, const List& b) { return a.list() == b; }

 private:
  // The list to change in place, made when there is none.
  List& edit() {
    if (!list_) list_ = std::make_unique<List>();
    return *list_;
  }
  void assign(const List& list) { list_ = list.empty() ? nullptr : std::make_unique<List>(list); }
  void assign(List&& list) {
    list_ = list.empty() ? nullptr : std::make_unique<List>(std::move(list));
  }

  std::unique_ptr<List> list_;
};

}  // namespace quilm_sql::tokens
