#pragma once

#include <filesystem>
#include <string>

namespace support {

/// A fresh folder that goes, with its contents, when this object does.
class temp_directory {
 public:
  temp_directory();
  temp_directory(const temp_directory&) = delete;
  temp_directory& operator=(const temp_directory&) = delete;
  ~temp_directory();

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + '/' + name; }

 private:
  std::string path_;
};

/// Empty for a file that does not exist.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);

/// How often `piece` stands in `text`.
int count_of(const std::string& text, const std::string& piece);

}  // namespace support
