/*
 * Works out where the program and its data live, builds the program's file names from those
 * folders, and reads values from text settings files. The program folder and the data folder live
 * in function-local statics that SetProgramDir fills together, so a later SetDataFolder is what
 * parts them. ChooseDataFolder picks a candidate, DataFolderProblem tests it by writing a probe
 * file, and SetupDataFolder loops on messages until a folder passes or the user ends the program.
 * The server choice keeps its own flag so that an option given in this run, even an empty one,
 * overrides the setting. GetIniSetting reports each unreadable file once, through a set that
 * ForgetUnreadableFiles clears.
 */
#include "shell/kblw.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QTextStream>

#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/settings.h"

namespace kbl {

QString gIniFile;
QString gHelpFile;
QString gDbFile;
QStringList gTableNames;

namespace {
// The program folder once it is known or set. It stays empty until ProgramDir fills it or
// SetProgramDir sets it.
QString& Dir() {
  static QString d;
  return d;
}
// The data folder chosen in this run. Empty means DataFolder falls back to the program folder.
QString& Data() {
  static QString d;
  return d;
}
// Drops trailing slashes but keeps a lone root: "/data//" gives "/data", and "/" stays "/".
QString Trimmed(QString d) {
  while (d.size() > 1 && d.endsWith('/')) d.chop(1);
  return d;
}
// Gives "Kbl2000.mdb". ChooseDataFolder and DbFileName share it, so the test for an existing file
// and the real path always agree.
QString YearFileName() { return QStringLiteral("Kbl") + QString::number(kCurYear) + QStringLiteral(".mdb"); }
// The first of the program folder and the installed share folder that holds name; the program folder's
// name when neither does.
QString ReadOnlyFile(const QString& name) {
  // When the file is in neither folder, the path beside the program comes back. A failed read then
  // names the folder where the file was first looked for.
  const QString beside = ProgramDir() + '/' + name;
  if (QFileInfo::exists(beside)) return beside;
  const QString shared = SharedDir() + '/' + name;
  if (QFileInfo::exists(shared)) return shared;
  return beside;
}
}  // namespace

QString ProgramDir() {
  // The folder is filled lazily and only when a QCoreApplication exists. Without one, and with
  // nothing set, it stays empty.
  if (Dir().isEmpty() && QCoreApplication::instance()) Dir() = QCoreApplication::applicationDirPath();
  QString d = Dir();
  while (d.size() > 1 && d.endsWith('/')) d.chop(1);
  return d;
}

// Also sets the data folder, so DataFolderChosen becomes true and everything lives in one folder.
void SetProgramDir(const QString& dir) {
  Dir() = dir;
  Data() = dir;
}

namespace {
QString& ServerOption() {
  static QString s;
  return s;
}
// A separate flag, so that "--server=" with nothing after it still counts as chosen.
// ServerConnInfo then returns empty and ignores the setting.
bool& ServerChosen() {
  static bool chosen = false;
  return chosen;
}
}  // namespace

QString gServerPlace;

// The run's option wins over the saved setting. Both are trimmed.
QString ServerConnInfo() {
  if (ServerChosen()) return ServerOption();
  return GetSetting(kAppTitle, QStringLiteral("Settings"), QStringLiteral("Server")).trimmed();
}

void SetServer(const QString& conninfo) {
  ServerOption() = conninfo.trimmed();
  ServerChosen() = true;
}

void SetupServer(const QStringList& args) {
  // Starts at 1 to skip the program's name, and the first match wins. A "--server" given as the
  // last argument has no value, so it is skipped and the scan goes on.
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QStringLiteral("--server") && i + 1 < args.size()) return SetServer(args[i + 1]);
    // 9 is the length of "--server=".
    if (args[i].startsWith(QStringLiteral("--server="))) return SetServer(args[i].mid(9));
  }
}

// Trimmed because SetProgramDir stores its folder as given, without cleaning it.
QString DataFolder() { return Data().isEmpty() ? ProgramDir() : Trimmed(Data()); }
// cleanPath folds the path: "a/b/../c/" becomes "a/c".
void SetDataFolder(const QString& dir) { Data() = QDir::cleanPath(dir); }
bool DataFolderChosen() { return !Data().isEmpty(); }

