#pragma once
// File, Data Folder: shows where the year's file is kept and moves the program to another folder's file.

#include <QString>

namespace kbl {

// Connects the File menu's Data Folder item (needs the main window).
void InstallDataFolder();

// The item's command: names the current folder, asks for another, and on a usable choice remembers it
// in the DataFolder setting and closes and reopens the year's file from there.
void mnuFileDataFolder_Click();

// Closes the year's file and opens the one in dir (created, or brought forward from last year's file
// there, when missing). dir must be usable. Returns false when an edit window refused to close.
bool SwitchDataFolder(const QString& dir);

}  // namespace kbl
