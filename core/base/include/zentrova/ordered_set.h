#pragma once

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace zentrova {

// An insertion-ordered set; iteration follows insertion order.
template <class T>
class OrderedSet {
public:
    bool contains(const T& item) const { return _index.count(item) != 0; }
    // Returns false when the item was present already (its place is kept).
    bool insert(const T& item) {
        if (!_index.insert(item).second) return false;
        _items.push_back(item);
        return true;
    }
    bool erase(const T& item) {
        if (_index.erase(item) == 0) return false;
        _items.erase(std::find(_items.begin(), _items.end(), item));
        return true;
    }
    void clear() {
        _items.clear();
        _index.clear();
    }
    size_t size() const { return _items.size(); }
    bool empty() const { return _items.empty(); }
    auto begin() const { return _items.begin(); }
    auto end() const { return _items.end(); }
    const std::vector<T>& items() const { return _items; }

private:
    std::vector<T> _items;
    std::unordered_set<T> _index;
};

}  // namespace zentrova
