// Tab: the host's plain growable array, and the node list the host hands to modules.
#pragma once

#include <cstddef>
#include <vector>

class INode;

template <class T>
class Tab {
 public:
  int Count() const { return static_cast<int>(items.size()); }
  // Appends num items copied from el; answers the index of the first.
  int Append(int num, const T* el, int /*allocExtra*/ = 0) {
    const int at = Count();
    if (num > 0 && el) items.insert(items.end(), el, el + num);
    return at;
  }
  // Inserts num items at index at (clamped to the ends); answers where they went.
  int Insert(int at, int num, const T* el) {
    at = at < 0 ? 0 : (at > Count() ? Count() : at);
    if (num > 0 && el) items.insert(items.begin() + at, el, el + num);
    return at;
  }
  // Removes num items from start; answers how many remain.
  int Delete(int start, int num) {
    if (start >= 0 && num > 0 && start < Count()) {
      const int end = start + num > Count() ? Count() : start + num;
      items.erase(items.begin() + start, items.begin() + end);
    }
    return Count();
  }
  void ZeroCount() { items.clear(); }
  void SetCount(int n) { items.resize(n > 0 ? static_cast<size_t>(n) : 0); }
  T& operator[](int i) { return items[static_cast<size_t>(i)]; }
  const T& operator[](int i) const { return items[static_cast<size_t>(i)]; }
  // The address of item i, or none for an empty tab.
  T* Addr(int i) { return items.empty() ? nullptr : items.data() + i; }

 private:
  std::vector<T> items;
};

class INodeTab : public Tab<INode*> {};
