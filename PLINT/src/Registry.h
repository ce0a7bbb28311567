// Registry: the install folder, read once from the settings store
// (machine key "SOFTWARE\Tarnhollow\" + key name, value "InstallPath").
// The folder is empty or ends in the path separator. Reports name PLINT/src/Registry.
#pragma once

bool InstallFolderLookup(const char* keyName);
// Never null; empty when unknown or not installed.
const char* InstallFolderGet();
bool InstallFolderKnown();
