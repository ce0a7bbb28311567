// StoreWeb: the settings store in the browser, in memory with the registry's semantics.
//
// The page owns persistence (localStorage under the values' own names) and lays the
// values into this store before each start of the saver; the core reads them through
// PLINT/src/Store.h as on the desktop, write-back-on-miss included.
// Limits: kStoreWebKeys keys of kStoreWebValues values; key paths and value names up to
// kStoreWebName - 1 characters, compared without regard to ASCII case; a value holds up
// to kStoreWebData bytes (a 260-byte path with its terminator fits). Nothing is
// allocated: a write beyond a limit fails as a refused registry write does.
#pragma once

#include <cstdint>

constexpr int kStoreWebKeys = 8;
constexpr int kStoreWebValues = 32;
constexpr int kStoreWebName = 128;
constexpr uint32_t kStoreWebData = 260;

// Forgets every key and value.
void StoreWebClear();
