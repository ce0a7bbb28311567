// RndrPaths: draws the same work once on the plain path and once on every faster path
// this processor has (Cpu.h), each from the same target pixels and depth buffer, and
// compares the results byte for byte. Header-only, so that the native tests and the
// Windows build's tests under Wine run the very same cases.
//
// The random triangles cover every depth-buffered filler and the wireframe, both
// windings, spans from one pixel to the target's width, mostly horizontal and mostly
// vertical edges, depths whose sums the fast kernel computes directly and depths whose
// sums it must leave to the plain loop, shades inside and beyond the renderer's range,
// textures whose width makes the last texel end a row with no padding after it, and
// textures of few colours read through their palette index (RndrIndexTexture) or not.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Cpu.h"
#include "MOSAR/src/Light.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Model.h"
#include "MOSAR/src/Rndr.h"

namespace rndrpaths {

struct Snapshot {
    std::vector<uint8_t> pixels;
    std::vector<float> depth;
};

inline float* DepthBuffer() { return const_cast<float*>(RndrGetInfo().depthBuffer); }

inline Snapshot Take(const Bitmap* target) {
    Snapshot s;
    s.pixels.assign(target->bits, target->bits + target->bitsSize);
    const float* depth = RndrGetInfo().depthBuffer;
    s.depth.assign(depth, depth + static_cast<size_t>(target->width) * target->height);
    return s;
}

inline void Restore(Bitmap* target, const Snapshot& s) {
    std::memcpy(target->bits, s.pixels.data(), s.pixels.size());
    std::memcpy(DepthBuffer(), s.depth.data(), s.depth.size() * sizeof(float));
}

// Byte for byte, the depths by their bit patterns; names the first difference.
inline ::testing::AssertionResult Same(const Snapshot& plain, const Snapshot& fast,
                                       const Bitmap* target) {
    for (size_t i = 0; i < plain.pixels.size(); ++i)
        if (plain.pixels[i] != fast.pixels[i]) {
            const size_t line = i / static_cast<size_t>(target->pitch);
            const size_t x = (i % static_cast<size_t>(target->pitch)) / 3;
            return ::testing::AssertionFailure()
                   << "pixel byte differs at x " << x << ", line " << line << " (byte " << i % 3
                   << "): plain " << int(plain.pixels[i]) << ", fast " << int(fast.pixels[i]);
        }
    if (std::memcmp(plain.depth.data(), fast.depth.data(), plain.depth.size() * sizeof(float))) {
        for (size_t i = 0; i < plain.depth.size(); ++i)
            if (std::memcmp(&plain.depth[i], &fast.depth[i], sizeof(float)))
                return ::testing::AssertionFailure()
                       << "depth differs at x " << i % target->width << ", line "
                       << i / target->width << ": plain " << plain.depth[i] << ", fast "
                       << fast.depth[i];
    }
    return ::testing::AssertionSuccess();
}

// The paths to compare with the plain one: every one this processor has.
inline std::vector<CpuPath> FastPaths() {
    std::vector<CpuPath> paths;
    for (int p = kCpuPathPlain + 1; p <= CpuBestPath(); ++p)
        paths.push_back(static_cast<CpuPath>(p));
    return paths;
}

// Runs draw from the target's current state on the plain path, then on each faster path
// from the same state, and compares. The path in use is restored afterwards.
inline ::testing::AssertionResult SameOnEveryPath(Bitmap* target,
                                                  const std::function<void()>& draw) {
    const CpuPath before = CpuGetPath();
    const Snapshot start = Take(target);
    CpuSetPath(kCpuPathPlain);
    draw();
    const Snapshot plain = Take(target);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    for (CpuPath path : FastPaths()) {
        Restore(target, start);
        CpuSetPath(path);
        draw();
        result = Same(plain, Take(target), target);
        if (!result) {
            result << " (path " << int(path) << ")";
            break;
        }
    }
    CpuSetPath(before);
    return result;
}

// Target pixels and depth buffer filled with noise: depths mostly far, some near, so
// that the depth test passes and fails within one span.
inline void Scramble(Bitmap* target, std::mt19937& random) {
    for (int32_t i = 0; i < target->bitsSize; ++i) target->bits[i] = static_cast<uint8_t>(random());
    std::uniform_real_distribution<float> depth(-600.0f, 600.0f);
    float* d = DepthBuffer();
    for (int64_t i = 0; i < static_cast<int64_t>(target->width) * target->height; ++i)
        d[i] = random() % 4 ? FLT_MAX : depth(random);
}

// A texture whose every texel differs from its neighbours.
inline Bitmap* NoiseTexture(int32_t width, int32_t height, std::mt19937& random) {
    Bitmap* texture = BitmapCreate(width, height, 24);
    if (texture)
        for (int32_t i = 0; i < texture->bitsSize; ++i)
            texture->bits[i] = static_cast<uint8_t>(random());
    return texture;
}

// A texture of at most colours distinct colours, scattered so that neighbours differ.
inline Bitmap* FewColourTexture(int32_t width, int32_t height, int32_t colours,
                                std::mt19937& random) {
    std::vector<uint32_t> palette(static_cast<size_t>(colours));
    for (uint32_t& colour : palette) colour = static_cast<uint32_t>(random()) & 0xFFFFFF;
    Bitmap* texture = BitmapCreate(width, height, 24);
    if (texture)
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t colour = palette[random() % palette.size()];
                uint8_t* texel = texture->lines[y] + 3 * x;
                texel[0] = static_cast<uint8_t>(colour);
                texel[1] = static_cast<uint8_t>(colour >> 8);
                texel[2] = static_cast<uint8_t>(colour >> 16);
            }
    return texture;
}

