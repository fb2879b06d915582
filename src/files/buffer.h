// A buffer of bytes that its user writes before it reads them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace files {

// Made without clearing its bytes, so that the system gives it memory only
// for the pages that are written: a reader's buffer for a file of ten bytes
// costs one page, where a cleared one costs all of them at every start.
class raw_buffer {
  public:
    raw_buffer() = default;
    explicit raw_buffer(std::size_t size)
        : bytes_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}

    [[nodiscard]] char* data() { return bytes_.get(); }
    [[nodiscard]] const char* data() const { return bytes_.get(); }
    [[nodiscard]] std::size_t size() const { return size_; }
    char& operator[](std::size_t i) { return bytes_[i]; }
    char operator[](std::size_t i) const { return bytes_[i]; }

    // Makes it `size` bytes long, keeping the bytes it holds up to there.
    void resize(std::size_t size) {
        auto bytes = std::make_unique_for_overwrite<char[]>(size);
        if (size_ != 0) {
            std::memcpy(bytes.get(), bytes_.get(), std::min(size, size_));
        }
        bytes_ = std::move(bytes);
        size_ = size;
    }

  private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

}  // namespace files
