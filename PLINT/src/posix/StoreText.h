// StoreText: the REGEDIT4 text of one settings key, read and written.
//
// A key's file reads
//     REGEDIT4
//
//     [HKEY_LOCAL_MACHINE\SOFTWARE\Tarnhollow\Wavory\Settings]
//     "Flag Scale"=dword:00000032
//     "Bitmap File"="C:\\x.bmp"
// with CR LF line ends when written (LF alone and CR alone are read too). Names and
// texts escape only the backslash and the double quote; @ is the default value's name.
//
// Files. A file is read as the registry's text when one of its lines is "REGEDIT4" or
// "Windows Registry Editor Version 5.00" (the second as regedit exports it: UTF-16
// little-endian with its byte-order mark, or UTF-8), or when it holds nothing but
// blank lines; anything else is not a settings file (StoreTextRead says why) and is
// never to be written over. UTF-16 text (either byte order, by its mark) is read as
// UTF-8 and a UTF-8 mark is dropped. The lines under other keys' headers are kept as
// they are and written back after the key's own section, in the file's own form: the
// header line it had, its encoding and mark, CR LF line ends. A file that holds only
// the key writes exactly as StoreTextFormat.
//
// Limits: names up to 255 bytes, texts up to 259 bytes (260 with the terminator).
// Reading is forgiving: a line that breaks these rules, another type than dword or a
// text, an invalid escape or a value under another key's header is passed over, so that
// value reads as missing and the rest of the file still reads. Of two lines for one
// name the later wins. Names are compared without regard to ASCII case.
//
// Platform-neutral text code (no OS header): the fuzzer and the tests call it directly.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kStoreNameMax = 255;
constexpr size_t kStoreDataMax = 260;

enum StoreType : uint8_t { StoreTypeDword, StoreTypeString };

struct StoreValue {
    char name[kStoreNameMax + 1];
    StoreType type;
    uint32_t size;  // bytes in data: 4 for a DWORD (little-endian), length + 1 for a text
    uint8_t data[kStoreDataMax];
};

// A growable list of values, in file order; allocated through Mem.
struct StoreValues {
    StoreValue* items;
    size_t count;
    size_t capacity;
};

// Parses size bytes of text (no terminator needed) into values, which start empty.
// keyHeader: the key's full name as its header line gives it without the brackets
// ("HKEY_LOCAL_MACHINE\SOFTWARE\..."); values under any other header are passed over.
// Null takes values under every header. False only when memory ran out.
bool StoreTextParse(const char* text, size_t size, const char* keyHeader, StoreValues* values);
// The whole file text for values under keyHeader, in a Mem block the caller frees.
bool StoreTextFormat(const StoreValues* values, const char* keyHeader, char** text, size_t* size);

StoreValue* StoreValuesFind(StoreValues* values, const char* name);
// Adds the value or replaces the one of that name (keeping its place and spelling).
// False when the name or data is beyond the limits, or memory ran out.
bool StoreValuesPut(StoreValues* values, const char* name, StoreType type, const void* data,
                    uint32_t size);
void StoreValuesFree(StoreValues* values);

// How a file was written, to be written back alike.
enum StoreEncoding : uint8_t {
    StoreEncoding8Bit,     // bytes as they are: REGEDIT4, or UTF-8 without a mark
    StoreEncodingUtf8Bom,  // EF BB BF, then UTF-8
    StoreEncodingUtf16Le,  // FF FE, then UTF-16 little-endian
    StoreEncodingUtf16Be,  // FE FF, then UTF-16 big-endian
};

// A key's file as read: the key's values, the other keys' lines and the file's form.
struct StoreDocument {
    StoreValues values;
    char* others;  // the lines under other headers, each ending in CR LF; Mem block
    size_t othersSize;
    StoreEncoding encoding;
    bool version5;  // its header line is "Windows Registry Editor Version 5.00"
};

enum StoreReadResult { StoreReadDone, StoreReadForeign, StoreReadNoMemory };

// Decodes and parses a whole file into doc (which starts empty). Foreign: not a
// settings file, *why says how in a few words (a static text), doc stays empty.
StoreReadResult StoreTextRead(const uint8_t* bytes, size_t size, const char* keyHeader,
                              StoreDocument* doc, const char** why);
// The file's bytes for doc, in its form; a Mem block the caller frees. False when
// memory ran out or (*why set) a text cannot be written in the file's encoding.
bool StoreTextWrite(const StoreDocument* doc, const char* keyHeader, uint8_t** bytes, size_t* size,
                    const char** why);
void StoreDocumentFree(StoreDocument* doc);
