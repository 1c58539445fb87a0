/*
 * Decodes and builds the byte form of typed objects. ObjectReader pulls bytes from a ByteSource;
 * ReadObject looks up the type number in a StreamRegistry and calls its loader, which reads the
 * record with the same reader and may call ReadObject again for nested objects. The error text
 * doubles as the reader's state, so a loader can read several values and test ok() afterwards.
 * ObjectWriter appends the same layout to a string. Types must be registered before data holding
 * them is read.
 */
#include "mrk/object_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/run_time_error.h"

namespace mrk {

size_t MemorySource::Read(void* buf, size_t len, uint16_t* /*error*/) {
  size_t got = std::min(len, bytes_.size() - pos_);
  std::memcpy(buf, bytes_.data() + pos_, got);
  pos_ += got;
  return got;
}

// A request may span refills: with 100 bytes left and 300 wanted, 100 are copied, the file is
// read, and 200 more follow.
size_t BufferedFileSource::Read(void* buf, size_t len, uint16_t* error) {
  if (len <= len_ - pos_) {  // mostly all of it is in the buffer already
    std::memcpy(buf, buffer_.data() + pos_, len);
    pos_ += len;
    return len;
  }
  char* out = static_cast<char*>(buf);
  size_t done = 0;
  while (done < len) {
    if (pos_ == len_) {
      size_t got = 0;
      uint16_t code = file_.Read(buffer_.data(), buffer_.size(), &got);
      if (code != platform::dos::kOk) {
        *error = code;
        return done;
      }
      pos_ = 0;
      len_ = got;
      // Zero bytes mean the end of the file; the caller sees a count below len and no error.
      if (got == 0) return done;
    }
    size_t take = std::min(len - done, len_ - pos_);
    std::memcpy(out + done, buffer_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

void StreamRegistry::Register(uint16_t type, Loader loader) {
  // emplace leaves an existing entry alone, so the first loader stays in place when a duplicate
  // throws.
  if (!loaders_.emplace(type, std::move(loader)).second) {
    throw platform::RunTimeError(kDuplicateTypeError);
  }
}

// The pointer stays good while further types are registered, because a std::map does not move its
// elements.
const StreamRegistry::Loader* StreamRegistry::Find(uint16_t type) const {
  auto found = loaders_.find(type);
  return found == loaders_.end() ? nullptr : &found->second;
}

void ObjectReader::FailAt(std::string_view reason, size_t at) {
  if (!ok()) return;
  error_ = std::string(reason) + " at byte " + std::to_string(at);
}

bool ObjectReader::ReadBytes(void* buf, size_t len) {
  if (ok()) {
    uint16_t code = platform::dos::kOk;
    size_t got = source_.Read(buf, len, &code);
    if (code != platform::dos::kOk) {
      Fail("read error " + std::to_string(code));
    } else if (got < len) {
      // Counting the partial bytes puts the message at the end of the data: 4 of 6 bytes read from
      // offset 10 report byte 14.
      offset_ += got;
      Fail("data ends early");
    } else {
      offset_ += len;
      return true;
    }
  }
  // Clears partly filled bytes too, which lets callers return their locals without testing the
  // result.
  std::memset(buf, 0, len);
  return false;
}

uint8_t ObjectReader::ReadByte() {
  uint8_t value;
  ReadBytes(&value, 1);
  return value;
}

uint16_t ObjectReader::ReadUint16() {
  uint8_t bytes[2];
  ReadBytes(bytes, 2);
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

int16_t ObjectReader::ReadInt16() { return static_cast<int16_t>(ReadUint16()); }

Real48 ObjectReader::ReadReal48() {
  Real48 value;
  ReadBytes(value.bytes.data(), value.bytes.size());
  return value;
}

std::string ObjectReader::ReadText(size_t max_length) {
  // A length byte and up to 255 characters: read on the stack, only the text is kept.
  char field[256];
  max_length = std::min(max_length, sizeof(field) - 1);
  return std::string(field + 1, ReadTextField(field, max_length));
}

size_t ObjectReader::ReadTextField(char* field, size_t max_length) {
  size_t start = offset_;
  // Takes the whole field whatever its length byte says, so the next value starts in the right
  // place.
  if (!ReadBytes(field, max_length + 1)) return 0;
  size_t length = static_cast<uint8_t>(field[0]);
  if (length > max_length) {
    FailAt("text length " + std::to_string(length) + " above " + std::to_string(max_length), start);
    return 0;
  }
  return length;
}

CollectionHeader ObjectReader::ReadCollectionHeader() {
  size_t start = offset_;
  CollectionHeader header;
  header.count = ReadInt16();
  header.limit = ReadInt16();
  header.delta = ReadInt16();
  if (ok() && (header.count < 0 || header.count > kMaxCollectionSize)) {
    FailAt("collection count " + std::to_string(header.count), start);
  }
  // An empty header has count 0, so a loader's element loop does not run after a failure.
  if (!ok()) return {};
  return header;
}

std::unique_ptr<StreamObject> ObjectReader::ReadObject() {
  size_t start = offset_;
  uint16_t type = ReadUint16();
  if (!ok() || type == 0) return nullptr;
  return ReadObjectOfType(type, start);
}

std::unique_ptr<StreamObject> ObjectReader::ReadObjectOfType(uint16_t type, size_t start) {
  const StreamRegistry::Loader* loader = registry_.Find(type);
  if (loader == nullptr) {
    FailAt("unknown type number " + std::to_string(type), start);
    return nullptr;
  }
  // The data decides the nesting, so this bounds the recursion: with 16 loaders active, a further
  // object fails.
  if (depth_ == kMaxDepth) {
    Fail("objects nested too deeply");
    return nullptr;
  }
  ++depth_;
  std::unique_ptr<StreamObject> object = (*loader)(*this);
  --depth_;
  if (!ok()) return nullptr;
  return object;
}

void ObjectWriter::WriteUint16(uint16_t value) {
  WriteByte(static_cast<uint8_t>(value & 0xFF));
  WriteByte(static_cast<uint8_t>(value >> 8));
}

void ObjectWriter::WriteInt16(int16_t value) { WriteUint16(static_cast<uint16_t>(value)); }

void ObjectWriter::WriteReal48(const Real48& value) {
  bytes_.append(reinterpret_cast<const char*>(value.bytes.data()), value.bytes.size());
}

void ObjectWriter::WriteText(std::string_view text, size_t max_length) {
  WriteByte(static_cast<uint8_t>(text.size()));
  bytes_.append(text);
  bytes_.append(max_length - text.size(), '\0');
}

void ObjectWriter::WriteCollectionHeader(const CollectionHeader& header) {
  WriteInt16(header.count);
  WriteInt16(header.limit);
  WriteInt16(header.delta);
}

// The limit rises in steps of delta until it covers count: 45 elements from 20 by 10 give 30, 40,
// 50. Working in int lets the sum pass the 16-bit range before it is capped.
CollectionHeader GrownCollectionHeader(int16_t count, int16_t initial_limit, int16_t delta) {
  int limit = initial_limit;
  while (limit < count) limit += delta;
  return {count, static_cast<int16_t>(std::min<int>(limit, kMaxCollectionSize)), delta};
}

void RegisterCollectionType(StreamRegistry& registry) {
  registry.Register(kCollectionType, [](ObjectReader& reader) -> std::unique_ptr<StreamObject> {
    auto collection = std::make_unique<StreamCollection>();
    CollectionHeader header = reader.ReadCollectionHeader();
    // A nil entry is kept as null to hold its position. A failed read also adds a null, but the
    // loop then ends and ReadObjectOfType drops the collection.
    for (int i = 0; i < header.count && reader.ok(); ++i) {
      collection->elements.push_back(reader.ReadObject());
    }
    return collection;
  });
}

}  // namespace mrk
