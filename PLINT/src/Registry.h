// Registry: the install folder, read once from the settings store
// (machine key "SOFTWARE\Tarnhollow\" + key name, value "InstallPath").
// The folder is empty or ends in the path separator. Reports name PLINT/src/Registry.
#pragma once

bool InstallFolderLookup(const char* keyName);
// Never null; empty when unknown or not installed.
const char* InstallFolderGet();
bool InstallFolderKnown();

// The "InstallPath" value as stored (no separator added, no data-folder fallback) into
// out (kPathMax bytes), for a program that removes the installation rather than runs
// from it: the key is opened for querying only and never created, and nothing is
// reported. The stored folder of InstallFolderGet is not touched. False, out empty,
// when the key name is longer than 107 characters or the key or the value is missing.
bool InstallFolderRead(const char* keyName, char* out);
