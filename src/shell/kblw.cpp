#include "shell/kblw.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/identity.h"

namespace kbl {

QString gIniFile;
QString gHelpFile;
QString gDbFile;
QStringList gTableNames;

namespace {
QString& Dir() {
  static QString d;
  return d;
}
}  // namespace

QString ProgramDir() {
  if (Dir().isEmpty() && QCoreApplication::instance()) Dir() = QCoreApplication::applicationDirPath();
  QString d = Dir();
  while (d.size() > 1 && d.endsWith('/')) d.chop(1);
  return d;
}

void SetProgramDir(const QString& dir) { Dir() = dir; }

void SetupFileNames() {
  const QString dir = ProgramDir();
  QString help = dir + '/' + kProductShort + kYear2 + QStringLiteral("W.HLP");
  gHelpFile = QFileInfo::exists(help) ? help : QString();
  gIniFile = dir + '/' + kProductShort + kYear2 + QStringLiteral("W.ini");
}

QString DbFileName() { return ProgramDir() + QStringLiteral("/Kbl") + QString::number(kCurYear) + QStringLiteral(".mdb"); }
QString PrevDbFileName() {
  return ProgramDir() + QStringLiteral("/Kbl") + QString::number(kPrevYear) + QStringLiteral(".mdb");
}
QString ProvFileName() { return ProgramDir() + QStringLiteral("/PROV") + QString::number(kCurYear) + QStringLiteral(".ini"); }
QString ExeFileName() { return ProgramDir() + '/' + kExeName; }

void SetupTableNames() {
  gTableNames = {QStringLiteral("Company"), QStringLiteral("Employee"), QStringLiteral("Vehicle")};
}

namespace {
// The files already reported unreadable in this run.
QSet<QString>& Reported() {
  static QSet<QString> files;
  return files;
}

// A rate file that cannot be read is said once per run, not once per rate looked up: every figure on
// a window asks for several rates, and the answer is the same each time.
void ReportUnreadable(const QString& file) {
  const QFileInfo fi(file);
  const QString path = fi.absoluteFilePath();
  if (Reported().contains(path)) return;
  Reported().insert(path);
  const QString what = fi.exists() ? QStringLiteral("could not be read") : QStringLiteral("was not found");
  MsgBox(QStringLiteral("The file \"") + fi.fileName() + QStringLiteral("\" ") + what + QStringLiteral(" in the folder \"") +
             QDir::toNativeSeparators(fi.absolutePath()) + QStringLiteral("\".") +
             QStringLiteral("\n\nSales tax rates count as 0 while it cannot be read."),
         vbOKOnly, vbExclamation);
}
}  // namespace

void ForgetUnreadableFiles() { Reported().clear(); }

QString GetIniSetting(const QString& file, const QString& section, const QString& key) {
  QFile f(file);
  if (!QFileInfo(file).isFile() || !f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ReportUnreadable(file);
    return QString();
  }
  QTextStream in(&f);
  const QString header = '[' + section + ']';
  bool found = false;
  while (!in.atEnd()) {
    if (in.readLine().contains(header, Qt::CaseInsensitive)) {
      found = true;
      break;
    }
  }
  if (!found) return QString();
  const QString lead = key + '=';
  while (!in.atEnd()) {
    QString line = in.readLine();
    if (line.contains('[') && line.contains(']')) break;
    int i = 0;
    while (i < line.size() && line[i] == ' ') ++i;  // blanks only: a tab is part of the line
    line = line.mid(i);
    if (line.startsWith(lead, Qt::CaseInsensitive)) return line.mid(line.indexOf('=') + 1);
  }
  return QString();
}

QString AppRevision() {
  return QString::number(kVersionMajor) + '.' + QString::number(kVersionMinor) + '.' +
         QString::number(kVersionRevision);
}

QString AppExeDate() {
  QFileInfo fi(ExeFileName());
  if (!fi.exists()) return QString();
  QDateTime t = fi.lastModified();
  if (!t.isValid()) return QString();
  return FormatMedDate(QVariant(t.date()));
}

}  // namespace kbl
