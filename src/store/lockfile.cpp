// The lock file beside each database: one byte for the file's use (shared or exclusive), one per
// table (shared while an updatable set has it open, exclusive while its structure changes).
#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <thread>

#include "store/engineimpl.h"

namespace kbl {

namespace {

// Sidecar locks: one byte for the file (shared or exclusive use), one per table (held shared while
// an updatable set has the table open, exclusively while its structure changes). Open-file-description
// locks, so two connections in one process see each other like two processes do.

constexpr off_t kStructureTurnByte = 1;
constexpr off_t kTableLockBase = 16;

off_t TableLockOffset(const QString& table) {
  uint32_t h = 2166136261u;
  for (char c : table.toLower().toUtf8()) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return kTableLockBase + static_cast<off_t>(h % 1000003u);
}

// One byte of the lock file, for a lock of the given kind.
struct flock ByteLock(short kind, off_t at) {
  struct flock fl {};
  fl.l_type = kind;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  fl.l_pid = 0;
  return fl;
}

bool SetLock(int fd, short kind, off_t at) {
  struct flock fl = ByteLock(kind, at);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Does anyone hold the byte in a way that conflicts with `kind`?
bool Conflicts(int fd, short kind, off_t at) {
  struct flock fl = ByteLock(kind, at);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

QString LockFileName(const QString& path) { return path + QStringLiteral("-lock"); }

}  // namespace

// Takes the file's use lock: shared, or exclusive.
void TakeUseLock(Database::Impl* c) {
  const QString lockName = LockFileName(c->path);
  c->lockFd = ::open(QFile::encodeName(lockName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (c->lockFd < 0) c->lockFd = ::open(QFile::encodeName(lockName).constData(), O_RDONLY | O_CLOEXEC);
  if (c->lockFd < 0) {
    // No sidecar possible (a read-only folder): only shared reading makes sense then.
    if (c->exclusive || !c->readOnly)
      Fail(3051, QStringLiteral("Cannot use the file '%1': its folder cannot be written to, or you need "
                                "permission to change its data.").arg(FileOnly(c->path)));
    return;
  }
  if (c->exclusive) {
    if (!SetLock(c->lockFd, F_WRLCK, 0)) {
      const bool heldExclusively = Conflicts(c->lockFd, F_RDLCK, 0);
      ::close(c->lockFd);
      c->lockFd = -1;
      if (heldExclusively)
        Fail(3356, QStringLiteral("You attempted to open a database that is already opened exclusively by "
                                  "another user. Try again when the database is available."));
      Fail(3196, QStringLiteral("The database '%1' is already in use by another person or process. When the "
                                "database is available, try the operation again.").arg(FileOnly(c->path)));
    }
  } else if (!SetLock(c->lockFd, F_RDLCK, 0)) {
    ::close(c->lockFd);
    c->lockFd = -1;
    Fail(3045, QStringLiteral("Couldn't use '%1'; file already in use.").arg(FileOnly(c->path)));
  }
}

// Table locks
void Database::Impl::AddReader(const QString& table) {
  if (pg) return PgAddReader(this, table);
  if (exclusive || lockFd < 0) return;
  const QString t = table.toLower();
  if (tableReaders[t]++ == 0 && !structureLocks.count(t)) SetLock(lockFd, F_RDLCK, TableLockOffset(t));
}

void Database::Impl::RemoveReader(const QString& table) {
  if (pg) return PgRemoveReader(this, table);
  if (exclusive || lockFd < 0) return;
  const QString t = table.toLower();
  auto it = tableReaders.find(t);
  if (it == tableReaders.end()) return;
  if (--it->second == 0) {
    tableReaders.erase(it);
    if (!structureLocks.count(t)) SetLock(lockFd, F_UNLCK, TableLockOffset(t));
  }
}

void Database::Impl::LockStructure(const QString& table) {
  if (pg) return PgLockStructure(this, table);
  if (exclusive || lockFd < 0) return;
  const QString t = table.toLower();
  if (structureLocks.count(t)) return;
  if (!SetLock(lockFd, F_WRLCK, TableLockOffset(t)))
    Fail(3212, QStringLiteral("Couldn't lock table '%1'; currently in use by another user.").arg(table));
  structureLocks.insert(t);
  if (transDepth == 0) ReleaseStructureLocks();
}

void Database::Impl::ReleaseStructureLocks() {
  if (pg) return PgReleaseStructureLocks(this);
  if (lockFd < 0) return;
  for (const QString& t : structureLocks)
    SetLock(lockFd, tableReaders.count(t) ? F_RDLCK : F_UNLCK, TableLockOffset(t));
  structureLocks.clear();
}

}  // namespace kbl

namespace kbl {

// One connection at a time changes the file's structure: a second workstation of the same release
// that finds the same old table waits for the first one's rebuild, then looks at the table again.
bool Database::Impl::TakeStructureTurn(int waitMs) {
  if (pg) return PgTakeStructureTurn(this, waitMs);
  if (exclusive || lockFd < 0) return true;
  QElapsedTimer clock;
  clock.start();
  while (!SetLock(lockFd, F_WRLCK, kStructureTurnByte)) {
    if (clock.elapsed() >= waitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void Database::Impl::ReleaseStructureTurn() {
  if (pg) return PgReleaseStructureTurn(this);
  if (exclusive || lockFd < 0) return;
  SetLock(lockFd, F_UNLCK, kStructureTurnByte);
}

}  // namespace kbl
