// Memory for plain texts of secret files: every block is wiped before it goes back to the heap,
// whichever way it goes (growth, swap, destruction during unwinding), so no copy of the text
// survives in freed memory.
#pragma once
#include <string.h>  // explicit_bzero

#include <cstddef>
#include <memory>
#include <string>

namespace plat {

template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) noexcept {
    explicit_bzero(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }

  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// A string whose heap blocks are wiped when let go, and whose short text, held inside the
// object itself, is wiped with it. A text that outgrew the object leaves its first bytes in the
// object's own buffer (the heap block's address covers only part of it): Wipe and the
// destructor go back into that buffer and wipe it too.
class SecretString : public std::basic_string<char, std::char_traits<char>, WipingAllocator<char>> {
 public:
  using Base = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
  using Base::Base;
  SecretString() = default;
  SecretString(const SecretString&) = default;
  SecretString(SecretString&&) noexcept = default;
  SecretString& operator=(const SecretString&) = default;
  SecretString& operator=(SecretString&&) noexcept = default;
  ~SecretString() { Wipe(); }

  // Wipes the whole buffer, not only the current text (a shorter text leaves older bytes
  // behind it), and empties the string. A heap block is given back wiped, and the buffer inside
  // the object, which an empty string uses again, is wiped as well.
  void Wipe() noexcept {
    WipeBuffer();
    shrink_to_fit();  // empty: back into the object's buffer, without allocating
    WipeBuffer();
  }

 private:
  void WipeBuffer() noexcept {
    resize(capacity());  // within the capacity: no allocation
    explicit_bzero(data(), size());
    clear();
  }
};

}  // namespace plat
