#pragma once
// Holding the year's file for this workstation alone while it is replaced as a whole.
#include <QString>
#include <memory>

#include "store/engine.h"

namespace kbl {

// The lock beside a file, taken exclusively without opening the file (which may be missing or no
// database at all), as an exclusive opening takes it: other workstations can neither open the file
// nor hold it meanwhile. Let go by Release or when the hold ends.
class FileHold {
 public:
  // Throws 3196 / 3356 as OpenDatabase(path, true) does when another connection has the file.
  explicit FileHold(const QString& path);
  ~FileHold();
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;
  void Release();

 private:
  std::shared_ptr<Database::Impl> c_;
};

}  // namespace kbl
