#pragma once
// Runs the repair window as a user does, for the file's and the server's repair tests alike.
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include "shell/dialogs.h"
#include "store/schema.h"
#include "transfer/repair.h"

namespace kbl::test {

// Opens the program on the year and the window on top, checks that its caption names `place`, then
// presses Start; the stages listed when the closing message came up go to `stages`.
inline void StartRepair(QPointer<Repair>& w, const QString& place, QString& stages) {
  OpenDatabase();
  w = new Repair();
  w->show();
  EXPECT_EQ(w->windowTitle(), "Repair " + place);
  auto inner = GetDialogBackend();
  SetDialogBackend([&w, &stages, inner](const DialogRequest& r) {
    if (w) stages = w->lblProgress->text();
    return inner(r);
  });
  w->cmdStart->click();
  SetDialogBackend(inner);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace kbl::test
