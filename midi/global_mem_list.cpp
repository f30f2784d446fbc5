/*
 * Keeps a doubly linked list in one array, with nodes named by index and null data marking a free
 * node. Inserting takes a node, stores its data and links it; removing unlinks before freeing,
 * because the free list reuses the link fields. Growing replaces the array, so indices survive an
 * allocation but Node pointers and references do not. Large arrays pass between lists through a
 * shared store guarded by a mutex.
 */
#include "midi/global_mem_list.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

using Node = CGlobalMemList::Node;

// Large node arrays a list lets go are handed to the next list that grows:
// a fresh array costs a page fault for every 4 KiB on first use, which was
// most of the time of reading a file. At most kKeptBytes are kept.
constexpr uint32_t kRecycleFrom = 8192;  // nodes
// 128 MiB. At 16 bytes a node the largest array takes just under 1 MiB, so 128 of those fit.
constexpr size_t kKeptBytes = size_t(128) << 20;

// The bytes field is the sum of the sizes of the arrays held; it and the vector are used only with
// the mutex locked.
struct KeptArrays {
  struct Array {
    std::unique_ptr<Node[]> nodes;
    uint32_t capacity;
  };
  std::mutex mutex;
  std::vector<Array> arrays;
  size_t bytes = 0;
};

KeptArrays& Kept()
{
  static auto* kept = new KeptArrays;  // outlives every list
  return *kept;
}

void KeepArray(std::unique_ptr<Node[]> nodes, uint32_t capacity)
{
  // The array was passed by value, so one turned away here or by the limit below is freed on
  // return.
  if (!nodes || capacity < kRecycleFrom)
    return;
  KeptArrays& kept = Kept();
  const std::lock_guard lock(kept.mutex);
  if (kept.bytes + capacity * sizeof(Node) > kKeptBytes)
    return;
  kept.bytes += capacity * sizeof(Node);
  kept.arrays.push_back({std::move(nodes), capacity});
}

// A kept array of at least wanted nodes and not much more; its capacity in
// *capacity.
std::unique_ptr<Node[]> TakeArray(uint32_t wanted, uint32_t* capacity)
{
  if (wanted < kRecycleFrom)
    return nullptr;
  KeptArrays& kept = Kept();
  const std::lock_guard lock(kept.mutex);
  auto best = kept.arrays.end();
  // Takes the smallest array that fits and is at most half as large again: for 10000 nodes, one of
  // 10000 to 15000.
  for (auto it = kept.arrays.begin(); it != kept.arrays.end(); ++it)
    if (it->capacity >= wanted && it->capacity <= wanted + wanted / 2 &&
        (best == kept.arrays.end() || it->capacity < best->capacity))
      best = it;
  if (best == kept.arrays.end())
    return nullptr;
  std::unique_ptr<Node[]> nodes = std::move(best->nodes);
  *capacity = best->capacity;
  kept.bytes -= best->capacity * sizeof(Node);
  kept.arrays.erase(best);
  return nodes;
}

}  // namespace

void* CGlobalMemList::Promote(uint16_t index) const
{
  // A compact word without an owner to read it is no data anyone can use.
  return m_promoter ? m_promoter(m_owner, index) : nullptr;
}

void CGlobalMemList::Init()
{
  // The array, promoter and owner are left alone, so an emptied list can still promote compact
  // entries.
  m_tail = m_head = m_freeHead = 0;
  m_capacity = m_count = m_freeCount = m_highWater = 0;
}

void CGlobalMemList::Free()
{
  // The header still describes the array given up here, so a list that will be used again needs
  // Init next, as in RemoveAll.
  KeepArray(std::move(m_nodes), m_capacity);
  m_nodes.reset();
}

void CGlobalMemList::RemoveAll()
{
  Free();
  Init();
}

bool CGlobalMemList::Grow(uint32_t newCapacity)
{
  // Two attempts, as the allocation is retried once after compaction.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Each simulated failure uses up one attempt: a count of 1 still succeeds on the second pass,
    // and 2 makes the call fail.
    if (m_failAllocations > 0) {
      --m_failAllocations;
      continue;
    }
    try {
      uint32_t capacity = newCapacity;
      std::unique_ptr<Node[]> nodes = TakeArray(newCapacity, &capacity);
      if (!nodes)
        nodes.reset(new Node[newCapacity]);
      // Slots above the high-water index hold leftovers or uninitialised memory, so code that
      // raises the index must also write the node.
      if (m_nodes)
        std::copy_n(m_nodes.get(), size_t(m_highWater) + 1, nodes.get());
      // Passes the old capacity along with the old array, so m_capacity may change only
      // afterwards.
      KeepArray(std::exchange(m_nodes, std::move(nodes)), m_capacity);
      // Fits 16 bits, as the callers ask for at most kMaxCapacity and kept arrays are no larger.
      m_capacity = static_cast<uint16_t>(capacity);
      return true;
    } catch (const std::bad_alloc&) {
    }
  }
  return false;
}

