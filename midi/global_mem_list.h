// CGlobalMemList: an ordered, doubly linked list of data pointers whose nodes
// sit in one growable array and are named by 16-bit indices.
//
// Index 0 means "no node"; a node's index never changes while it is in use,
// so tracks and undo records name their entries by it. Freed nodes go on a
// LIFO free list threaded through the same link fields. The array starts at
// 1000 slots (or what Reserve asks), grows by half up to 65534 and never
// shrinks; only the
// high-water index comes down when the top nodes are freed.
//
// The list does not own its data: the owner frees what the pointers name.
//
// A data word with its low bit set is a compact entry its owner keeps in
// the node itself (see CMidiTrack): every accessor that hands out data
// first asks the owner's promoter to turn it into a real object, whose
// pointer then replaces the word. Only the owner reads compact words
// (Nodes(), CompactWord()).
// The original movable memory block with its lock count is an ordinary
// vector here; the node layout and all observable numbers are kept.
#pragma once

#include <cstdint>
#include <memory>

class CGlobalMemList {
 public:
  static constexpr uint16_t kFirstCapacity = 1000;
  static constexpr uint16_t kMaxCapacity = 65534;

  // Nodes above the high-water index are not initialised: a large array
  // is only touched as it fills. 16 bytes: a track holds up to 65533 of
  // them, one per event, most of them compact.
  struct Node {
    void* data;      // null marks a free node; low bit set: a compact entry
    uint16_t prev;   // toward the head; on the free list: next free
    uint16_t next;   // toward the tail; on the free list: previous free
    uint32_t extra;  // the owner's, for compact entries
  };
  static_assert(sizeof(Node) == 16);

  /// Makes a real object of the compact entry at index, stores its pointer
  /// in the node (and may do so for other compact nodes) and returns it.
  using Promoter = void* (*)(void* owner, uint16_t index);

  static bool IsCompact(const void* data) { return (reinterpret_cast<uintptr_t>(data) & 1) != 0; }

  CGlobalMemList() { Init(); }
  CGlobalMemList(const CGlobalMemList&) = delete;
  CGlobalMemList& operator=(const CGlobalMemList&) = delete;
  ~CGlobalMemList() { Free(); }

  void Init();
  void Free();
  void RemoveAll();
  /// Makes room for a list of about nodes entries in one step (a reader
  /// that knows its size spares the growth copies); false when refused.
  bool Reserve(uint32_t nodes);

  uint16_t AddTail(void* data);
  uint16_t AddHead(void* data)
  {
    // A list being filled takes fresh nodes above the high-water index.
    if (data == nullptr || m_freeHead != 0 || uint32_t(m_highWater) + 1 >= m_capacity)
      return InsertAfter(0, data);
    const uint16_t index = ++m_highWater;
    ++m_count;
    m_nodes[index] = Node{data, 0, m_head, 0};
    if (m_head != 0)
      m_nodes[m_head].prev = index;
    else
      m_tail = index;
    m_head = index;
    return index;
  }
  /// Links fresh nodes at the head one after another, as AddHead does,
  /// with the list's header kept in registers: a reader's loop over a
  /// list being filled. Nothing else may touch the list between Open and
  /// Close.
  class HeadFiller {
   public:
    explicit HeadFiller(CGlobalMemList& list) : m_list(list) {}
    HeadFiller(const HeadFiller&) = delete;
    HeadFiller& operator=(const HeadFiller&) = delete;
    ~HeadFiller() { Close(); }
    /// Takes the header; no room while the list has free nodes (AddHead
    /// reuses those) or no array.
    void Open()
    {
      m_nodes = m_list.m_nodes.get();
      m_first = m_highWater = m_list.m_highWater;
      m_limit = m_list.m_freeHead == 0 && m_nodes && m_list.m_capacity != 0 ? uint16_t(m_list.m_capacity - 1)
                                                                            : m_highWater;
    }
    /// Nodes that Add may still take.
    uint32_t Room() const { return uint32_t(m_limit - m_highWater); }
    /// The last index Add may take.
    uint16_t Limit() const { return m_limit; }
    /// Links data as the latest; needs Room() > 0. Its index.
    uint16_t Add(uintptr_t data, uint32_t extra)
    {
      const uint16_t index = ++m_highWater;
      m_nodes[index] = Linked(index, data, extra);
      return index;
    }
    /// The node Add makes at index: its neighbours are the nodes taken
    /// just before and after it; Close fixes the first one's and the last
    /// one's. For a reader's own loop, with Nodes() and Took().
    static Node Linked(uint16_t index, uintptr_t data, uint32_t extra)
    {
      return Node{reinterpret_cast<void*>(data), uint16_t(index + 1), uint16_t(index - 1), extra};
    }
    Node* Nodes() const { return m_nodes; }
    /// The last node taken; Took(last) says the nodes up to last were taken
    /// outside Add.
    uint16_t Last() const { return m_highWater; }
    void Took(uint16_t last) { m_highWater = last; }
    uint32_t Extra(uint16_t index) const { return m_nodes[index].extra; }
    void SetExtra(uint16_t index, uint32_t extra) { m_nodes[index].extra = extra; }
    /// Gives the header back to the list.
    void Close()
    {
      if (m_highWater == m_first)
        return;
      const uint16_t first = uint16_t(m_first + 1);
      m_nodes[first].next = m_list.m_head;
      if (m_list.m_head != 0)
        m_nodes[m_list.m_head].prev = first;
      else
        m_list.m_tail = first;
      m_nodes[m_highWater].prev = 0;
      m_list.m_count = uint16_t(m_list.m_count + (m_highWater - m_first));
      m_list.m_head = m_highWater;
      m_list.m_highWater = m_highWater;
      m_first = m_highWater;
    }

