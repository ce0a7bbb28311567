// Background: background preparation and the random choice of images.
#include "saver/Background.h"

#include <cstring>

#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Rndr.h"
#include "PLINT/src/Path.h"
#include "PLINT/src/Plat.h"
#include "saver/Rand.h"
#include "saver/Fit.h"
#include "saver/Settings.h"

namespace {

// Every kind of picture the loader reads, by the names such files have.
constexpr const char* kImagePattern = "*.bmp;*.png;*.jpg;*.jpeg";
constexpr int kPickAttempts = 1000;
constexpr int kRepickTries = 10;

char BackgroundLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool BackgroundSameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (BackgroundLower(*a) != BackgroundLower(*b)) return false;
    }
    return *a == *b;
}

// folder + separator + name into out (kPathMax); false when it would not fit.
bool BackgroundCompose(char* out, const char* folder, const char* name) {
    const size_t f = std::strlen(folder), n = std::strlen(name);
    if (f + 1 + n + 1 > kPathMax) return false;
    std::memcpy(out, folder, f);
    out[f] = kPathSep;
    std::memcpy(out + f + 1, name, n + 1);
    return true;
}

// Case-insensitive wildcard match ('*' any run, '?' one character) of name against
// pattern[0, length).
bool BackgroundWildMatch(const char* pattern, size_t length, const char* name) {
    if (length == 0) return *name == '\0';
    if (*pattern == '*')
        return BackgroundWildMatch(pattern + 1, length - 1, name) ||
               (*name && BackgroundWildMatch(pattern, length, name + 1));
    if (!*name) return false;
    if (*pattern != '?' && BackgroundLower(*pattern) != BackgroundLower(*name)) return false;
    return BackgroundWildMatch(pattern + 1, length - 1, name + 1);
}

// A pattern may list several, separated by ';' ("*.bmp;*.png"): the platform's search
// takes one, so a list is searched as "*" and sorted out here.
bool BackgroundPatternMatch(const char* list, const char* name) {
    for (const char* item = list;;) {
        const char* end = std::strchr(item, ';');
        const size_t length = end ? static_cast<size_t>(end - item) : std::strlen(item);
        if (BackgroundWildMatch(item, length, name)) return true;
        if (!end) return false;
        item = end + 1;
    }
}

PlatDirSearch* BackgroundSearch(const char* folder, const char* pattern) {
    return PlatDirOpen(folder, std::strchr(pattern, ';') ? "*" : pattern);
}

// The next match whose full path fits a path buffer; names that cannot be opened as a
// whole path are passed over alike by the count and by the index walk.
const char* BackgroundNextFitting(PlatDirSearch* search, const char* folder, const char* pattern,
                                  char* out) {
    const bool list = std::strchr(pattern, ';') != nullptr;
    for (const char* name = PlatDirNext(search); name; name = PlatDirNext(search)) {
        if (list && !BackgroundPatternMatch(pattern, name)) continue;
        if (BackgroundCompose(out, folder, name)) return out;
    }
    return nullptr;
}

// Copies a text into a 260-byte field, cut to 259 characters if need be.
void BackgroundCopyText(char* dst, const char* src) {
    size_t n = std::strlen(src);
    if (n > kSettingsTextSize - 1) n = kSettingsTextSize - 1;
    std::memmove(dst, src, n);
    dst[n] = '\0';
}

// Draws the configured (or already picked) background file, black where it has none.
void BackgroundFillFrom(SaverState* s, Bitmap* image) {
    BitmapFill(s->background, nullptr);
    if (image) {
        BackgroundDrawImage(s, image);
        BitmapFree(image);
    }
}

// One random pick other than `avoid`, trying again up to ten times; false when the
// folder has no match (pickBuffer is then untouched).
bool BackgroundPickOther(SaverState* s, const char* folder, const char* avoid) {
    if (!RandomFileInFolder(folder, kImagePattern, s->pickBuffer)) return false;
    for (int i = 0; i < kRepickTries; ++i) {
        if (!BackgroundSameName(s->pickBuffer, avoid)) break;
        RandomFileInFolder(folder, kImagePattern, s->pickBuffer);
    }
    return true;
}

}  // namespace

bool RandomFileInFolder(const char* folder, const char* pattern, char* result) {
    char pick[kPathMax];
    PlatDirSearch* search = BackgroundSearch(folder, pattern);
    if (!search) return false;
    int32_t n = 0;
    char candidate[kPathMax];
    while (BackgroundNextFitting(search, folder, pattern, candidate)) {
        std::memcpy(pick, candidate, kPathMax);
        ++n;
    }
    PlatDirClose(search);
    if (n == 0) return false;

    if (n > 1) {
        for (int attempt = 1;; ++attempt) {
            const int32_t r = SaverRand();
            const int32_t k = static_cast<int32_t>(r * (1.0 / 32768.0) * n);
            search = BackgroundSearch(folder, pattern);
            if (!search) return false;
            if (!BackgroundNextFitting(search, folder, pattern, pick)) {
                // The folder emptied between the searches.
                PlatDirClose(search);
                return false;
            }
            for (int32_t i = 0; i < k; ++i) {
                if (!BackgroundNextFitting(search, folder, pattern, candidate)) break;
                std::memcpy(pick, candidate, kPathMax);
            }
            PlatDirClose(search);
            if (!BackgroundSameName(pick, result) || attempt == kPickAttempts) break;
        }
    }
    std::memcpy(result, pick, kPathMax);
    return true;
}