bool CGlobalMemList::Reserve(uint32_t nodes)
{
  // One slot is added because slot 0 is not used: 3000 entries need 3001. A request for 70000 is
  // cut to 65534 and can still succeed, so true does not promise room for all.
  const uint32_t wanted = std::min<uint32_t>(std::max<uint32_t>(nodes + 1, kFirstCapacity), kMaxCapacity);
  return wanted <= m_capacity || Grow(wanted);
}

bool CGlobalMemList::FirstAllocation()
{
  if (m_capacity != 0)
    return true;
  return Grow(kFirstCapacity);
}

// The node returned is not linked and its data is still null, so it counts as free until the
// caller stores a pointer.
uint16_t CGlobalMemList::AllocNode()
{
  if (!FirstAllocation())
    return 0;
  if (m_freeHead != 0) {
    const uint16_t index = TakeFreeNode(0);
    if (index != 0)
      ++m_count;
    return index;
  }
  // The last usable index is m_capacity - 1, so 1000 slots hold 999 nodes before the array grows
  // to 1500.
  if (m_highWater + 1 >= m_capacity) {
    if (m_capacity >= kMaxCapacity)
      return 0;
    const uint32_t grown = std::min<uint32_t>(uint32_t(m_capacity) * 150 / 100, kMaxCapacity);
    if (!Grow(grown))
      return 0;
  }
  ++m_count;
  ++m_highWater;
  m_nodes[m_highWater] = Node{};
  return m_highWater;
}

uint16_t CGlobalMemList::AllocNodeAt(uint16_t index)
{
  if (index == 0 || index > kMaxCapacity - 1)
    return 0;
  if (!FirstAllocation())
    return 0;
  if (index <= m_highWater) {
    // Only a free node below the high-water mark can be taken.
    const uint16_t taken = m_freeHead != 0 ? TakeFreeNode(index) : 0;
    if (taken != 0)
      ++m_count;
    return taken;
  }
  if (index >= m_capacity) {
    // For index 2000 the capacity goes from 1000 through 1500 to 2250. The cap below still leaves
    // room, since index is at most 65533.
    uint32_t grown = m_capacity;
    while (grown <= index) grown = grown * 150 / 100;
    if (!Grow(std::min<uint32_t>(grown, kMaxCapacity)))
      return 0;
  }
  // Slots jumped over go on the free list, so that each slot up to the high-water index is
  // initialised. Going from 3 to 6 pushes 4 and 5, and 5 is reused first.
  for (uint32_t skipped = uint32_t(m_highWater) + 1; skipped < index; ++skipped) {
    m_highWater = static_cast<uint16_t>(skipped);
    PushFreeNode(static_cast<uint16_t>(skipped));
  }
  m_highWater = index;
  m_nodes[index] = Node{};
  ++m_count;
  return index;
}

void CGlobalMemList::FreeNode(uint16_t index)
{
  // This checks the range only. The node must be in use and already unlinked, or the free list and
  // the count go wrong.
  if (!Valid(index))
    return;
  if (index == m_highWater) {
    m_nodes[index] = Node{};
    --m_highWater;
    // Free nodes just below the top are dropped too, and leave the free list because it must not
    // name slots above the high-water index. With 4 free, freeing 5 brings the index down to 3.
    while (m_highWater > 0 && m_nodes[m_highWater].data == nullptr) {
      TakeFreeNode(m_highWater);
      m_nodes[m_highWater] = Node{};
      --m_highWater;
    }
  } else {
    PushFreeNode(index);
  }
  if (m_count > 0)
    --m_count;
}

uint16_t CGlobalMemList::TakeFreeNode(uint16_t index)
{
  if (m_capacity == 0 || m_freeHead == 0)
    return 0;
  // Zero or an index past the high-water mark asks for the most recently freed node.
  if (index == 0 || index > m_highWater)
    index = m_freeHead;
  Node& node = m_nodes[index];
  if (node.data != nullptr)
    return 0;
  // With free nodes 5, 4, 2 from the head, taking 4 sets prev of 5 to 2 and next of 2 to 5.
  const uint16_t nextFree = node.prev;
  const uint16_t prevFree = node.next;
  if (prevFree != 0)
    m_nodes[prevFree].prev = nextFree;
  else
    m_freeHead = nextFree;
  if (nextFree != 0)
    m_nodes[nextFree].next = prevFree;
  node.prev = node.next = 0;
  if (m_freeCount > 0)
    --m_freeCount;
  return index;
}

uint16_t CGlobalMemList::PushFreeNode(uint16_t index)
{
  if (m_capacity == 0 || index == 0 || index >= m_capacity)
    return 0;
  if (index > m_highWater) {
    // Each inner call finds its index equal to the high-water index, so the recursion is one level
    // deep.
    for (uint32_t skipped = uint32_t(m_highWater) + 1; skipped < index; ++skipped) {
      m_highWater = static_cast<uint16_t>(skipped);
      PushFreeNode(static_cast<uint16_t>(skipped));
    }
    m_highWater = index;
  }
  Node& node = m_nodes[index];
  node.data = nullptr;
  node.prev = m_freeHead;  // next free
  node.next = 0;           // previous free
  if (m_freeHead != 0)
    m_nodes[m_freeHead].next = index;
  m_freeHead = index;
  ++m_freeCount;
  return index;
}

