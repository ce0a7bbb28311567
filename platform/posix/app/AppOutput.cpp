// AppOutput: PNG files, numbered names and the ffmpeg pipe.
#include "platform/posix/app/AppOutput.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

// Writes pictures either as PNG files or as raw frames piped into an ffmpeg child process, and
// checks and builds the names they go to. Both writers get their file from AppOpenReplacement and
// finish through AppPlaceReplacement, so the temporary name and the final name travel together
// from the start of a write to its end. A video keeps its state in an AppVideo: a successful
// AppVideoStart comes first, then one AppVideoFrame per picture, then AppVideoFinish, which closes
// the pipe, waits for the child and only then decides whether the result replaces the target.
extern char** environ;

namespace {

// Changes ASCII letters only, whatever the locale, so "PNG" and "Png" both compare equal to "png";
// other bytes pass through unchanged.
std::string AppLower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Handed to libpng as its error pointer; it lives in the caller of AppPngEncode, so the message
// survives the jump out of libpng.
struct AppPngError {
    std::string message;
};

// libpng requires that an error handler does not return. The message is stored first, then control
// jumps to the setjmp in AppPngEncode, which frees the structures.
void AppPngOnError(png_structp png, png_const_charp message) {
    static_cast<AppPngError*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

// Warnings are dropped: they neither reach the user nor make the write fail.
void AppPngOnWarning(png_structp, png_const_charp) {}

// The libpng part, apart from the FILE handling, so that setjmp has no C++ objects
// with destructors in its frame.
bool AppPngEncode(FILE* file, const Bitmap* bitmap, AppPngError* failure) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, AppPngOnError, AppPngOnWarning);
    // No jump target is set yet, so failures of the two create calls are seen as null pointers and
    // get their own message.
    if (!png) {
        failure->message = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        failure->message = "out of memory";
        return false;
    }
    // A libpng error in any call below lands here with a nonzero value. The message is already in
    // *failure, so only the structures are left to free; the FILE stays open for the caller to
    // close.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap->width),
                 static_cast<png_uint_32>(bitmap->height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The bitmap's bytes are blue-green-red, its rows bottom-up.
    png_set_bgr(png);
    // PNG wants the top row first and lines[0] is the bottom one, so a picture 3 rows high is
    // written as lines[2], lines[1], lines[0].
    for (int32_t r = bitmap->height - 1; r >= 0; --r) png_write_row(png, bitmap->lines[r]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// The folder part of path ("." for none), and its last part.
static void AppSplitPath(const std::string& path, std::string* folder, std::string* base) {
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    *base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file beside target for writing it whole, then renaming it over target: a
// write that fails leaves target as it was. A link is followed, so the file it points
// to is the one replaced. Targets that are not regular files (/dev/null, a FIFO) are
// written directly: *temp is then empty.
static int AppOpenReplacement(const std::string& target, std::string* temp, std::string* final,
                              std::string* error) {
    *final = target;
    char resolved[PATH_MAX];
    struct stat st;
    // rename replaces a link itself, not the file behind it, so the link is resolved first. When
    // it cannot be resolved, the name is used as given.
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        realpath(target.c_str(), resolved))
        *final = resolved;
    // Renaming over a device or FIFO would put a regular file in its place. The empty *temp tells
    // the later steps that there is nothing to rename or remove.
    if (stat(final->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        temp->clear();
        const int fd = open(final->c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) *error = "cannot write '" + target + "': " + std::strerror(errno);
        return fd;
    }
    std::string folder, base;
    AppSplitPath(*final, &folder, &base);
    // The temporary file sits in the target's own folder because rename works only within one file
    // system. For "out/a.png" the pattern is "out/.a.png.XXXXXX", and mkostemp fills in the X's.
    std::string pattern = folder + "/." + base + ".XXXXXX";
    const int fd = mkostemp(&pattern[0], O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot write '" + target + "': " + std::strerror(errno);
        return -1;
    }
    // The mode a new file gets (mkstemp's is private to the user).
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // file gets 0666 & ~022 = 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    *temp = pattern;
    return fd;
}

// Puts the finished temporary file in place; false (temporary removed) when it fails.
static bool AppPlaceReplacement(const std::string& temp, const std::string& final,
                                const std::string& target, std::string* error) {
    // An empty temp means the target was written directly, so the data is already where it
    // belongs.
    if (temp.empty()) return true;
    if (rename(temp.c_str(), final.c_str()) == 0) return true;
    *error = "cannot write '" + target + "': " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
}

// Takes only 24-bit bitmaps with both sides above zero. The steps run in a fixed order: encode,
// flush, close, and rename only when all of them succeeded; any earlier failure removes the
// temporary file.
bool AppPngWrite(const char* path, const Bitmap* bitmap, std::string* error) {
    if (!bitmap || bitmap->depth != 24 || bitmap->width <= 0 || bitmap->height <= 0) {
        *error = "nothing to write to '" + std::string(path) + "'";
        return false;
    }
    std::string temp, final;
    const int fd = AppOpenReplacement(path, &temp, &final, error);
    if (fd < 0) return false;
    // On success the FILE owns the descriptor and fclose closes it; on failure it is still ours to
    // close.
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        *error = "cannot write '" + std::string(path) + "': " + std::strerror(errno);
        close(fd);
        if (!temp.empty()) unlink(temp.c_str());
        return false;
    }
    AppPngError failure;
    // Cleared so that a nonzero errno after a failed encode comes from that encode and not from an
    // earlier call.
    errno = 0;
    bool ok = AppPngEncode(file, bitmap, &failure);
    // libpng says only "Write Error": the system's reason goes with it.
    if (!ok && errno != 0) failure.message += std::string(" (") + std::strerror(errno) + ")";
    // Data may still sit in the stdio buffer, so a full disk can show up first here or in fclose.
    // The test of ok comes second: the call is always made, but the first failure's message is
    // kept.
    if (std::fflush(file) != 0 && ok) {
        ok = false;
        failure.message = std::strerror(errno);
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        failure.message = std::strerror(errno);
    }
    if (!ok) {
        if (!temp.empty()) unlink(temp.c_str());
        *error = "cannot write '" + std::string(path) + "': " + failure.message;
        return false;
    }
    return AppPlaceReplacement(temp, final, path, error);
}

// Works in two passes: the extension is checked on the last path part, then the whole name,
// folders included, is split around its %d. With no %d the entire name ends up in prefix, which is
// what AppOutputFrameName returns for single files.
bool AppOutputParse(const std::string& name, AppOutputName* out, std::string* error) {
    *out = AppOutputName{};
    const size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = base.rfind('.');
    out->extension = dot == std::string::npos ? "" : AppLower(base.substr(dot + 1));
    if (out->extension != "png" && out->extension != "gif" && out->extension != "mp4" &&
        out->extension != "webm") {
        *error = "--record writes .png, .gif, .mp4 or .webm files, not '" + name + "'";
        return false;
    }
    // Refuses a name that is only an extension: for "out/.png" the last part has 4 characters, the
    // extension's 3 plus the dot.
    if (base.size() == out->extension.size() + 1) {
        *error = "--record needs a file name before ." + out->extension;
        return false;
    }
    // Scan for the one conversion; "%%" is a percent sign.
    int conversions = 0;
    std::string prefix, suffix;
    // Points at the text being filled: prefix until the %d is met, suffix after it.
    std::string* part = &prefix;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            *part += name[i];
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool zero = false;
        // The first 0 is the padding flag, not part of the width: "%04d" gives zeroPad and width
        // 4, "%4d" pads with spaces.
        if (j < name.size() && name[j] == '0') {
            zero = true;
            ++j;
        }
        int width = 0, digits = 0;
        // At most two digits are read, which keeps width small. "%12d" stops at width 12 and is
        // refused for being above 9; in "%123d" the third digit stands where the 'd' must be.
        while (j < name.size() && name[j] >= '0' && name[j] <= '9' && digits < 2) {
            width = width * 10 + (name[j] - '0');
            ++j;
            ++digits;
        }
        if (j >= name.size() || name[j] != 'd' || width > 9) {
            *error = "the file name '" + name +
                     "' holds a '%' that is not %d (a number: %d, %04d; a percent "
                     "sign: %%)";
            return false;
        }
        if (++conversions > 1) {
            *error = "the file name '" + name + "' holds more than one %d";
            return false;
        }
        out->zeroPad = zero;
        out->width = width;
        part = &suffix;
        // Leaves i on the 'd'; the loop's own step then moves past it.
        i = j;
    }
    out->prefix = prefix;
    out->suffix = suffix;
    if (conversions == 1) {
        if (out->extension != "png") {
            *error = "a numbered file name (%d) is for .png files; ." + out->extension +
                     " is one video file";
            return false;
        }
        out->kind = AppOutputPngSequence;
    } else {
        out->kind = out->extension == "png" ? AppOutputPng : AppOutputVideo;
    }
    return true;
}

// The width is a minimum and counts the minus sign. With width 4 and zero padding, 7 gives "0007",
// -7 gives "-007" and 12345 stays "12345".
std::string AppOutputFrameName(const AppOutputName& name, int64_t k) {
    if (name.kind != AppOutputPngSequence) return name.prefix;
    std::string digits = std::to_string(k < 0 ? -k : k);
    const size_t sign = k < 0 ? 1 : 0;
    std::string number;
    if (digits.size() + sign < static_cast<size_t>(name.width)) {
        const size_t pad = name.width - digits.size() - sign;
        if (name.zeroPad) {
            number = std::string(sign ? "-" : "") + std::string(pad, '0') + digits;
        } else {
            // Spaces go before the sign, while zeros go between the sign and the digits, as printf
            // does it.
            number = std::string(pad, ' ') + (sign ? "-" : "") + digits;
        }
    } else {
        number = std::string(sign ? "-" : "") + digits;
    }
    return name.prefix + number + name.suffix;
}

// Checks an existing target itself and, for a new name, the folder that will hold it. The answer
// holds only for this moment; the write reports its own errors later.
bool AppOutputWritable(const std::string& path, std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = "cannot write '" + path + "': it is a folder";
            return false;
        }
        if (access(path.c_str(), W_OK) != 0) {
            *error = "cannot write '" + path + "': " + std::strerror(errno);
            return false;
        }
        return true;
    }
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "cannot write '" + path + "': the folder '" + folder + "' does not exist";
        return false;
    }
    // Creating an entry in a folder needs both write and search permission on it.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        *error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

