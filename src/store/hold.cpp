// Holding a file through the lock beside it, without a connection to the file itself.
#include "store/hold.h"

#include "store/engineimpl.h"

namespace kbl {

FileHold::FileHold(const QString& path) : c_(std::make_shared<Database::Impl>()) {
  c_->path = path;
  c_->exclusive = true;
  TakeUseLock(c_.get());
}

FileHold::~FileHold() { Release(); }

void FileHold::Release() {
  if (c_) c_->CloseAll();
  c_.reset();
}

}  // namespace kbl
