// Allocates and releases models, loads their textures and measures their vertices. Creation zeroes
// a record and hands it to the initialiser, which replaces the three arrays and gives each face
// its defaults. A model owns its arrays and the bitmaps in its counted texture slots, while a
// face's texture is only a borrowed pointer. The measuring functions walk the vertices afresh at
// each call and cache nothing, so they follow edits to the positions.
#define REPORT_SOURCE "MOSAR/src/Model"
#include "MOSAR/src/Model.h"

#include <cmath>
#include <cstring>

#include "PLINT/src/Mem.h"
#include "PLINT/src/Path.h"
#include "PLINT/src/Report.h"

// Spelt "Attemp" on purpose: logs and tools match the report letter for letter.
constexpr const char* kModelTooManyTextures = "Attemp to exceed %d model textures";

// Arrays of a failed or released model are null with a count of 0, so that nothing
// that walks a model by its counts can reach a missing array.
static void ModelReleaseArrays(Model* model) {
    MemFree(model->vertices);
    MemFree(model->faces);
    MemFree(model->normals);
    model->vertices = nullptr;
    model->faces = nullptr;
    model->normals = nullptr;
    model->vertexCount = 0;
    model->faceCount = 0;
    model->normalCount = 0;
}

Model* ModelCreate(int32_t vertexCount, int32_t normalCount, int32_t faceCount) {
    if (vertexCount < 1 || normalCount < 0 || faceCount < 1) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    Model* model = static_cast<Model*>(MemAlloc(sizeof(Model)));
    if (!model) {
        ReportWarning("Out of Memory!");
        return nullptr;
    }
    // Zeroed so that the texture slots and paths are empty, not merely uncounted.
    std::memset(model, 0, sizeof *model);
    // Relies on the zeroed record, since the initialiser first frees whatever the array pointers
    // hold. On failure it has already released the arrays, but the record is still owned here.
    if (!ModelInit(model, vertexCount, normalCount, faceCount)) {
        REPORT("Failed to initialise model");
        MemFree(model);
        return nullptr;
    }
    return model;
}

Model* ModelInit(Model* model, int32_t vertexCount, int32_t normalCount, int32_t faceCount) {
    if (!model || vertexCount <= 0 || normalCount < 0 || faceCount <= 0) {
        REPORT("Invalid Parameters");
        return nullptr;
    }
    // The old arrays go before the new ones are requested, so a failed call leaves the model
    // without arrays rather than with its former ones. A record passed in must hold null or owned
    // pointers here, not uninitialised ones.
    ModelReleaseArrays(model);

    model->vertices = static_cast<Vec*>(MemAlloc(sizeof(Vec) * static_cast<size_t>(vertexCount)));
    if (!model->vertices) {
        ReportWarning("Out of Memory!");
        return nullptr;
    }
    // Each count is set only once its array exists, so a failure part way leaves no count without
    // storage.
    model->vertexCount = vertexCount;

    model->faces =
        static_cast<ModelFace*>(MemAlloc(sizeof(ModelFace) * static_cast<size_t>(faceCount)));
    if (!model->faces) {
        ReportWarning("Out of Memory!");
        ModelReleaseArrays(model);
        return nullptr;
    }
    model->faceCount = faceCount;

    if (normalCount > 0) {
        model->normals =
            static_cast<Vec*>(MemAlloc(sizeof(Vec) * static_cast<size_t>(normalCount)));
        if (!model->normals) {
            ReportWarning("Out of Memory!");
            ModelReleaseArrays(model);
            return nullptr;
        }
    }
    model->normalCount = normalCount;

    model->textureCount = 0;
    MatIdentity(&model->matrix);
    // Only these fields get defaults; vertex positions, corner indices, face normals and texel
    // coordinates are left for the caller to fill.
    for (int32_t i = 0; i < faceCount; ++i) {
        ModelFace* face = &model->faces[i];
        face->texture = nullptr;
        face->colour = 0x7F7F7F;
        face->n[0] = face->n[1] = face->n[2] = -1;
    }
    return model;
}

void ModelFree(Model* model) {
    if (!model) return;
    MemFree(model->vertices);
    MemFree(model->faces);
    MemFree(model->normals);
    for (int32_t i = 0; i < model->textureCount; ++i) BitmapFree(model->textures[i]);
    MemFree(model);
}

