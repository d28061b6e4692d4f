#pragma once

#include <cstdio>
#include <string>

namespace gim {

/// Owns a C stream. Used by one thread at a time.
class stdfile {
 public:
  stdfile() = default;
  stdfile(const stdfile&) = delete;
  stdfile& operator=(const stdfile&) = delete;
  virtual ~stdfile() { stdfile::close(); }

  /// Closes first. `mode` is as for `fopen`.
  bool open(const char* path, const char* mode);
  virtual void close();

  bool is_open() const { return file_ != nullptr; }
  std::FILE* handle() const { return file_; }

 private:
  std::FILE* file_ = nullptr;
};

class stdfile_reader final : public stdfile {
 public:
  static constexpr int max_line_length = 4095;

  /// The next line with its line end, cut at a NUL; one of over 4095 characters comes in pieces.
  /// False, with `line` untouched, at the end of the file and on an error.
  bool read_line(std::string& line);
};

/// Closing flushes. Errors are not reported.
class stdfile_writer final : public stdfile {
 public:
  void write(const char* data, std::size_t size) { std::fwrite(data, 1, size, handle()); }
  void flush() { std::fflush(handle()); }
  /// The size of the file; 0 when it cannot be told.
  std::size_t size();
};

}  // namespace gim