// 16 ms gives (16 + 9) / 10 = 2, so 50 frames a second; 33 ms gives 4, so 25; 5 ms gives 1, which
// is raised to 2.
int AppGifDelayCs(uint32_t frameMs) {
    const uint32_t cs = (frameMs + 9) / 10;
    return static_cast<int>(cs < 2 ? 2 : cs);
}

bool AppOutputCheckSize(const AppOutputName& name, int32_t width, int32_t height,
                        std::string* error) {
    // PNG files pass at any size, since they do not go through ffmpeg.
    if (name.kind != AppOutputVideo) return true;
    // mp4 and webm are written padded to even sides (yuv420p).
    const bool even = name.extension != "gif";
    // Rounds each side up to even in 64 bits, so the product below cannot overflow. An mp4 of
    // 16255x16255 counts as 16256: 16384 * 16384 = 268435456 is over the limit of 268435455, while
    // a GIF of that size passes with 16383 * 16383.
    const int64_t w = even ? (width + 1) / 2 * 2 : width, h = even ? (height + 1) / 2 * 2 : height;
    // ffmpeg takes no picture with (width + 128) * (height + 128) at or above INT_MAX / 8.
    if ((w + 128) * (h + 128) < INT_MAX / 8) return true;
    *error = "a " + std::to_string(width) + "x" + std::to_string(height) + " ." + name.extension +
             " is larger than ffmpeg takes: (width + 128) x (height + 128) must stay below " +
             std::to_string(INT_MAX / 8) + " (" + (even ? "16254x16254" : "16255x16255") +
             " as a square); record PNG files for larger pictures";
    return false;
}

