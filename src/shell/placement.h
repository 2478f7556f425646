#pragma once
// Window placement in twips (1/1440 inch), converted with the screen's logical resolution, and the
// lookup of open windows by name.
//
// A window's name is its objectName ("MainScrn", "Company", "Preview"...). Windows that stay open while
// hidden (the edit windows after a refresh that found no record) set Qt::WA_DeleteOnClose: Qt clears that
// attribute when it closes such a window, so a closed window no longer counts as open even before it is
// deleted.
#include <QString>
#include <optional>

class QWidget;

namespace kbl {

// Twips per screen pixel, across and down, from the screen's logical resolution.
double TwipsPerPixelX(const QWidget* w = nullptr);
double TwipsPerPixelY(const QWidget* w = nullptr);

// A window's place: left and top of its frame, width and height of its window area, all in twips.
struct Placement {
  double left = 0, top = 0, width = 0, height = 0;
};
Placement GetPlacement(const QWidget* w);
void SetPlacement(QWidget* w, const Placement& p);

// Reads prefix + "Left", "Top", "Width", "Height" from section "Settings" (each with its default) and
// places the window there. A stored value that is not a number gives its default, after a message.
void RestorePlacement(QWidget* w, const QString& prefix, const Placement& defaults);
// Stores the window's place under the same keys, unless it is minimised.
void SavePlacement(const QWidget* w, const QString& prefix);

// Enlarges the window to the minimums (twips) and moves it back when it lies off the screen.
void FixPosition(QWidget* w, std::optional<double> minHeight = std::nullopt,
                 std::optional<double> minWidth = std::nullopt);

// The open window with that name (compared without regard to case), or null.
QWidget* FindLoaded(const QString& name);
// Whether w is the loaded window of that name, as FindLoaded tells it.
bool IsLoadedWindow(QWidget* w, const QString& name);
bool IsLoaded(const QString& name);
// Makes the named window visible, restores it when minimised and gives it the focus; false when none is open.
bool SetFocusTo(const QString& name);

}  // namespace kbl
