/*
 * Keeps waiting characters in a circular buffer whose head, tail and count move together; the
 * methods check neither room nor content, so the caller must.
 */
#include "comm/ring.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace comm {

bool Ring::Allocate(uint16_t size) {
  data_.reset(new (std::nothrow) uint8_t[size]);
  // A failed allocation leaves size 0, so the ring counts as empty and full at once and offers no
  // room.
  size_ = data_ ? size : 0;
  head_ = tail_ = count_ = 0;
  return data_ != nullptr;
}

void Ring::SetSizeWithoutStorage(uint16_t size) {
  data_.reset();
  size_ = size;
  head_ = tail_ = count_ = 0;
}

void Ring::Release() { SetSizeWithoutStorage(0); }

void Ring::Store(uint8_t c) {
  data_[head_] = c;
  if (++head_ == size_) head_ = 0;
  ++count_;
}

uint8_t Ring::Take() {
  uint8_t c = data_[tail_];
  if (++tail_ == size_) tail_ = 0;
  --count_;
  return c;
}

uint8_t Ring::PeekAt(uint16_t offset) const {
  // The sum is formed in size_t because tail plus offset can pass 65535; one subtraction is
  // enough, as both are below the size.
  size_t at = static_cast<size_t>(tail_) + offset;
  if (at >= size_) at -= size_;
  return data_[at];
}

void Ring::StoreBlock(const uint8_t* data, size_t len) {
  if (len == 0) return;
  size_t first = std::min<size_t>(len, size_ - head_);
  // Stops at the end of the storage; the second copy moves what wrapped, possibly 0 bytes.
  std::memcpy(&data_[head_], data, first);
  std::memcpy(&data_[0], data + first, len - first);
  head_ = static_cast<uint16_t>((head_ + len) % size_);
  count_ = static_cast<uint16_t>(count_ + len);
}

void Ring::TakeBlock(uint8_t* out, size_t len) {
  if (len == 0) return;
  size_t first = std::min<size_t>(len, size_ - tail_);
  std::memcpy(out, &data_[tail_], first);
  std::memcpy(out + first, &data_[0], len - first);
  tail_ = static_cast<uint16_t>((tail_ + len) % size_);
  count_ = static_cast<uint16_t>(count_ - len);
}

void Ring::Clear() {
  tail_ = head_;
  count_ = 0;
}

}  // namespace comm
