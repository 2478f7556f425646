#pragma once
// Program-wide names: the program folder, the file names built from it, the settings-file reader.
#include <QString>
#include <QStringList>

namespace kbl {

extern QString gIniFile;    // application name under which the error reporter's test switch is read
extern QString gHelpFile;   // the help file; empty when there is none
extern QString gDbFile;     // the year's database
extern QStringList gTableNames;  // "Company", "Employee", "Vehicle"

// The folder that holds the executable (tests point it at a temporary folder). Setting it sets the
// data folder to the same folder too, a portable install in one folder; SetDataFolder after it parts them.
QString ProgramDir();
void SetProgramDir(const QString& dir);

// The data folder: the year's file, last year's file, their lock, _TEMP.MDB and the backups. The
// program's own files (the rate file, the help) are read-only and stay with the program.
QString DataFolder();
void SetDataFolder(const QString& dir);
bool DataFolderChosen();  // set by SetDataFolder or SetProgramDir in this run

enum class DataFolderSource { Option, Setting, ProgramFolder, UserData };
struct DataFolderChoice {
  QString folder;
  DataFolderSource source;
};
// Where the data folder is, first found: the option --data DIR (or --data=DIR) in args; the setting
// DataFolder in "Settings"; the program folder when it is writable and already holds the year's file;
// else UserDataFolder(). Only looks: nothing is created.
DataFolderChoice ChooseDataFolder(const QStringList& args);
// $XDG_DATA_HOME/Korbela ($HOME/.local/share/Korbela when XDG_DATA_HOME is not set).
QString UserDataFolder();
// Why the year's file cannot be kept in dir (it does not exist, cannot be written, or its disk is full);
// empty when it can.
QString DataFolderProblem(const QString& dir);
// Settles the data folder at start-up: the choice above, the per-user folder created when it is the one.
// A folder that cannot be used is named in a message that offers to choose another (remembered in the
// DataFolder setting); No ends the program, so the data never goes silently to a second place.
void SetupDataFolder(const QStringList& args);
// Asks until a usable folder is chosen, starting the folder dialog at start; empty when the user gives up.
QString AskDataFolder(const QString& start);

// The year's data on a database server instead of a file: a libpq connection string, from the option
// --server CONNINFO (or --server=CONNINFO) of this run, else the setting Server in "Settings"; empty
// means the year's file in the data folder. Never shown: it may hold a password.
QString ServerConnInfo();
void SetServer(const QString& conninfo);   // chosen for this run (the option)
void SetupServer(const QStringList& args);  // reads the option from the command line
extern QString gServerPlace;  // the year's data on the server as messages name it; empty with a file

// Builds gHelpFile and gIniFile from the program folder (start-up step 2).
void SetupFileNames();
QString DbFileName();       // data folder + "/Kbl2000.mdb"
QString PrevDbFileName();   // data folder + "/Kbl1999.mdb"
// The rate file: beside the executable, else in the installed share/korbela folder; the first when neither has it.
QString ProvFileName();
// The folder of the installed read-only files: share/korbela beside the program's bin folder.
QString SharedDir();
QString ExeFileName();      // program folder + "/KBL00W"
void SetupTableNames();

// Reads key from section of a text settings file; empty when either is missing. A file that cannot
// be read gives empty values; it is reported once per run (a message naming the file and its folder).
QString GetIniSetting(const QString& file, const QString& section, const QString& key);
// Forgets which unreadable files were reported, so the next read reports again (a new run in tests).
void ForgetUnreadableFiles();

QString AppRevision();
QString AppExeDate();

}  // namespace kbl