struct Filler {
    const char* name;
    bool textured;
    std::function<void(const ModelFace*)> draw;
};

inline std::vector<Filler> Fillers() {
    return {
        {"wire", false, [](const ModelFace* f) { RndrDrawTriWire(f, 0xFFFFFF); }},
        {"flat", false, [](const ModelFace* f) { RndrDrawTriFlat(f, f->colour); }},
        {"flat lit", false, [](const ModelFace* f) { RndrDrawTriFlatLit(f, 77); }},
        {"textured", true, [](const ModelFace* f) { RndrDrawTriTextured(f); }},
        {"textured lit", true, [](const ModelFace* f) { RndrDrawTriTexturedLit(f, 201); }},
        {"gouraud", false, [](const ModelFace* f) { RndrDrawTriGouraud(f); }},
        {"gouraud textured", true, [](const ModelFace* f) { RndrDrawTriGouraudTextured(f); }},
    };
}

// Random triangles drawn by every filler on every path; the renderer must be initialised
// with target (and its depth buffer) set. Light colours vary per trial.
inline ::testing::AssertionResult RandomTrianglesAgree(Bitmap* target, uint32_t seed, int trials) {
    std::mt19937 random(seed);
    // Widths 1 to 9: 4 and 8 end every row at the pitch, so the last texel is the last
    // byte triple of the bitmap.
    std::vector<Bitmap*> textures;
    for (int32_t w : {1, 3, 4, 7, 8, 9, 64})
        textures.push_back(NoiseTexture(w, 1 + w % 5 * 3, random));
    // Palettes of 256 colours and of one, at the sizes above and larger.
    for (int32_t w : {4, 9, 64, 301})
        textures.push_back(FewColourTexture(w, 2 + w % 7 * 5, w == 9 ? 1 : 256, random));
    const std::vector<Filler> fillers = Fillers();
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    Vec* view = RndrGetViewVertices();
    int32_t* shades = const_cast<int32_t*>(RndrGetInfo().vertexShades);
    const float w = static_cast<float>(target->width), h = static_cast<float>(target->height);
    for (int trial = 0; trial < trials && result; ++trial) {
        // Small, medium and target-sized triangles.
        const float size = trial % 3 == 0 ? 6.0f : trial % 3 == 1 ? 40.0f : w;
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const float cx = unit(random) * w, cy = unit(random) * h;
        for (int i = 0; i < 3; ++i) {
            view[i].x = std::min(w - 0.6f, std::max(-0.4f, cx + (unit(random) - 0.5f) * size));
            view[i].y = std::min(h - 0.6f, std::max(-0.4f, cy + (unit(random) - 0.5f) * size));
        }
        // Depths: ordinary ones, nearly equal ones (sums the kernel cannot take exactly),
        // and one plane throughout.
        switch (trial % 4) {
            case 0:
            case 1:
                for (int i = 0; i < 3; ++i) view[i].z = (unit(random) - 0.5f) * 1000.0f;
                break;
            case 2:
                view[0].z = 300.0f + unit(random);
                view[1].z = std::nextafter(view[0].z, 1e9f);
                view[2].z = view[0].z + 1e-5f * unit(random);
                break;
            default:
                for (int i = 0; i < 3; ++i) view[i].z = -12.5f;
                break;
        }
        // Shades: the renderer's range, and now and then a corner beyond it for the
        // Gouraud colour, which computes rather than looks up (the textured Gouraud
        // filler would read outside its tables).
        std::uniform_int_distribution<int32_t> shade(0, 0xff000);
        for (int i = 0; i < 3; ++i) shades[i] = shade(random);
        const bool beyond = trial % 7 == 3;
        if (beyond) shades[1] = 0x180000;
        Bitmap* texture = textures[random() % textures.size()];
        ModelFace face = {};
        for (int i = 0; i < 3; ++i) {
            face.v[i] = face.n[i] = i;
            std::uniform_int_distribution<int32_t> u(0, texture->width * 4096 - 1);
            std::uniform_int_distribution<int32_t> v(0, texture->height * 4096 - 1);
            face.uv[i][0] = u(random);
            face.uv[i][1] = v(random);
        }
        if (trial % 5 == 0) {  // a corner on the very last texel
            face.uv[2][0] = texture->width * 4096 - 1;
            face.uv[2][1] = texture->height * 4096 - 1;
        }
        face.texture = texture;
        // Half the trials read the texture's palette index where it has one (the small
        // noise textures and the few-colour ones).
        if (trial % 2)
            RndrIndexTexture(texture);
        else
            RndrForgetTextureIndex();
        face.colour = static_cast<uint32_t>(random()) & 0xFFFFFF;
        LightSetAmbient(static_cast<uint32_t>(random()) & 0xFFFFFF);
        LightSetColour(static_cast<uint32_t>(random()) & 0xFFFFFF);
        for (const Filler& filler : fillers) {
            if (beyond && filler.textured) continue;
            Scramble(target, random);
            result = SameOnEveryPath(target, [&] { filler.draw(&face); });
            if (!result) {
                result << " in trial " << trial << ", filler " << filler.name << ", corners ("
                       << view[0].x << ", " << view[0].y << ", " << view[0].z << ") (" << view[1].x
                       << ", " << view[1].y << ", " << view[1].z << ") (" << view[2].x << ", "
                       << view[2].y << ", " << view[2].z << ")";
                break;
            }
        }
    }
    RndrForgetTextureIndex();
    for (Bitmap* texture : textures) BitmapFree(texture);
    return result;
}

