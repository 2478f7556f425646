#include "shell/about.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/identity.h"
#include "shell/kblw.h"

namespace kbl {

// This platform has no system-information viewer, so the box has no button for one.
About::About(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("About"));
  setWindowTitle(QStringLiteral("About Korbela"));
  auto* layout = new QVBoxLayout(this);
  lblTitle = new QLabel(QStringLiteral("Korbela ") + QString::number(kCurYear) + QStringLiteral(" for Windows"), this);
  QFont big = lblTitle->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  lblTitle->setFont(big);
  layout->addWidget(lblTitle);
  lblDescription = new QLabel(QStringLiteral("Calculates and reports automobile taxable benefits ") +
                                  QStringLiteral("for Canadian federal and provincial jurisdictions."),
                              this);
  lblDescription->setWordWrap(true);
  layout->addWidget(lblDescription);
  layout->addSpacing(12);
  lblVersion = new QLabel(QStringLiteral("Build # ") + AppRevision() + QStringLiteral("    ") + AppExeDate(), this);
  layout->addWidget(lblVersion);
  // Where the year's file is: the first thing to know when two workstations do not see the same data.
  lblDataFolder = new QLabel(gServerPlace.isEmpty() ? QStringLiteral("Data folder: ") + QDir::toNativeSeparators(DataFolder())
                                                    : QStringLiteral("Server: ") + gServerPlace,
                             this);
  lblDataFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblDataFolder->setWordWrap(true);
  layout->addWidget(lblDataFolder);
  auto* row = new QHBoxLayout;
  row->addStretch();
  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setDefault(true);  // Enter; Esc closes the dialog as well
  row->addWidget(cmdOK);
  layout->addLayout(row);
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  setMinimumWidth(420);
}

void ShowAbout(QWidget* parent) {
  About box(parent);
  box.exec();
}

}  // namespace kbl
