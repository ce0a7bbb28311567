// StorePosix: what the file-backed settings store tells its program beyond Store.h.
//
// Trouble: the first reason since the last clear that a key's file or folder could not
// be used, as one sentence naming the path and the cause ("... is 10485760 bytes, more
// than the 1048576 a settings file may have"), for the program to show once. A file that
// is not a settings file, or is too large, is never written over: its key reads as
// empty and every write to it fails, so the program runs on the defaults.
//
// Dry run: while on, every check of a write is made as usual but nothing is written, and
// a missing key's folder and file are not made; a write that would have been made
// reports success. A listing of the settings uses it to show what a run would use
// without changing a file.
#pragma once

// Empty when there was none.
const char* StorePosixTrouble();
void StorePosixTroubleClear();
void StorePosixDryRun(bool on);
