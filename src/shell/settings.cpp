#include "shell/settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include "shell/dialogs.h"
#include "shell/values.h"

namespace kbl {

namespace {
QString& Folder() {
  static QString f;
  return f;
}

// One INI file per application name; names that are paths are encoded into a plain file name.
QString FileFor(const QString& app) {
  QString name;
  for (QChar c : app) {
    if (c.isLetterOrNumber() || c == ' ' || c == '(' || c == ')' || c == '-' || c == '_' || c == '.')
      name += c;
    else
      name += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QChar('0')).toUpper();
  }
  return SettingsFolder() + '/' + name + QStringLiteral(".ini");
}

QString KeyFor(const QString& section, const QString& key) {
  // QSettings treats "/" as a group separator and is case sensitive on this platform; the store is not.
  QString s = section.toLower(), k = key.toLower();
  s.replace('/', '_');
  k.replace('/', '_');
  return s + '/' + k;
}
}  // namespace

void SetSettingsFolder(const QString& folder) { Folder() = folder; }

QString SettingsFolder() {
  if (Folder().isEmpty()) {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    Folder() = base + QStringLiteral("/Korbela");
  }
  return Folder();
}

QString GetSetting(const QString& app, const QString& section, const QString& key, const QString& defaultValue) {
  QSettings s(FileFor(app), QSettings::IniFormat);
  QVariant v = s.value(KeyFor(section, key));
  return v.isValid() ? v.toString() : defaultValue;
}

void SaveSetting(const QString& app, const QString& section, const QString& key, const QString& value) {
  QDir().mkpath(SettingsFolder());
  QSettings s(FileFor(app), QSettings::IniFormat);
  s.setValue(KeyFor(section, key), value);
  s.sync();
}

void DeleteSetting(const QString& app, const QString& section, const QString& key) {
  QSettings s(FileFor(app), QSettings::IniFormat);
  s.remove(KeyFor(section, key));
  s.sync();
}

double GetSettingNumber(const QString& app, const QString& section, const QString& key, double defaultValue) {
  const QString fallback = QString::number(defaultValue);
  const QString text = GetSetting(app, section, key, fallback);
  if (auto n = ReadNumber(text)) return n->ToDouble();
  // A hand-edited or damaged store must not stop the program: say which setting is wrong and go on.
  MsgBox(QStringLiteral("The stored setting \"") + key + QStringLiteral("\" (section \"") + section +
             QStringLiteral("\") holds \"") + text + QStringLiteral("\", which is not a number.") +
             QStringLiteral("\n\nIts default, ") + fallback + QStringLiteral(", is used instead."),
         vbOKOnly, vbExclamation);
  return defaultValue;
}

}  // namespace kbl
