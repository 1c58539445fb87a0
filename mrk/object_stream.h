#ifndef MRK_OBJECT_STREAM_H_
#define MRK_OBJECT_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mrk/real48.h"
#include "mrk/short_text.h"

namespace platform {
class File;
}  // namespace platform

namespace mrk {

// A stream of typed objects: every stored object is preceded by its 16-bit type number (0 for
// a nil entry), and a collection stores its header (count, limit, delta) before its elements.
// All integers are 16-bit little-endian. A text field of size n takes n+1 bytes: a length byte
// L (0 to n), then n character bytes of which the first L are the text.

// Where the stream's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to len bytes; fewer only at the end of the data. A read failure sets *error.
  virtual size_t Read(void* buf, size_t len, uint16_t* error) = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  size_t Read(void* buf, size_t len, uint16_t* error) override;

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// Reads an open file through a buffer of 64 KiB: a large catalog costs few reads. "file" must
// outlive the source.
class BufferedFileSource : public ByteSource {
 public:
  static constexpr size_t kBufferSize = 65536;
  explicit BufferedFileSource(platform::File& file) : file_(file), buffer_(kBufferSize) {}
  size_t Read(void* buf, size_t len, uint16_t* error) override;

 private:
  platform::File& file_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t len_ = 0;
};

// Base of every object a registry can make.
class StreamObject {
 public:
  virtual ~StreamObject() = default;
};

// A plain value held as a stream object.
template <class T>
struct Stored : StreamObject {
  T value;
};

// The plain collection type: typed elements of any registered type.
constexpr uint16_t kCollectionType = 50;
struct StreamCollection : StreamObject {
  std::vector<std::unique_ptr<StreamObject>> elements;  // null for nil entries
};

// Count, limit and delta in front of a collection's elements.
struct CollectionHeader {
  int16_t count = 0;
  int16_t limit = 0;
  int16_t delta = 0;
};
// The most elements a collection can hold; a larger stored count is damage.
constexpr int16_t kMaxCollectionSize = 16380;

class ObjectReader;

// Type numbers and how to read the record of each.
class StreamRegistry {
 public:
  // Reads the record that follows the type number; on damage it fails the reader (the
  // result is then thrown away).
  using Loader = std::function<std::unique_ptr<StreamObject>(ObjectReader&)>;
  // A number registered twice is a run-time error (kDuplicateTypeError).
  void Register(uint16_t type, Loader loader);
  // Null when the number is not registered.
  const Loader* Find(uint16_t type) const;

 private:
  std::map<uint16_t, Loader> loaders_;
};
constexpr uint16_t kDuplicateTypeError = 212;

// Reads values from a byte source. The first failure (short data, read error, damage the
// caller reports through Fail) sticks: later reads give zeros and empty texts, and never
// touch the source again.
class ObjectReader {
 public:
  // Deeper nesting of collections than this is damage.
  static constexpr int kMaxDepth = 16;
  // "source" and "registry" must outlive the reader.
  ObjectReader(ByteSource& source, const StreamRegistry& registry)
      : source_(source), registry_(registry) {}

  bool ok() const { return error_.empty(); }
  // What went wrong first, with the byte offset where it was found; empty while ok().
  const std::string& error() const { return error_; }
  void Fail(std::string_view reason) { FailAt(reason, offset_); }
  // The same for damage found at byte "at".
  void FailAt(std::string_view reason, size_t at);
  // Bytes consumed so far.
  size_t offset() const { return offset_; }

  uint8_t ReadByte();
  int16_t ReadInt16();
  uint16_t ReadUint16();
  Real48 ReadReal48();
  // A text field of size max_length; a length byte above max_length is damage. REQUIRES:
  // max_length <= 255, the most a length byte says.
  std::string ReadText(size_t max_length);
  // The same into a text held in place, whose size is the field's.
  template <size_t N>
  void ReadText(ShortText<N>* text) {
    char field[N + 1];
    text->assign(std::string_view(field + 1, ReadTextField(field, N)));
  }
  // A collection header; a negative or too large count is damage.
  CollectionHeader ReadCollectionHeader();
  // Reads a type number and the object of that type. Null for a nil entry and after a
  // failure (an unregistered number is one); check ok().
  std::unique_ptr<StreamObject> ReadObject();
  // The same after the type number (not 0) was read from byte start.
  std::unique_ptr<StreamObject> ReadObjectOfType(uint16_t type, size_t start);

 private:
  bool ReadBytes(void* buf, size_t len);
  // Reads a text field of size max_length into "field" (room for max_length + 1 bytes); the
  // text's length, 0 after a failure.
  size_t ReadTextField(char* field, size_t max_length);
  ByteSource& source_;
  const StreamRegistry& registry_;
  std::string error_;
  size_t offset_ = 0;
  int depth_ = 0;
};

// Builds the bytes of an object stream.
class ObjectWriter {
 public:
  void WriteByte(uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void WriteInt16(int16_t value);
  void WriteUint16(uint16_t value);
  void WriteReal48(const Real48& value);
  // A text field of size max_length, zero padded. REQUIRES: text.size() <= max_length.
  void WriteText(std::string_view text, size_t max_length);
  void WriteCollectionHeader(const CollectionHeader& header);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The header a writer gives a collection of count elements that started with room for
// initial_limit and grew by delta.
CollectionHeader GrownCollectionHeader(int16_t count, int16_t initial_limit, int16_t delta);

// Registers kCollectionType.
void RegisterCollectionType(StreamRegistry& registry);

}  // namespace mrk

#endif  // MRK_OBJECT_STREAM_H_
