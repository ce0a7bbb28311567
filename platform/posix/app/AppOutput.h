// AppOutput: where a recording goes — PNG files (libpng) or a video made by ffmpeg.
//
// Pictures handed in are the core's 24-bit bitmaps (rows bottom-up, bytes blue, green,
// red); PNG files and the video frames are top row first, RGB, 8 bits per channel.
// A numbered file name holds exactly one printf-style integer conversion, "%d" with an
// optional '0' flag and a width up to 9 ("frame-%05d.png"); "%%" stands for a percent
// sign. The name is filled in here, digit by digit: the user's text is never used as a
// format. ffmpeg is started without a shell, its arguments as a list, the output name
// prefixed with "file:" so that no name can select another protocol or an option.
//
// Every file is written whole under a temporary name in its folder and renamed into
// place at the end (a link is followed, and what it points to replaced), so a failed
// write (a full disk, ffmpeg refusing) leaves the previous file of that name as it was;
// a target that is not a regular file (/dev/null) is written directly. A video counts
// as written only when ffmpeg exits 0, reports no error and the file holds the bytes
// ffmpeg's progress report gives. Limits: a video's picture, padded to even sides for
// mp4 and webm, must have (width + 128) * (height + 128) below INT_MAX / 8 (ffmpeg's
// own limit); a GIF runs at 100 / AppGifDelayCs(frameMs) frames a second.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/types.h>

#include "MOSAR/src/Bitmap.h"

// Writes bitmap as an 8-bit RGB PNG (no time stamp: identical pictures give identical
// files). False with a one-line message.
bool AppPngWrite(const char* path, const Bitmap* bitmap, std::string* error);

enum AppOutputKind { AppOutputPng, AppOutputPngSequence, AppOutputVideo };

struct AppOutputName {
    AppOutputKind kind;
    std::string prefix, suffix;  // sequence: text around the number
    bool zeroPad;
    int width;
    std::string extension;  // lower case, without the dot: png, gif, mp4, webm
};

// Classifies and checks a --record name. False with a one-line message.
bool AppOutputParse(const std::string& name, AppOutputName* out, std::string* error);
// The sequence's file name for frame k (the whole name for the other kinds).
std::string AppOutputFrameName(const AppOutputName& name, int64_t k);

// The centiseconds between a GIF's frames for a clock step of frameMs: frameMs rounded
// up to whole centiseconds, at least 2 (players show 0 and 1 as 10). Frames between
// are dropped evenly, so the GIF lasts as long as the recording.
int AppGifDelayCs(uint32_t frameMs);
// False with a one-line message when the picture size is beyond the format's limits.
bool AppOutputCheckSize(const AppOutputName& name, int32_t width, int32_t height,
                        std::string* error);

// True when path can be created or replaced (its folder exists and is writable); the
// file is not touched. False with a one-line message.
bool AppOutputWritable(const std::string& path, std::string* error);

// A running ffmpeg fed raw frames on its standard input.
struct AppVideo {
    pid_t pid = -1;
    int fd = -1;                        // its standard input
    int errorFd = -1, progressFd = -1;  // what it tells, read at the end
    std::string path, temp, final;      // as named, written, replaced
    int32_t width = 0, height = 0;
    std::vector<uint8_t> row;
};

// The ffmpeg found on PATH, or empty.
std::string AppFindProgram(const char* name);
// Starts ffmpeg writing path (extension gif, mp4 or webm) at 1000/frameMs frames per
// second. False with a message (also when ffmpeg is not installed).
bool AppVideoStart(AppVideo* video, const std::string& path, const std::string& extension,
                   int32_t width, int32_t height, uint32_t frameMs, std::string* error);
bool AppVideoFrame(AppVideo* video, const Bitmap* bitmap, std::string* error);
// Closes the input and waits; false when ffmpeg failed.
bool AppVideoFinish(AppVideo* video, std::string* error);
