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
#include <csetjmp>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

std::string AppLower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

struct AppPngError {
    std::string message;
};

void AppPngOnError(png_structp png, png_const_charp message) {
    static_cast<AppPngError*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void AppPngOnWarning(png_structp, png_const_charp) {}

// The libpng part, apart from the FILE handling, so that setjmp has no C++ objects
// with destructors in its frame.
bool AppPngEncode(FILE* file, const Bitmap* bitmap, AppPngError* failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, AppPngOnError, AppPngOnWarning);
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
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap->width), static_cast<png_uint_32>(bitmap->height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The bitmap's bytes are blue-green-red, its rows bottom-up.
    png_set_bgr(png);
    for (int32_t r = bitmap->height - 1; r >= 0; --r) png_write_row(png, bitmap->lines[r]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool AppPngWrite(const char* path, const Bitmap* bitmap, std::string* error) {
    if (!bitmap || bitmap->depth != 24 || bitmap->width <= 0 || bitmap->height <= 0) {
        *error = "nothing to write to '" + std::string(path) + "'";
        return false;
    }
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        *error = "cannot write '" + std::string(path) + "': " + std::strerror(errno);
        return false;
    }
    AppPngError failure;
    bool ok = AppPngEncode(file, bitmap, &failure);
    if (std::fflush(file) != 0 && ok) {
        ok = false;
        failure.message = std::strerror(errno);
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        failure.message = std::strerror(errno);
    }
    if (!ok) {
        std::remove(path);
        *error = "cannot write '" + std::string(path) + "': " + failure.message;
    }
    return ok;
}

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
    if (base.size() == out->extension.size() + 1) {
        *error = "--record needs a file name before ." + out->extension;
        return false;
    }
    // Scan for the one conversion; "%%" is a percent sign.
    int conversions = 0;
    std::string prefix, suffix;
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
        if (j < name.size() && name[j] == '0') {
            zero = true;
            ++j;
        }
        int width = 0, digits = 0;
        while (j < name.size() && name[j] >= '0' && name[j] <= '9' && digits < 2) {
            width = width * 10 + (name[j] - '0');
            ++j;
            ++digits;
        }
        if (j >= name.size() || name[j] != 'd' || width > 9) {
            *error = "the file name '" + name + "' holds a '%' that is not %d (a number: %d, %04d; a percent "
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
        i = j;
    }
    out->prefix = prefix;
    out->suffix = suffix;
    if (conversions == 1) {
        if (out->extension != "png") {
            *error = "a numbered file name (%d) is for .png files; ." + out->extension + " is one video file";
            return false;
        }
        out->kind = AppOutputPngSequence;
    } else {
        out->kind = out->extension == "png" ? AppOutputPng : AppOutputVideo;
    }
    return true;
}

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
            number = std::string(pad, ' ') + (sign ? "-" : "") + digits;
        }
    } else {
        number = std::string(sign ? "-" : "") + digits;
    }
    return name.prefix + number + name.suffix;
}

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
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "cannot write '" + path + "': the folder '" + folder + "' does not exist";
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        *error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string AppFindProgram(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path || !*path) path = "/usr/local/bin:/usr/bin:/bin";
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string folder = all.substr(start, end - start);
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

bool AppVideoStart(AppVideo* video, const std::string& path, const std::string& extension, int32_t width,
                   int32_t height, uint32_t frameMs, std::string* error) {
    const std::string ffmpeg = AppFindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        *error = "writing ." + extension + " needs ffmpeg, which is not installed (apt-get install ffmpeg); "
                 "or record PNG files (name.png, name-%04d.png)";
        return false;
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string rate = "1000/" + std::to_string(frameMs);
    std::vector<std::string> args = {ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-framerate", rate,
                                     "-i", "pipe:0"};
    if (extension == "gif") {
        args.insert(args.end(), {"-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-loop", "0"});
    } else if (extension == "mp4") {
        // yuv420p needs even sides.
        args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    } else {
        args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libvpx-vp9", "-pix_fmt",
                                 "yuv420p", "-b:v", "0", "-crf", "32"});
    }
    args.push_back("file:" + path);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
        return false;
    }
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid;
    const int rc = posix_spawn(&pid, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        *error = "cannot start " + ffmpeg + ": " + std::strerror(rc);
        return false;
    }
    video->pid = pid;
    video->fd = fds[1];
    video->width = width;
    video->height = height;
    video->row.assign(3 * static_cast<size_t>(width) * height, 0);
    return true;
}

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

bool AppVideoFinish(AppVideo* video, std::string* error) {
    if (video->fd >= 0) close(video->fd);
    video->fd = -1;
    if (video->pid <= 0) return true;
    int status = 0;
    while (waitpid(video->pid, &status, 0) < 0 && errno == EINTR) {
    }
    video->pid = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *error = WIFEXITED(status) ? "ffmpeg failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                               : std::string("ffmpeg was ended by a signal");
    return false;
}
