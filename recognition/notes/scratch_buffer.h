// A working table whose cells the caller writes before it reads them: it
// grows without clearing or copying, and a destroyed table hands its memory
// on to the next one of the thread, so that stave after stave works in pages
// already touched instead of fresh zeroed ones.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T>
class ScratchBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  ScratchBuffer() = default;
  ScratchBuffer(const ScratchBuffer& other) { CopyFrom(other); }
  ScratchBuffer& operator=(const ScratchBuffer& other)
  {
    if (this != &other)
      CopyFrom(other);
    return *this;
  }
  ScratchBuffer(ScratchBuffer&& other) noexcept { Swap(other); }
  ScratchBuffer& operator=(ScratchBuffer&& other) noexcept
  {
    Swap(other);
    return *this;
  }
  ~ScratchBuffer() { Recycle(); }

  // n cells, their contents unspecified: what a smaller size held stays
  // only while the memory is not replaced.
  void Resize(size_t n)
  {
    if (n > m_capacity) {
      Recycle();
      Take(n);
    }
    m_size = n;
  }
  size_t size() const { return m_size; }
  T* data() { return m_data.get(); }
  const T* data() const { return m_data.get(); }
  T& operator[](size_t i) { return m_data[i]; }
  const T& operator[](size_t i) const { return m_data[i]; }

 private:
  struct Block {
    std::unique_ptr<T[]> data;
    size_t capacity = 0;
  };
  static constexpr size_t kKept = 4;  // blocks a thread keeps per cell type

  static std::vector<Block>& Pool()
  {
    thread_local std::vector<Block> pool;
    return pool;
  }

  void Swap(ScratchBuffer& other) noexcept
  {
    std::swap(m_data, other.m_data);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_size, other.m_size);
  }

  void CopyFrom(const ScratchBuffer& other)
  {
    Resize(other.m_size);
    std::copy_n(other.data(), other.m_size, data());
  }

  // The smallest kept block that holds n cells, or a new one a half larger
  // at least, so that growing tables allocate a few times only.
  void Take(size_t n)
  {
    std::vector<Block>& pool = Pool();
    auto best = pool.end();
    for (auto it = pool.begin(); it != pool.end(); ++it)
      if (it->capacity >= n && (best == pool.end() || it->capacity < best->capacity))
        best = it;
    if (best != pool.end()) {
      m_data = std::move(best->data);
      m_capacity = best->capacity;
      pool.erase(best);
      return;
    }
    size_t largest = 0;
    for (const Block& b : pool) largest = std::max(largest, b.capacity);
    const size_t capacity = std::max(n, largest * 3 / 2);
    m_data = std::make_unique_for_overwrite<T[]>(capacity);
    m_capacity = capacity;
  }

  // Gives the memory to the thread's pool, in place of its smallest block
  // when the pool is full.
  void Recycle()
  {
    if (!m_data)
      return;
    std::vector<Block>& pool = Pool();
    if (pool.size() < kKept) {
      pool.push_back(Block{std::move(m_data), m_capacity});
    } else {
      auto smallest = std::min_element(pool.begin(), pool.end(),
                                       [](const Block& a, const Block& b) { return a.capacity < b.capacity; });
      if (smallest->capacity < m_capacity)
        *smallest = Block{std::move(m_data), m_capacity};
    }
    m_data.reset();
    m_capacity = m_size = 0;
  }

  std::unique_ptr<T[]> m_data;
  size_t m_capacity = 0, m_size = 0;
};