void BackgroundDrawImage(SaverState* s, const Bitmap* image) {
    const Settings* settings = SettingsGet();
    Bitmap* bg = s->background;
    const int32_t W = s->windowWidth, H = s->windowHeight;
    const int32_t iw = image->width, ih = image->height;
    if (s->fullSize) {
        if (settings->bitmapTile == 1 && iw >= 1 && ih >= 1) {
            for (int32_t ty = 0; ty < H; ty += ih) {
                for (int32_t tx = 0; tx < W; tx += iw) BitmapBlit(bg, tx, ty, iw, ih, image, 0, 0);
            }
        } else {
            BitmapBlit(bg, (W - iw) >> 1, (H - ih) >> 1, iw, ih, image, 0, 0);
        }
        return;
    }
    const int32_t tw = static_cast<int32_t>(iw * static_cast<double>(s->displayScale)) + 1;
    const int32_t th = static_cast<int32_t>(ih * static_cast<double>(s->displayScale)) + 1;
    if (settings->bitmapTile == 1 && tw > 0 && th > 0) {
        for (int32_t ty = 0; ty < H; ty += th) {
            for (int32_t tx = 0; tx < W; tx += tw) {
                BitmapStretchBlit(bg, tx, ty, tw, th, image, 0, 0, iw, ih);
            }
        }
    } else {
        BitmapStretchBlit(bg, (W - tw) >> 1, (H - th) >> 1, tw, th, image, 0, 0, iw, ih);
    }
}

void BackgroundPrepare(SaverState* s) {
    Settings* settings = SettingsGet();
    switch (settings->backgroundState) {
        case BackgroundDesktop:
            s->host->snapshotDesktop(s->host->context, s->fullSize, s->background);
            break;
        case BackgroundBitmap: {
            Bitmap* image = nullptr;
            if (settings->bitmapFile[0] != '\0') {
                if (settings->bitmapRandom == 1) {
                    char folder[kPathMax];
                    PathSplit(settings->bitmapFile, folder, nullptr);
                    if (folder[0] != '\0' &&
                        RandomFileInFolder(folder, kImagePattern, s->pickBuffer)) {
                        BackgroundCopyText(settings->bitmapFile, s->pickBuffer);
                    }
                }
                image = BitmapLoadPicture(settings->bitmapFile);
            }
            BackgroundFillFrom(s, image);
            break;
        }
        default: BitmapFill(s->background, nullptr); break;
    }
}

void FlagChooseAtStart(SaverState* s) {
    Settings* settings = SettingsGet();
    char folder[kPathMax];
    PathSplit(settings->flagImage, folder, nullptr);
    if (folder[0] != '\0' && RandomFileInFolder(folder, kImagePattern, s->pickBuffer)) {
        BackgroundCopyText(settings->flagImage, s->pickBuffer);
    }
}

void BackgroundChange(SaverState* s) {
    Settings* settings = SettingsGet();
    if (settings->backgroundState != BackgroundBitmap || settings->bitmapRandom != 1) return;

    Bitmap* image = nullptr;
    if (settings->bitmapFile[0] != '\0') {
        char folder[kPathMax];
        PathSplit(settings->bitmapFile, folder, nullptr);
        if (folder[0] != '\0' && BackgroundPickOther(s, folder, settings->bitmapFile)) {
            image = BitmapLoadPicture(s->pickBuffer);
            BackgroundCopyText(settings->bitmapFile, s->pickBuffer);
        } else {
            image = BitmapLoadPicture(settings->bitmapFile);
        }
    }
    BackgroundFillFrom(s, image);

    SaverHost* host = s->host;
    host->surfaceFromBitmap(host->context, s->background);
    host->copySurface(host->context, 0, 0, s->windowWidth, s->windowHeight);
}

void FlagChange(SaverState* s) {
    Settings* settings = SettingsGet();
    if (settings->flagRandom != 1) return;
    char folder[kPathMax];
    PathSplit(settings->flagImage, folder, nullptr);
    if (folder[0] == '\0') return;

    char pick[kSettingsTextSize];
    if (BackgroundPickOther(s, folder, settings->flagImage)) {
        BackgroundCopyText(pick, s->pickBuffer);
    } else {
        BackgroundCopyText(pick, settings->flagImage);
    }
    Cloth* cloth = ClothCreate(s->columns, s->rows, pick);
    if (!cloth) return;
    if (!FitPole(s, cloth)) {
        // Without its fixed nodes the new flag would fall away: keep the old one.
        ClothFree(cloth);
        return;
    }
    BackgroundCopyText(settings->flagImage, pick);
    // The index moves to the new texture before the old one is freed.
    RndrIndexTexture(cloth->model->textures[0]);
    ClothFree(s->cloth);
    s->cloth = cloth;
    FitFlag(s);
}