// The saver's scene: the cloth fitted into a box target as the saver fits it, turned,
// waving after some steps, drawn in every render mode on every path, its texture indexed
// as the saver indexes it (where it has at most 256 colours).
inline ::testing::AssertionResult ClothScenesAgree(Cloth* cloth, int32_t box) {
    RndrIndexTexture(cloth->model->textures[0]);
    Bitmap* frame = BitmapCreate(box, box, 24);
    if (!frame) return ::testing::AssertionFailure() << "no frame bitmap";
    RndrSetTarget(frame);
    LightSetAmbient(0xC8C8C8);
    LightSetColour(0xB4B4B4);
    Vec light = {-1, -1, 1};
    VecNormalise(&light);
    LightSetDirection(&light);
    Vec centre;
    float radius = 0;
    ModelGetCentre(cloth->model, &centre);
    ModelGetRadius(cloth->model, &centre, &radius);
    const float scale = static_cast<float>(box / 2 / (2.0 * radius));
    Mat view, turn, place;
    MatScale(&view, scale, scale, scale);
    RndrSetViewMatrix(&view);
    const Vec wind = {0.6f, 0.0f, -0.01f};
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    std::mt19937 random(box);
    for (int pose = 0; pose < 6 && result; ++pose) {
        for (int step = 0; step < 25; ++step) ClothStep(cloth, &wind, 1.0f);
        MatTranslate(&place, -centre.x, -centre.y, -centre.z);
        MatConcat(&place, MatRotateX(&turn, -1.5707963267948966f + 0.3f * pose));
        MatConcat(&place, MatRotateY(&turn, 0.55f * pose));
        MatConcat(&place, MatRotateZ(&turn, 0.2f * pose));
        cloth->model->matrix = place;
        for (RenderMode mode = kRenderModeWire; mode <= kRenderModeGouraudTextured && result;
             ++mode) {
            BitmapFill(frame, nullptr);
            RndrClearDepth(0, 0, box, box);
            // The saver's frame: the depth cleared, the flag drawn; then the same flag
            // again over itself, where every pixel fails the strict test.
            result = SameOnEveryPath(frame, [&] {
                RndrSetRenderMode(mode);
                ClothDraw(cloth);
                RndrSetRenderMode(mode);
                ClothDraw(cloth);
            });
            if (!result) result << " in pose " << pose << ", mode " << mode << ", box " << box;
        }
    }
    RndrSetRenderMode(kRenderModeGouraudTextured);
    RndrForgetTextureIndex();
    BitmapFree(frame);
    return result;
}

}  // namespace rndrpaths