QString UserDataFolder() {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and is ignored, as the base-directory rules say.
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + QStringLiteral("/.local/share");
  return QDir::cleanPath(base + QStringLiteral("/Korbela"));
}

// The first source that gives a folder wins: the --data option, then the DataFolder setting, then
// the program folder, then the per-user folder.
DataFolderChoice ChooseDataFolder(const QStringList& args) {
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QStringLiteral("--data") && i + 1 < args.size())
      return {QDir::cleanPath(QDir::current().absoluteFilePath(args[i + 1])), DataFolderSource::Option};
    if (a.startsWith(QStringLiteral("--data=")))
      return {QDir::cleanPath(QDir::current().absoluteFilePath(a.mid(7))), DataFolderSource::Option};
  }
  const QString setting = GetSetting(kAppTitle, QStringLiteral("Settings"), QStringLiteral("DataFolder")).trimmed();
  // The setting is only cleaned, not made absolute.
  if (!setting.isEmpty()) return {QDir::cleanPath(setting), DataFolderSource::Setting};
  const QString program = ProgramDir();
  // The program folder is taken only when it already holds this year's file and passes every
  // check. The probe file that DataFolderProblem writes is removed again when it closes.
  if (QFileInfo::exists(program + '/' + YearFileName()) && DataFolderProblem(program).isEmpty())
    return {program, DataFolderSource::ProgramFolder};
  return {UserDataFolder(), DataFolderSource::UserData};
}

// The checks run in order: exists, is a folder, can be written, has room. The message of the first
// one that fails is returned.
QString DataFolderProblem(const QString& dir) {
  const QString name = QStringLiteral("The data folder \"") + QDir::toNativeSeparators(dir) + QStringLiteral("\" ");
  const QFileInfo fi(dir);
  if (!fi.exists()) return name + QStringLiteral("does not exist.");
  if (!fi.isDir()) return name + QStringLiteral("is a file, not a folder.");
  // Tried rather than asked: permission bits do not tell about read-only mounts or network shares.
  QTemporaryFile probe(dir + QStringLiteral("/.korbela-XXXXXX"));
  if (!fi.isWritable() || !probe.open()) return QStringLiteral("Korbela cannot write to the data folder \"") +
                                                QDir::toNativeSeparators(dir) + QStringLiteral("\".");
  probe.close();
  const QStorageInfo disk(dir);
  // Less than a megabyte left: the year's file and its journal would fail part way through a save.
  if (disk.isValid() && disk.bytesTotal() > 0 && disk.bytesAvailable() < 1024 * 1024)
    return name + QStringLiteral("is on a full disk.");
  return QString();
}

QString AskDataFolder(const QString& start) {
  // After a rejected folder the dialog reopens there, so the user does not start browsing again
  // from the beginning.
  QString from = start;
  for (;;) {
    DialogRequest r;
    r.kind = DialogKind::Folder;
    r.title = QStringLiteral("Data Folder");
    r.text = QStringLiteral("Choose the folder for the ") + QString::number(kCurYear) + QStringLiteral(" database");
    r.initial = from;
    const DialogAnswer a = AskDialog(r);
    // An empty answer counts as a cancel.
    if (a.code == vbCancel || a.text.isEmpty()) return QString();
    const QString dir = QDir::cleanPath(a.text);
    const QString problem = DataFolderProblem(dir);
    if (problem.isEmpty()) return dir;
    if (MsgBox(problem + QStringLiteral("\n\n") + QStringLiteral("Do you want to choose another folder?"), vbYesNo, vbExclamation,
               QStringLiteral("Data Folder")) != vbYes)
      return QString();
    from = dir;
  }
}

