// Replacing the year's file by last year's, brought forward, without a moment where it is missing or
// half-written.
#include "transfer/yearfile.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "store/engine.h"
#include "store/hold.h"
#include "transfer/rollforward.h"

namespace kbl {

std::function<void(const QString&)> gYearFileStepHook;

namespace {

const QString kName = QStringLiteral("RollFwd.cmdRollFwd_Click");

void Reached(const char* step) {
  if (gYearFileStepHook) gYearFileStepHook(QString::fromLatin1(step));
}

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

[[noreturn]] void CopyFailed(const QString& from, const QString& to, const QString& why) {
  throw DbError(3024, QStringLiteral("Could not copy '%1' to '%2': %3").arg(QDir::toNativeSeparators(from),
                                                                          QDir::toNativeSeparators(to), why));
}

bool SyncPath(const QString& path, int flags) {
  const int fd = ::open(Native(path).constData(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Copies a file block by block and makes it durable before it is used.
void CopyFile(const QString& from, const QString& to) {
  QFile in(from), out(to);
  if (!in.open(QIODevice::ReadOnly)) CopyFailed(from, to, in.errorString());
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) CopyFailed(from, to, out.errorString());
  QByteArray block(64 * 1024, Qt::Uninitialized);
  for (;;) {
    const qint64 n = in.read(block.data(), block.size());
    if (n < 0) CopyFailed(from, to, in.errorString());
    if (n == 0) break;
    if (out.write(block.constData(), n) != n || !out.flush()) CopyFailed(from, to, out.errorString());
    Reached("copy");
  }
  if (::fsync(out.handle()) != 0) CopyFailed(from, to, QString::fromLocal8Bit(strerror(errno)));
  out.close();
  out.setPermissions(out.permissions() | QFileDevice::WriteOwner);
}

// A second name for the year's file that never takes an older backup's place.
QString KeepBackup(const QString& yearFile) {
  const QString first = BackupName(yearFile, QDateTime::currentDateTime());
  for (int n = 1; n < 1000; ++n) {
    QString name = first;
    if (n > 1) name.insert(name.size() - 4, QStringLiteral("-") + QString::number(n));
    if (::link(Native(yearFile).constData(), Native(name).constData()) == 0) return name;
    if (errno == EEXIST) continue;
    // A file system without links: a copy of its own (QFile::copy never replaces a file).
    if (QFileInfo::exists(name)) continue;
    if (QFile::copy(yearFile, name)) {
      SyncPath(name, O_RDONLY);
      return name;
    }
    CopyFailed(yearFile, name, QString::fromLocal8Bit(strerror(errno)));
  }
  CopyFailed(yearFile, first, QStringLiteral("too many backups"));
}

}  // namespace

QString BackupName(const QString& yearFile, const QDateTime& at) {
  const QFileInfo fi(yearFile);
  return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral("-before-bring-forward-") +
         at.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".mdb");
}

bool ReplaceYearFile(const QString& source, QString* backup) {
  if (backup) backup->clear();
  const QString yearFile = DbFileName();
  const QString journal = yearFile + QStringLiteral("-journal");
  const QString workPattern = QFileInfo(yearFile).completeBaseName() + QStringLiteral(".bring-forward-");
  QString kept;
  bool journalMoved = false, replaced = false;
  try {
    // The year's file for this workstation alone until the new one is in place. Opening it also plays
    // back what a workstation that died in the middle of a change left in its journal, so that the
    // backup is whole; a file that is no database is only held.
    DatabasePtr open;
    std::unique_ptr<FileHold> hold;
    try {
      if (QFileInfo::exists(yearFile)) open = OpenDatabase(yearFile, true);
      else hold = std::make_unique<FileHold>(yearFile);
    } catch (const DbError& e) {
      if (e.number == 3196 || e.number == 3356 || e.number == 3045) {
        ReportError(kName, QStringLiteral("No other users may access the database ") +
                               QStringLiteral("during this operation. Have other users close the database and try again."));
        return false;
      }
      if (e.number != 3049) throw;
      hold = std::make_unique<FileHold>(yearFile);
    }
    auto release = [&] {
      if (open) open->Close();
      if (hold) hold->Release();
    };
    try {
      // Work folders of bring-forwards cut short; none can be running now.
      const QDir folder(PathPart(yearFile));
      for (const QString& d : folder.entryList({workPattern + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(folder.filePath(d)).removeRecursively();

      QTemporaryDir work(folder.filePath(workPattern + QStringLiteral("XXXXXX")));
      if (!work.isValid()) CopyFailed(source, yearFile, work.errorString());
      const QString copy = work.filePath(QFileInfo(yearFile).fileName());
      CopyFile(source, copy);
      // A damaged file is refused before anything is asked; the check mends what the engine can.
      RepairDatabase(copy);
      Reached("copied");
      if (!BringForward(copy)) {
        release();
        return false;
      }
      if (!SyncPath(copy, O_RDONLY)) CopyFailed(source, yearFile, QString::fromLocal8Bit(strerror(errno)));
      Reached("brought");

      if (QFileInfo::exists(yearFile)) {
        kept = KeepBackup(yearFile);
        // A journal left beside the old file (one the opening could not play back, or one that never
        // became valid) belongs to the old file, never to the new one.
        if (QFileInfo::exists(journal)) {
          if (::link(Native(journal).constData(), Native(kept + QStringLiteral("-journal")).constData()) != 0 &&
              !QFile::copy(journal, kept + QStringLiteral("-journal")))
            CopyFailed(journal, kept + QStringLiteral("-journal"), QString::fromLocal8Bit(strerror(errno)));
          QFile::remove(journal);
          journalMoved = true;
        }
        Reached("backup");
      }
      if (::rename(Native(copy).constData(), Native(yearFile).constData()) != 0)
        CopyFailed(source, yearFile, QString::fromLocal8Bit(strerror(errno)));
      replaced = true;
      SyncPath(folder.path(), O_RDONLY | O_DIRECTORY);
      Reached("replaced");
    } catch (...) {
      // The year's file was not replaced: it needs no second name.
      if (!kept.isEmpty() && !replaced) {
        if (journalMoved) {
          QFile::copy(kept + QStringLiteral("-journal"), journal);
          QFile::remove(kept + QStringLiteral("-journal"));
        }
        QFile::remove(kept);
        kept.clear();
      }
      release();
      throw;
    }
    release();
  } catch (const ProgramEnded&) {
    throw;
  } catch (...) {
    ReportError(kName);
    return false;
  }
  if (backup) *backup = kept;
  return true;
}

}  // namespace kbl