// A zero neighbour means the node was at an end, so the tail or head moves instead. The data
// stays, which lets the Move methods link the node again.
void CGlobalMemList::Unlink(uint16_t index)
{
  Node& node = m_nodes[index];
  if (node.next != 0)
    m_nodes[node.next].prev = node.prev;
  else
    m_tail = node.prev;
  if (node.prev != 0)
    m_nodes[node.prev].next = node.next;
  else
    m_head = node.next;
  node.prev = node.next = 0;
}

void CGlobalMemList::LinkAfter(uint16_t anchor, uint16_t index)
{
  // Anchor 0 stands for the place before the head. On an empty list the successor is 0 as well,
  // and the node becomes both head and tail.
  const uint16_t successor = anchor != 0 ? m_nodes[anchor].next : m_head;
  if (successor != 0)
    m_nodes[successor].prev = index;
  else
    m_tail = index;
  if (anchor != 0)
    m_nodes[anchor].next = index;
  else
    m_head = index;
  m_nodes[index].prev = anchor;
  m_nodes[index].next = successor;
}

void CGlobalMemList::LinkBefore(uint16_t anchor, uint16_t index)
{
  // Before the anchor is after its predecessor; before "none" is at the end.
  LinkAfter(anchor != 0 ? m_nodes[anchor].prev : m_tail, index);
}

uint16_t CGlobalMemList::Insert(uint16_t anchor, void* data, bool after)
{
  // Null data is refused because it would mark the linked node as free.
  if (data == nullptr || (anchor != 0 && !IsInUse(anchor)))
    return 0;
  const uint16_t index = AllocNode();
  if (index == 0 || index > m_highWater)
    return 0;
  m_nodes[index].data = data;
  if (after)
    LinkAfter(anchor, index);
  else
    LinkBefore(anchor, index);
  return index;
}

uint16_t CGlobalMemList::InsertAfter(uint16_t anchor, void* data)
{
  return Insert(anchor, data, true);
}

uint16_t CGlobalMemList::InsertBefore(uint16_t anchor, void* data)
{
  return Insert(anchor, data, false);
}

uint16_t CGlobalMemList::AddTail(void* data)
{
  return InsertBefore(0, data);
}

void* CGlobalMemList::GetHead() const
{
  return GetAt(m_head);
}
void* CGlobalMemList::GetTail() const
{
  return GetAt(m_tail);
}

void* CGlobalMemList::RemoveHead()
{
  if (m_head == 0)
    return nullptr;
  const uint16_t index = m_head;
  void* data = GetAt(index);  // a compact entry leaves as its object
  Unlink(index);
  FreeNode(index);
  return data;
}

// Drops the pointer without freeing what it names or promoting a compact entry, so a caller that
// needs the data must fetch it first.
void CGlobalMemList::RemoveAt(uint16_t index)
{
  if (!IsInUse(index))
    return;
  Unlink(index);
  FreeNode(index);
}

uint16_t CGlobalMemList::MoveAfter(uint16_t anchor, uint16_t index)
{
  if (!IsInUse(index) || anchor == index || (anchor != 0 && !IsInUse(anchor)))
    return 0;
  // A node already in place is left alone but its index is returned, so 0 always means refused.
  const bool already = anchor != 0 ? m_nodes[anchor].next == index : m_head == index;
  if (!already) {
    // Unlinking first lets the anchor's neighbours be read without the moving node: in 1, 2, 3,
    // moving 1 after 3 leaves 2, 3 and then gives 2, 3, 1.
    Unlink(index);
    LinkAfter(anchor, index);
  }
  return index;
}

uint16_t CGlobalMemList::MoveBefore(uint16_t anchor, uint16_t index)
{
  if (!IsInUse(index) || anchor == index || (anchor != 0 && !IsInUse(anchor)))
    return 0;
  const bool already = anchor != 0 ? m_nodes[anchor].prev == index : m_tail == index;
  if (!already) {
    Unlink(index);
    LinkBefore(anchor, index);
  }
  return index;
}

bool CGlobalMemList::SetAt(uint16_t index, void* data)
{
  if (data == nullptr || index == 0)
    return false;
  if (IsInUse(index)) {
    // The node keeps its place in the list, and the old pointer is overwritten without being
    // freed.
    m_nodes[index].data = data;
    return true;
  }
  if (AllocNodeAt(index) == 0)
    return false;
  m_nodes[index].data = data;
  // A newly taken node goes to the head whatever its index, so a caller that wants it elsewhere
  // must move it.
  LinkAfter(0, index);
  return true;
}
