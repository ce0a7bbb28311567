// BmpWriter: writes small uncompressed 24-bit Windows bitmap files for test fixtures,
// and gives each test process a fresh temporary folder to put them in.
//
// Files are BITMAPFILEHEADER + BITMAPINFOHEADER (40 bytes), bottom row first, rows
// padded to a multiple of 4 bytes, pixels blue, green, red.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Colour of pixel (x, y), y = 0 the bottom row, as 0x00RRGGBB.
using BmpPixelFn = std::function<uint32_t(int32_t x, int32_t y)>;

// Writes a width x height 24-bit file; false when the file cannot be written.
bool BmpWrite24(const std::string& path, int32_t width, int32_t height, const BmpPixelFn& pixel);
// The same with every pixel one colour.
bool BmpWrite24Solid(const std::string& path, int32_t width, int32_t height, uint32_t colour);

// A folder created for this process under the system's temporary folder, removed with
// everything in it at exit. Ends without a separator.
const std::string& BmpTempFolder();
// BmpTempFolder() + separator + name.
std::string BmpTempPath(const std::string& name);

// Makes the temporary folder the install folder, as the installer would: points the
// settings store at a folder inside it, records "InstallPath" under the machine key
// "SOFTWARE\Tarnhollow\WavoryTest" and runs InstallFolderLookup. Bare file names then
// resolve against the temporary folder (FileResolve resolves nothing before a lookup).
// False when the store or the lookup fails.
bool BmpTempFolderAsInstall();
