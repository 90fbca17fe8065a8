// recipe/shared_list.h: a list shared between copies until one changes it.
//
// Every slider change copies the whole recipe and the develop session keeps
// whole recipes on its undo stack, while the lists (masks, spots) change
// rarely. Copies share one immutable vector; `edit()` gives a private one
// first when the vector is shared (copy on write), so copies stay
// independent values.
//
// Example:
//   SharedList<int> a{1, 2};
//   SharedList<int> b = a;    // no element copied
//   b.edit().push_back(3);    // b copies, a keeps {1, 2}
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

namespace zelto {

template <class T>
class SharedList {
 public:
  SharedList() = default;
  SharedList(std::initializer_list<T> items) : items_(std::make_shared<std::vector<T>>(items)) {}
  SharedList(std::vector<T> items) : items_(std::make_shared<std::vector<T>>(std::move(items))) {}

  const std::vector<T>& get() const { return items_ ? *items_ : none(); }
  operator const std::vector<T>&() const { return get(); }
  /// The list for changing in place; copies the elements first when shared.
  std::vector<T>& edit() {
    if (!items_) {
      items_ = std::make_shared<std::vector<T>>();
    } else if (items_.use_count() > 1) {
      items_ = std::make_shared<std::vector<T>>(*items_);
    }
    return *items_;
  }

  std::size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }
  const T& operator[](std::size_t i) const { return get()[i]; }
  auto begin() const { return get().begin(); }
  auto end() const { return get().end(); }
  void push_back(T value) { edit().push_back(std::move(value)); }
  void clear() { items_.reset(); }

  friend bool operator==(const SharedList& a, const SharedList& b) {
    return a.get() == b.get();  // elementwise, so a NaN still equals nothing
  }

 private:
  static const std::vector<T>& none() {
    static const std::vector<T> nothing;
    return nothing;
  }
  std::shared_ptr<std::vector<T>> items_;
};

}  // namespace zelto