void SetupDataFolder(const QStringList& args) {
  DataFolderChoice choice = ChooseDataFolder(args);
  // Only the per-user folder is created. A folder named by the option, the setting or the program
  // folder must already exist, or DataFolderProblem reports it.
  if (choice.source == DataFolderSource::UserData) QDir().mkpath(choice.folder);
  QString problem = DataFolderProblem(choice.folder);
  while (!problem.isEmpty()) {
    // Never a quiet move to another folder: an office would find its data split across two files.
    const int answer = MsgBox(problem + QStringLiteral("\n\n") + QStringLiteral("Korbela keeps the ") + QString::number(kCurYear) +
                                  QStringLiteral(" database there. Do you want to choose another folder?") +
                                  QStringLiteral("\n\nNo ends the program."),
                              vbYesNo, vbExclamation, QStringLiteral("Data Folder"));
    if (answer != vbYes) EndProgram(1);
    const QString chosen = AskDataFolder(choice.folder);
    // A cancelled dialog leaves the problem unchanged, so the same message comes back.
    if (chosen.isEmpty()) continue;
    choice.folder = chosen;
    // Saved so that the next run's ChooseDataFolder finds it as the setting. The folder has
    // already passed DataFolderProblem inside AskDataFolder, so the problem is cleared.
    SaveSetting(kAppTitle, QStringLiteral("Settings"), QStringLiteral("DataFolder"), chosen);
    problem.clear();
  }
  SetDataFolder(choice.folder);
}

// A program in /usr/bin gives /usr/share/korbela.
QString SharedDir() { return QDir::cleanPath(ProgramDir() + QStringLiteral("/../share/korbela")); }

void SetupFileNames() {
  const QString dir = ProgramDir();
  // Looks for "KblW.HLP" built from the short name and two-digit year. gHelpFile stays empty when
  // neither folder has it, and the Help menu items test for that.
  QString help = ReadOnlyFile(kProductShort + kYear2 + QStringLiteral("W.HLP"));
  gHelpFile = QFileInfo::exists(help) ? help : QString();
  // The settings file is not checked for existence, and it always sits in the program folder.
  gIniFile = dir + '/' + kProductShort + kYear2 + QStringLiteral("W.ini");
}

QString DbFileName() { return DataFolder() + '/' + YearFileName(); }
QString PrevDbFileName() {
  // Gives "Kbl1999.mdb" in the data folder, beside this year's file.
  return DataFolder() + QStringLiteral("/Kbl") + QString::number(kPrevYear) + QStringLiteral(".mdb");
}
QString ProvFileName() { return ReadOnlyFile(QStringLiteral("PROV") + QString::number(kCurYear) + QStringLiteral(".ini")); }
QString ExeFileName() { return ProgramDir() + '/' + kExeName; }

void SetupTableNames() {
  gTableNames = {QStringLiteral("Company"), QStringLiteral("Employee"), QStringLiteral("Vehicle")};
}

namespace {
// The files already reported unreadable in this run.
QSet<QString>& Reported() {
  // Keyed by absolute path, so the same file reached through different relative names is reported
  // only once.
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

// The scan looks for the first line containing "[section]" in any case, then reads until a line
// holding both '[' and ']'. Leading spaces are dropped, and the line must start with "key=" in any
// case. So "  gst=7" matches key "GST" and gives "7", while "gst = 7" does not match. A missing
// section gives empty without any report.
QString GetIniSetting(const QString& file, const QString& section, const QString& key) {
  QFile f(file);
  // Something that exists but is not a regular file, such as a folder, counts as unreadable and is
  // reported.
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
    // Any line holding both brackets is taken as the next header and ends the search.
    if (line.contains('[') && line.contains(']')) break;
    int i = 0;
    while (i < line.size() && line[i] == ' ') ++i;  // blanks only: a tab is part of the line
    line = line.mid(i);
    // The value is everything after the first '=', with trailing text kept untrimmed.
    if (line.startsWith(lead, Qt::CaseInsensitive)) return line.mid(line.indexOf('=') + 1);
  }
  return QString();
}

// Gives "2000.1.10".
QString AppRevision() {
  return QString::number(kVersionMajor) + '.' + QString::number(kVersionMinor) + '.' +
         QString::number(kVersionRevision);
}

// Empty when the executable is missing or has no valid modification time. Only the date part is
// formatted.
QString AppExeDate() {
  QFileInfo fi(ExeFileName());
  if (!fi.exists()) return QString();
  QDateTime t = fi.lastModified();
  if (!t.isValid()) return QString();
  return FormatMedDate(QVariant(t.date()));
}

}  // namespace kbl
