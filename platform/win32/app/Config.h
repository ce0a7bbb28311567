// Config: Wavory.scr's configuration dialog (template kConfigDialogId in Config.rc).
//
// The dialog edits the process's one Settings record in place (saver/Settings.h): it
// loads it on opening, changes fields as the user clicks and scrolls, keeps every number
// inside its range, and saves it only on OK after the image files passed their test.
// Cancel and the close box end it without saving.
//
// This header is read by the resource compiler too (RC_INVOKED): the control ids are
// plain macros so that the template and the code cannot disagree.
#pragma once

#define CONFIG_DIALOG 2003

// Background group.
#define CONFIG_BACKGROUND_NONE 1030
#define CONFIG_BACKGROUND_DESKTOP 1031
#define CONFIG_BACKGROUND_BITMAP 1033
#define CONFIG_BITMAP_LABEL 1060
#define CONFIG_BITMAP_BROWSE 1038
#define CONFIG_BITMAP_RANDOM 1063
#define CONFIG_BITMAP_TILE 1008
#define CONFIG_BITMAP_CENTRE 1009
// Movement group.
#define CONFIG_MOVE_NONE 1037
#define CONFIG_MOVE_REFLECT 1039
#define CONFIG_MOVE_WANDER 1041
#define CONFIG_MOVE_RANDOM 1059
#define CONFIG_MOVE_SPEED 1053
// Flag group.
#define CONFIG_FLAG_LABEL 1061
#define CONFIG_FLAG_BROWSE 1043
#define CONFIG_FLAG_RANDOM 1065
#define CONFIG_FLAG_SCALE 1044
// Spin group.
#define CONFIG_SPIN_NONE 1002
#define CONFIG_SPIN_X 1000
#define CONFIG_SPIN_Y 1003
#define CONFIG_SPIN_Z 1014
#define CONFIG_SPIN_TUMBLE 1001
#define CONFIG_SPIN_RANDOM 1015
#define CONFIG_SPIN_SPEED 1054
// Wind group.
#define CONFIG_WIND_SPEED_LABEL 1011
#define CONFIG_WIND_SPEED 1005
#define CONFIG_WIND_GUSTY_LABEL 1012
#define CONFIG_WIND_GUSTY 1004
#define CONFIG_WIND_RANDOM 1064
// Changes and buttons (IDOK 1 and IDCANCEL 2 close the dialog).
#define CONFIG_CHANGE 1074
#define CONFIG_CHANGE_TIME 1075
#define CONFIG_HELP 1010

#ifndef RC_INVOKED

#include <windows.h>

#include "saver/SettingsTable.h"

constexpr int kConfigDialogId = CONFIG_DIALOG;
// Characters of a path shown in the two path labels.
constexpr int kConfigLabelLength = 33;
// "Change Time" as OK stores it: typed seconds are limited to its valid range.
constexpr unsigned kConfigChangeTimeMin = static_cast<unsigned>(SettingsNamed("Change Time").low);
constexpr unsigned kConfigChangeTimeMax = static_cast<unsigned>(SettingsNamed("Change Time").high);

// The dialog procedure: WM_INITDIALOG (ConfigInit, result TRUE), WM_COMMAND, WM_HSCROLL,
// WM_VSCROLL and WM_CLOSE (EndDialog, result 0 as the dialog's result); everything else
// is left to the dialog manager (result 0).
INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The parts of the procedure, each taking the dialog.
void ConfigInit(HWND dialog);
void ConfigCommand(HWND dialog, int id, int notification);
void ConfigHScroll(HWND dialog, HWND scrollBar, int code, int position);
void ConfigVScroll(HWND dialog, HWND scrollBar, int code, int position);

// Refresh operations: put the record's fields into the controls of one group.
void ConfigShowBackground(HWND dialog);
void ConfigShowMovement(HWND dialog);
void ConfigShowSpin(HWND dialog);
void ConfigShowFlag(HWND dialog);
void ConfigShowWind(HWND dialog);
// "Change every" is offered only when something is random, the condition under which
// the saver runs its change timer.
void ConfigUpdateChange(HWND dialog);

#endif  // RC_INVOKED
