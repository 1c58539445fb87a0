#ifndef COMM_RING_H_
#define COMM_RING_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace comm {

// A byte ring shared by a port and its interrupt handler. Storing advances the head, taking the
// tail, each wrapping at the end; empty and full are told by the count alone. Constant time, no
// allocation after Allocate. Callers on the program side hold interrupts off around changes.
class Ring {
 public:
  // Allocates size bytes; false (and no storage) when memory runs out.
  bool Allocate(uint16_t size);
  // A ring that only reports a size (the driver layers keep their characters in the driver).
  void SetSizeWithoutStorage(uint16_t size);
  void Release();

  uint16_t size() const { return size_; }
  uint16_t count() const { return count_; }
  uint16_t free() const { return size_ - count_; }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ >= size_; }

  // REQUIRES: !full() and storage allocated.
  void Store(uint8_t c);
  // REQUIRES: !empty().
  uint8_t Take();
  // The character offset places after the tail. REQUIRES: offset < count().
  uint8_t PeekAt(uint16_t offset) const;
  // Copies len bytes in at the head, in at most two moves. REQUIRES: len <= free().
  void StoreBlock(const uint8_t* data, size_t len);
  // Takes len bytes from the tail into out, in at most two moves. REQUIRES: len <= count().
  void TakeBlock(uint8_t* out, size_t len);
  // Drops everything waiting: the tail moves up to the head.
  void Clear();

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint16_t size_ = 0;
  uint16_t head_ = 0;
  uint16_t tail_ = 0;
  uint16_t count_ = 0;
};

}  // namespace comm

#endif  // COMM_RING_H_
