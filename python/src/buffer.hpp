#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>
#include <span>

#include <pybind11/pybind11.h>

namespace qel_package::python {

// Which buffers BufferBytes may borrow rather than copy.
enum class Borrow {
  // Any buffer: its bytes are read once, and its owner cannot resize or free them meanwhile.
  any,
  // Only one that nothing can change, for bytes that are checked once and trusted after: a
  // bytes object or a read-only mmap, directly or under memoryviews and numpy arrays.
  unchangeable,
};

// The bytes of any object with the buffer protocol (bytes, bytearray, memoryview, mmap, numpy
// arrays), in C order, held for as long as this lives: borrowed where the policy allows and
// the object holds them in one piece, otherwise copied once.
class BufferBytes {
 public:
  BufferBytes(pybind11::handle object, Borrow borrow);
  BufferBytes(const BufferBytes&) = delete;
  BufferBytes& operator=(const BufferBytes&) = delete;

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  // The object's buffer while it is borrowed.
  struct Export {
    Py_buffer view{};
    bool held = false;
    Export() = default;
    Export(const Export&) = delete;
    Export& operator=(const Export&) = delete;
    ~Export() { release(); }
    void release() {
      if (held) {
        PyBuffer_Release(&view);
        held = false;
      }
    }
  };

  Export export_;
  std::unique_ptr<std::uint8_t[]> copy_;
  std::span<const std::uint8_t> bytes_;
};

}  // namespace qel_package::python
