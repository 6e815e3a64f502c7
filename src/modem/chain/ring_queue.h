// A first-in first-out queue on a ring of slots that are reused, so that passing items through
// it does not allocate once it has room for as many as wait at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

/// The ring doubles when it is full (a reader that has fallen behind loses nothing); it never
/// shrinks. Not thread-safe: the owner locks.
template <typename T>
class RingQueue {
 public:
  explicit RingQueue(std::size_t capacity) : m_slots(std::max<std::size_t>(capacity, 1)) {}

  bool empty() const { return m_size == 0; }
  std::size_t size() const { return m_size; }
  std::size_t capacity() const { return m_slots.size(); }

  void push(T item) {
    if (m_size == m_slots.size()) grow();
    m_slots[(m_head + m_size) % m_slots.size()] = std::move(item);
    ++m_size;
  }

  /// Moves the oldest item into `*out`; false when there is none.
  bool pop(T* out) {
    if (m_size == 0) return false;
    *out = std::move(m_slots[m_head]);
    m_head = (m_head + 1) % m_slots.size();
    --m_size;
    return true;
  }

 private:
  void grow() {
    std::vector<T> bigger(2 * m_slots.size());
    for (std::size_t i = 0; i < m_size; ++i) bigger[i] = std::move(m_slots[(m_head + i) % m_slots.size()]);
    m_slots.swap(bigger);
    m_head = 0;
  }

  std::vector<T> m_slots;
  std::size_t m_head = 0;
  std::size_t m_size = 0;
};
