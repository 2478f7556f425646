#pragma once
// The user's settings store: text values by (application name, section, key), kept between runs.
#include <QString>

namespace kbl {

QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
void SaveSetting(const QString& app, const QString& section, const QString& key, const QString& value);
void DeleteSetting(const QString& app, const QString& section, const QString& key);

// A setting that holds a number. A stored text that is not a number gives the default, after a
// message that names the setting, its text and the default; the stored text is left as it is.
double GetSettingNumber(const QString& app, const QString& section, const QString& key, double defaultValue);

// The folder that holds the store; per user under the configuration folder unless set (tests set it).
void SetSettingsFolder(const QString& folder);
QString SettingsFolder();

}  // namespace kbl
