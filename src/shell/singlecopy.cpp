#include "shell/singlecopy.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <memory>

#include "shell/dialogs.h"

namespace kbl {

void AcquireSingleInstance() {
  static std::unique_ptr<QLockFile> lock;
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  lock = std::make_unique<QLockFile>(dir + QStringLiteral("/Korbela-2000.lock"));
  lock->setStaleLockTime(0);  // a lock left by a crashed copy is taken over, never aged out
  if (!lock->tryLock(0)) {
    MsgBox(QStringLiteral("Korbela is already running"), vbOKOnly, vbExclamation, QStringLiteral("Korbela"));
    EndProgram(0);
  }
}

}  // namespace kbl
