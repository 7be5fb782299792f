// Small generic list functions shared by the cores and the workers.
//
// Pure functions over the caller's list; thread-safe as far as the list and the test are.
#pragma once

#include <utility>
#include <vector>

namespace morvane::fn {

// A new list holding, in input order, the elements for which test(element) is true. The
// input is not changed.
template <class T, class Test>
std::vector<T> Filter(const std::vector<T>& list, Test&& test) {
  std::vector<T> out;
  for (const T& v : list) {
    if (test(v)) out.push_back(v);
  }
  return out;
}

// True when test(element) holds for at least one element; elements are tried in order and the
// first that passes ends the search. An empty list gives false.
template <class T, class Test>
bool Any(const std::vector<T>& list, Test&& test) {
  for (const T& v : list) {
    if (test(v)) return true;
  }
  return false;
}

}  // namespace morvane::fn
