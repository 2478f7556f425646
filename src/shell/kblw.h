#pragma once
// Program-wide names: the program folder, the file names built from it, the settings-file reader.
#include <QString>
#include <QStringList>

namespace kbl {

extern QString gIniFile;    // application name under which the error reporter's test switch is read
extern QString gHelpFile;   // the help file; empty when there is none
extern QString gDbFile;     // the year's database
extern QStringList gTableNames;  // "Company", "Employee", "Vehicle"

// The folder that holds the executable (tests point it at a temporary folder).
QString ProgramDir();
void SetProgramDir(const QString& dir);
// Builds gHelpFile and gIniFile from the program folder (start-up step 2).
void SetupFileNames();
QString DbFileName();       // program folder + "/Kbl2000.mdb"
QString PrevDbFileName();   // program folder + "/Kbl1999.mdb"
QString ProvFileName();     // program folder + "/PROV2000.ini"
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