   private:
    CGlobalMemList& m_list;
    Node* m_nodes = nullptr;
    uint16_t m_highWater = 0;
    uint16_t m_first = 0;
    uint16_t m_limit = 0;
  };

  /// Inserts after the anchor (toward the tail); anchor 0 inserts at the head.
  uint16_t InsertAfter(uint16_t anchor, void* data);
  /// Inserts before the anchor (toward the head); anchor 0 inserts at the tail.
  uint16_t InsertBefore(uint16_t anchor, void* data);

  void* GetHead() const;
  void* GetTail() const;
  void* RemoveHead();
  /// Data at position (null for a free node or an invalid position); moves
  /// position to the node's previous (backward != 0) or next index.
  void* GetNext(uint16_t& position, int backward) const
  {
    if (!Valid(position))
      return nullptr;
    const Node& node = m_nodes[position];
    if (node.data == nullptr)
      return nullptr;
    const uint16_t at = position;
    position = backward != 0 ? node.prev : node.next;
    return IsCompact(node.data) ? Promote(at) : node.data;
  }
  void RemoveAt(uint16_t index);
  /// Moves a node in use after / before the anchor; 0 for a free, invalid or
  /// anchor-equal node.
  uint16_t MoveAfter(uint16_t anchor, uint16_t index);
  uint16_t MoveBefore(uint16_t anchor, uint16_t index);
  /// Stores data at index, taking the node (and linking it at the head) when
  /// it is not in use. Returns false when the node cannot be taken.
  bool SetAt(uint16_t index, void* data);

  // Header fields.
  uint16_t HeadIndex() const { return m_head; }
  uint16_t TailIndex() const { return m_tail; }
  uint16_t FreeHead() const { return m_freeHead; }
  uint16_t Capacity() const { return m_capacity; }
  uint16_t NodeCount() const { return m_count; }
  uint16_t FreeCount() const { return m_freeCount; }
  uint16_t HighWater() const { return m_highWater; }
  /// The node array, for walks that follow the links themselves (indices
  /// 1 to HighWater()); null before the first allocation.
  const Node* Nodes() const { return m_nodes.get(); }
  /// Data at index, null when free or invalid.
  void* GetAt(uint16_t index) const
  {
    if (!Valid(index))
      return nullptr;
    void* data = m_nodes[index].data;
    return IsCompact(data) ? Promote(index) : data;
  }
  bool IsInUse(uint16_t index) const { return Valid(index) && m_nodes[index].data != nullptr; }

  // The owner's side of compact entries.
  void SetPromoter(Promoter promoter, void* owner)
  {
    m_promoter = promoter;
    m_owner = owner;
  }
  /// The compact word at index; 0 when the node holds no compact entry.
  uintptr_t CompactWord(uint16_t index) const
  {
    const auto word = Valid(index) ? reinterpret_cast<uintptr_t>(m_nodes[index].data) : 0;
    return word & 1 ? word : 0;
  }
  uint32_t Extra(uint16_t index) const { return Valid(index) ? m_nodes[index].extra : 0; }
  void SetExtra(uint16_t index, uint32_t extra)
  {
    if (Valid(index))
      m_nodes[index].extra = extra;
  }
  /// Replaces the data word of a node in use (compact or not).
  void Replace(uint16_t index, void* data)
  {
    if (IsInUse(index) && data != nullptr)
      m_nodes[index].data = data;
  }
  uint16_t NextIndex(uint16_t index) const { return Valid(index) ? m_nodes[index].next : 0; }
  uint16_t PrevIndex(uint16_t index) const { return Valid(index) ? m_nodes[index].prev : 0; }

  /// Test hook: makes the next n allocations of the array fail.
  void FailNextAllocations(int n) { m_failAllocations = n; }

  // Internal node management, public for the undo list and tests.
  uint16_t AllocNode();
  uint16_t AllocNodeAt(uint16_t index);
  void FreeNode(uint16_t index);
  uint16_t TakeFreeNode(uint16_t index);
  uint16_t PushFreeNode(uint16_t index);

 private:
  bool Valid(uint16_t index) const { return index != 0 && index <= m_highWater; }
  bool FirstAllocation();
  bool Grow(uint32_t newCapacity);
  void Unlink(uint16_t index);
  void LinkAfter(uint16_t anchor, uint16_t index);
  void LinkBefore(uint16_t anchor, uint16_t index);
  // A new node with data after (or before) the anchor; 0 when refused.
  uint16_t Insert(uint16_t anchor, void* data, bool after);

  void* Promote(uint16_t index) const;

  std::unique_ptr<Node[]> m_nodes;
  Promoter m_promoter = nullptr;
  void* m_owner = nullptr;
  uint16_t m_tail = 0;
  uint16_t m_head = 0;
  uint16_t m_freeHead = 0;
  uint16_t m_capacity = 0;
  uint16_t m_count = 0;
  uint16_t m_freeCount = 0;
  uint16_t m_highWater = 0;
  int m_failAllocations = 0;
};