bool ModelAddTexture(Model* model, const char* path) {
    if (!model || !path) {
        REPORT("Invalid Parameters");
        return false;
    }
    if (model->textureCount >= kModelMaxTextures) {
        REPORT(kModelTooManyTextures, kModelMaxTextures);
        return false;
    }
    Bitmap* bitmap = BitmapLoadPicture(path);
    if (!bitmap) {
        REPORT("Failed to load bitmap: %s", path);
        return false;
    }
    int32_t slot = model->textureCount;
    // From here the model owns the bitmap. The count goes up last, once the slot, path and name
    // are all in place.
    model->textures[slot] = bitmap;
    char* copy = model->texturePaths[slot];
    std::strncpy(copy, path, kModelPathSize - 1);
    copy[kModelPathSize - 1] = '\0';
    // Stored paths come from settings written on Windows as well as from this
    // platform's own paths, so either separator ends the folder part.
    char* name = copy;
    // Each separator moves the name on, so "maps\wall.bmp" ends at "wall.bmp", and a path ending
    // in a separator gives an empty name. The name points into the model's own copy of the path,
    // so it must not be freed, and a byte copy of the record would still point into the original.
    for (char* p = copy; *p; ++p)
        if (*p == '\\' || *p == kPathSep) name = p + 1;
    model->textureNames[slot] = name;
    model->textureCount = slot + 1;
    return true;
}

bool ModelGetExtents(const Model* model, Vec* min, Vec* max) {
    if (!model || !min || !max) {
        REPORT("Invalid Parameters");
        return false;
    }
    if (model->vertexCount <= 0 || !model->vertices) return false;
    Vec lo = model->vertices[0];
    Vec hi = lo;
    for (int32_t i = 0; i < model->vertexCount; ++i) {
        const Vec* p = &model->vertices[i];
        // Both bounds start at vertex 0, so lo never exceeds hi and a value below lo cannot also
        // be above hi; that is why one else-if per axis is enough.
        if (p->x < lo.x)
            lo.x = p->x;
        else if (p->x > hi.x)
            hi.x = p->x;
        if (p->y < lo.y)
            lo.y = p->y;
        else if (p->y > hi.y)
            hi.y = p->y;
        if (p->z < lo.z)
            lo.z = p->z;
        else if (p->z > hi.z)
            hi.z = p->z;
    }
    *min = lo;
    *max = hi;
    return true;
}

bool ModelGetCentre(const Model* model, Vec* centre) {
    if (!model || !centre) {
        REPORT("Invalid Parameters");
        return false;
    }
    Vec lo, hi;
    if (!ModelGetExtents(model, &lo, &hi)) {
        REPORT("Failed to get model extents");
        return false;
    }
    // The middle of the bounding box, not the mean of the vertices: x values 0, 0 and 10 give 5.
    // Adding in double keeps two large floats from overflowing before they are halved.
    centre->x = static_cast<float>((static_cast<double>(lo.x) + hi.x) * 0.5);
    centre->y = static_cast<float>((static_cast<double>(lo.y) + hi.y) * 0.5);
    centre->z = static_cast<float>((static_cast<double>(lo.z) + hi.z) * 0.5);
    return true;
}

bool ModelGetRadius(const Model* model, const Vec* centre, float* radius) {
    if (!model || !centre || !radius) {
        REPORT("Invalid Parameters");
        return false;
    }
    float largest = 0.0f;
    // Without vertices the loop does not run and the radius is 0 with success, whereas the extents
    // fail for such a model.
    for (int32_t i = 0; model->vertices && i < model->vertexCount; ++i) {
        const Vec* p = &model->vertices[i];
        float dx = static_cast<float>(static_cast<double>(p->x) - centre->x);
        float dy = static_cast<float>(static_cast<double>(p->y) - centre->y);
        float dz = static_cast<float>(static_cast<double>(p->z) - centre->z);
        // Squares are formed and summed in double, so large offsets do not overflow as float
        // squares would. Offsets (3, 4, 0) give sqrt(9 + 16) = 5.
        float d = static_cast<float>(std::sqrt(static_cast<double>(dx) * dx +
                                               static_cast<double>(dy) * dy +
                                               static_cast<double>(dz) * dz));
        if (d > largest) largest = d;
    }
    *radius = largest;
    return true;
}
