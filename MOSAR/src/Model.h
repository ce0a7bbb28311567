// Model: what the renderer draws — vertices, optional vertex normals, textured triangles,
// up to 12 texture bitmaps (owned) and a model-to-world matrix.
// Colours are 0x00RRGGBB words (bytes in memory blue, green, red). Texel coordinates are
// 20.12 fixed point (4096 = one texel): u along a bitmap row, v across rows.
// Reports name MOSAR/src/Model; allocation failures warn "Out of Memory!".
#pragma once

#include <cstdint>

#include "MOSAR/src/Bitmap.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Vec.h"

constexpr int kModelMaxTextures = 12;
constexpr int kModelPathSize = 260;

struct ModelFace {
    int32_t v[3];      // vertex indices, in winding order
    Vec normal;        // unit face normal in model coordinates
    int32_t n[3];      // vertex-normal indices, -1 for none
    Bitmap* texture;   // one of the model's textures, or null
    int32_t uv[3][2];  // (u, v) per corner, 20.12
    uint32_t colour;   // untextured colour, 0x7F7F7F after creation
};

struct Model {
    Bitmap* textures[kModelMaxTextures];
    char texturePaths[kModelMaxTextures][kModelPathSize];
    char* textureNames[kModelMaxTextures];
    int32_t textureCount;
    Vec* vertices;
    int32_t vertexCount;
    Vec* normals;
    int32_t normalCount;
    ModelFace* faces;
    int32_t faceCount;
    Mat matrix;
};

Model* ModelCreate(int32_t vertexCount, int32_t normalCount, int32_t faceCount);
// Replaces the three arrays with new ones and resets every face; used by ModelCreate.
Model* ModelInit(Model* model, int32_t vertexCount, int32_t normalCount, int32_t faceCount);
// Releases arrays, textures and the record; accepts null.
void ModelFree(Model* model);
// Loads the picture file (BitmapLoadPicture) as the next texture; at most 12.
bool ModelAddTexture(Model* model, const char* path);
bool ModelGetExtents(const Model* model, Vec* min, Vec* max);
bool ModelGetCentre(const Model* model, Vec* centre);
// Largest distance of a vertex from centre.
bool ModelGetRadius(const Model* model, const Vec* centre, float* radius);
