#pragma once
// Program identity, fixed at build time.
#include <QString>

namespace kbl {

inline const QString kAppTitle = QStringLiteral("Korbela (2000)");
inline const QString kProductShort = QStringLiteral("Kbl");
inline const QString kYear2 = QStringLiteral("00");
constexpr int kCurYear = 2000;   // the taxation year
constexpr int kPlanYear = 2001;  // the planning year
constexpr int kPrevYear = 1999;  // last year's file, brought forward
constexpr int kVersionMajor = 2000;
constexpr int kVersionMinor = 1;
constexpr int kVersionRevision = 10;
// The executable's name on this platform (no extension).
inline const QString kExeName = QStringLiteral("KBL00W");

}  // namespace kbl