std::string AppFindProgram(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path || !*path) path = "/usr/local/bin:/usr/bin:/bin";
    std::string all = path;
    size_t start = 0;
    // The <= lets a trailing colon yield one last empty entry, which like any empty PATH entry
    // means the current folder. The loop ends because start becomes size + 1 after the last entry.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string folder = all.substr(start, end - start);
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + program;
        struct stat st;
        // Folders can carry execute permission too, so the candidate must also be a regular file.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

// An unlinked temporary file for what ffmpeg tells (errors, progress); -1 when none.
static int AppScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(dir && dir[0] == '/' ? dir : "/tmp") + "/wavory-ffmpeg.XXXXXX";
    const int fd = mkostemp(&pattern[0], O_CLOEXEC);
    // The name goes at once but the data stays reachable through the descriptor, so the space is
    // freed when the last holder closes it, even if the program ends early.
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

static std::string AppReadScratch(int fd) {
    std::string text;
    // ffmpeg writes through a duplicate that shares this file offset, so it stands at the end of
    // the text and must be moved back. A missing descriptor or a failed seek gives an empty text.
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) return text;
    char buffer[4096];
    ssize_t n;
    // Stops growing the text at about 1 MiB, so a flood of messages cannot fill memory.
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1u << 20))
        text.append(buffer, size_t(n));
    return text;
}

