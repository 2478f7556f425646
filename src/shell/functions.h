#pragma once
// Conversions, formats, key filters and questions shared by every screen, calculation and report.
// Values arrive untyped; a null QVariant is Null. None of these fails on Null or on non-numbers.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

#include "shell/values.h"

class QLineEdit;

namespace kbl {

QString CStrX(const QVariant& v);
Currency CCurX(const QVariant& v);
int16_t CIntX(const QVariant& v);
int32_t CLngX(const QVariant& v);
double CDateX(const QVariant& v);  // a day number; kNoDate for anything that is not a date
int CB2Chk(const QVariant& v);
Currency RoundCur(const QVariant& v);
QVariant Maximum(const QVariant& a, const QVariant& b);
QVariant Minimum(const QVariant& a, const QVariant& b);
bool IsEmptyString(const QVariant& v);

QString FormatInt(const QVariant& v);
QString FormatLong(const QVariant& v);
QString FormatCur(const QVariant& v);
QString FormatCur2(const QVariant& v);
QString FormatCur4(const QVariant& v);
QString FormatDate(const QVariant& v);
QString FormatMedDate(const QVariant& v);
QString PadR(const QVariant& v, int n);

QString StrTran(const QVariant& v, const QString& find, const QString& replacement = QString());
QString PathPart(const QString& path);
void ListSetup(QStringList& list, const QString& value);

bool IsValidKey(int key, const QString& filter);
// The rules of IsValidKey's filter, read once and without the error sound: for text that arrives other
// than by a typed key (a paste, a drop), checked character by character and sounded once by the caller.
class KeyFilter {
 public:
  explicit KeyFilter(const QString& filter);
  bool Allows(int key) const;

 private:
  bool anyBut_ = false, digits_ = false, signs_ = false, minus_ = false, point_ = false, yesNo_ = false;
};
bool IsValidCur(const QVariant& v);
void ErrorSound();

bool Confirm(const QString& prompt, const QString& title = QString());
bool ConfirmNo(const QString& prompt, const QString& title = QString());

// Groups whole digits in threes with ",".
QString GroupThousands(const QString& digits);

}  // namespace kbl
