// Uninstall: removes an installation described by the files its installer left behind.
//
// The program is started with the application's key name as its command line. It reads
// the install folder from HKLM "SOFTWARE\Tarnhollow\<key name>" value "InstallPath", and
// from that folder "setup.ini" ([Setup] Name, Description, Count; [Associations] and
// [Shortcuts], numbered from "1" without gaps) and "setup.lst" (white-space separated
// entries, each a path relative to the install folder, folders after their contents).
// A full-screen window of class "UNINSTALL" shows Description, a status line and a
// progress bar; 500 ms after it appears, one timer callback asks for confirmation and
// removes, in order: the listed entries, setup.lst, the file associations, the Start-menu
// shortcuts, the entry in the list of installed programs, setup.ini, the install folder
// and the screen-saver file. Every problem is told in a message box.
//
// What the description files name is checked before anything is deleted (UninstallList.h):
// an entry that would reach outside the install folder, a Name, extension, shortcut name
// or Description that would name another file, folder or key, and any value too long for
// its buffer are refused.
//
// Started from inside the install folder, the program copies itself to the temporary
// folder, starts the copy with the same command line and ends; the copy does the work,
// so that the folder and the uninstaller in it can go too, and has itself deleted at the
// next restart.
//
// Limits: key name 107 characters; "InstallPath" and every path 259 characters;
// setup.ini texts 259 characters. One thread; the state is one record (UninstallState.h)
// shared by Uninstall.cpp (start, window, loop) and UninstallRun.cpp (the removal run).
#pragma once

#include <windows.h>

// The whole program: start checks, the move out of the install folder, the window, the
// message loop and the clean-up. commandLine is the text after the program's name.
// Returns the exit code (0). Can be called again in the same process once it returned.
int UninstallProgram(HINSTANCE instance, const char* commandLine, int showCommand);