// Marks each descriptor closed with -1, so calling it again does nothing.
static void AppVideoCloseFds(AppVideo* video) {
    for (int* fd : {&video->fd, &video->errorFd, &video->progressFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// On failure the descriptors are closed and the temporary file removed, leaving pid and fd as they
// were. Those two are set only once ffmpeg runs.
bool AppVideoStart(AppVideo* video, const std::string& path, const std::string& extension,
                   int32_t width, int32_t height, uint32_t frameMs, std::string* error) {
    const std::string ffmpeg = AppFindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        *error = "writing ." + extension +
                 " needs ffmpeg, which is not installed (apt-get install ffmpeg); "
                 "or record PNG files (name.png, name-%04d.png)";
        return false;
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Given as a fraction so that no rounding creeps in: 16 ms becomes 1000/16, which is 62.5
    // frames a second.
    const std::string rate = "1000/" + std::to_string(frameMs);
    // What ffmpeg tells goes to files of ours, read at the end: at -loglevel error any
    // line is a failure, and the progress report's last total_size is what it wrote.
    video->errorFd = AppScratchFile();
    video->progressFd = AppScratchFile();
    if (video->errorFd < 0 || video->progressFd < 0) {
        *error = std::string("cannot make a temporary file for ffmpeg: ") + std::strerror(errno);
        AppVideoCloseFds(video);
        return false;
    }
    std::string temp, final;
    const int out = AppOpenReplacement(path, &temp, &final, error);
    if (out < 0) {
        AppVideoCloseFds(video);
        return false;
    }
    close(out);  // ffmpeg opens it by name
    // Raw video has no header, so format, size and rate come before -i to describe the input. -y
    // is needed because the temporary file already exists, and -nostdin keeps ffmpeg from reading
    // pixels as key commands.
    std::vector<std::string> args = {
        ffmpeg,      "-hide_banner", "-loglevel", "error",    "-nostdin", "-nostats", "-y",
        "-progress", "pipe:3",       "-f",        "rawvideo", "-pix_fmt", "rgb24",    "-s",
        size,        "-framerate",   rate,        "-i",       "pipe:0"};
    if (extension == "gif") {
        // GIF delays are whole centiseconds and players show less than 2 as 10: the
        // video runs at 100 / delay frames a second, frames dropped evenly.
        const std::string fps = "fps=100/" + std::to_string(AppGifDelayCs(frameMs)) + ",";
        // A GIF picture has at most 256 colours, so one copy of the stream builds a palette and
        // the other is drawn with it. -f names the format here and below because the temporary
        // name ends in random letters, not in the extension.
        args.insert(args.end(), {"-vf", fps + "split[a][b];[a]palettegen[p];[b][p]paletteuse",
                                 "-loop", "0", "-f", "gif"});
    } else if (extension == "mp4") {
        // yuv420p needs even sides.
        args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p", "-f", "mp4"});
    } else {
        args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libvpx-vp9",
                                 "-pix_fmt", "yuv420p", "-b:v", "0", "-crf", "32", "-f", "webm"});
    }
    args.push_back("file:" + (temp.empty() ? final : temp));
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
        if (!temp.empty()) unlink(temp.c_str());
        AppVideoCloseFds(video);
        return false;
    }
    // Without this ffmpeg would inherit the write end of its own input and never see it end, and
    // AppVideoFinish would wait forever.
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The scratch files are close-on-exec; the duplicates made here are what ffmpeg keeps, with 3
    // matching the "pipe:3" given to -progress.
    posix_spawn_file_actions_adddup2(&actions, video->errorFd, 2);
    posix_spawn_file_actions_adddup2(&actions, video->progressFd, 3);
    pid_t pid;
    const int rc = posix_spawn(&pid, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's read end closed, ffmpeg is the only reader, so a write after it has gone
    // fails instead of blocking on a full pipe.
    close(fds[0]);
    // posix_spawn returns the error number itself, so the message is made from rc and not from
    // errno.
    if (rc != 0) {
        close(fds[1]);
        if (!temp.empty()) unlink(temp.c_str());
        AppVideoCloseFds(video);
        *error = "cannot start " + ffmpeg + ": " + std::strerror(rc);
        return false;
    }
    video->pid = pid;
    video->fd = fds[1];
    video->width = width;
    video->height = height;
    video->path = path;
    video->temp = temp;
    video->final = final;
    // Holds a whole frame, not one row: 1024x768 takes 2359296 bytes. The cast comes first so the
    // product is computed in size_t.
    video->row.assign(3 * static_cast<size_t>(width) * height, 0);
    return true;
}

// The bitmap must have the width and height given to AppVideoStart, because the buffer and
// ffmpeg's frame size were fixed there. The call blocks while ffmpeg is busy and the pipe is full.
bool AppVideoFrame(AppVideo* video, const Bitmap* bitmap, std::string* error) {
    // Top row first, red-green-blue.
    uint8_t* out = video->row.data();
    for (int32_t r = bitmap->height - 1; r >= 0; --r) {
        const uint8_t* in = bitmap->lines[r];
        for (int32_t x = 0; x < bitmap->width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    size_t left = video->row.size();
    const uint8_t* p = video->row.data();
    while (left > 0) {
        // A pipe may take only part of a frame, so the loop goes on from where the last write
        // stopped.
        ssize_t n = write(video->fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = std::string("ffmpeg stopped taking frames: ") + std::strerror(errno);
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Safe to call repeatedly in the sense that pid and the descriptors are reset: a second call, or
// one with no child running, returns true without touching the files.
bool AppVideoFinish(AppVideo* video, std::string* error) {
    // The end of its input is what tells ffmpeg to finish the file, so the close must come before
    // the wait.
    if (video->fd >= 0) close(video->fd);
    video->fd = -1;
    if (video->pid <= 0) {
        AppVideoCloseFds(video);
        return true;
    }
    int status = 0;
    while (waitpid(video->pid, &status, 0) < 0 && errno == EINTR) {
    }
    video->pid = -1;
    // Read only after ffmpeg has exited, when both texts are complete.
    const std::string told = AppReadScratch(video->errorFd);
    const std::string progress = AppReadScratch(video->progressFd);
    AppVideoCloseFds(video);
    const std::string written = video->temp.empty() ? video->final : video->temp;
    std::string failure;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = WIFEXITED(status)
                      ? "ffmpeg failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                      : std::string("ffmpeg was ended by a signal");
    } else if (!told.empty()) {
        failure = "ffmpeg reported an error";
    } else if (!video->temp.empty()) {
        // The last progress report's total_size is what ffmpeg wrote; the file must hold it.
        struct stat st;
        // Stays -1 when no report is found, and atoll gives 0 for a value that is not a number; in
        // both cases only the check for an empty file applies.
        long long reported = -1;
        for (size_t at = progress.rfind("total_size="); at != std::string::npos;) {
            // 11 is the length of "total_size=", so the number starts right after it.
            reported = std::atoll(progress.c_str() + at + 11);
            break;
        }
        if (stat(written.c_str(), &st) != 0 || st.st_size == 0) {
            failure = "ffmpeg wrote nothing";
        } else if (reported > 0 && static_cast<long long>(st.st_size) < reported) {
            failure = "ffmpeg wrote " + std::to_string(reported) + " bytes but the file holds " +
                      std::to_string(static_cast<long long>(st.st_size));
        }
    }
    if (failure.empty()) return AppPlaceReplacement(video->temp, video->final, video->path, error);
    // The target itself has not been touched yet, so removing the temporary file leaves any
    // earlier recording in place.
    if (!video->temp.empty()) unlink(video->temp.c_str());
    // ffmpeg's first line says why (a full disk, a refused size).
    const size_t eol = told.find('\n');
    // With no line break eol is npos and the whole text is taken; an empty text adds nothing to
    // the message.
    const std::string first = told.substr(0, eol);
    *error = "cannot write '" + video->path + "': " + failure +
             (first.empty() ? "" : ": " + first) +
             (video->temp.empty() ? "" : "; nothing was left in its place");
    return false;
}
