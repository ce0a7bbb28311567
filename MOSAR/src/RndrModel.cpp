// The renderer's model pipeline: growth of the per-model arrays, projection, back-face
// culling, face and vertex shades from the light, and the dispatch of each face to its
// filler by render mode (RndrSpan.cpp). ClothDraw and the saver's mode rule live here.
#include <cstdint>

#include "MOSAR/src/Light.h"
#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Rndr.h"
#include "MOSAR/src/RndrPrivate.h"
#include "MOSAR/src/Vec.h"
#include "MOSAR/src/Vtx.h"

#define REPORT_SOURCE "MOSAR/src/Rndr"
#include "PLINT/src/Report.h"

namespace {

constexpr uint32_t kWireColour = 0xFFFFFF;

struct RndrDrawContext {
    const Model* model;
    Vec light;  // light direction in model space
};

// The face's indices must lie inside the arrays this draw filled: vertices always,
// vertex shades for the Gouraud fillers.
bool RndrFaceIndicesValid(const RndrDrawContext& draw, const ModelFace* face, bool shades) {
    for (int i = 0; i < 3; ++i) {
        if (face->v[i] < 0 || face->v[i] >= draw.model->vertexCount) return false;
        if (shades && (face->n[i] < 0 || face->n[i] >= draw.model->normalCount)) return false;
    }
    return true;
}

int32_t RndrFaceShade(const RndrDrawContext& draw, const ModelFace* face) {
    const float s = -VecDot(&face->normal, &draw.light);
    if (s <= 0.0f) return 0;
    if (s > 2.0f) return 255;
    return FloatToInt(static_cast<double>(s) * 127.5);
}

void RndrComputeVertexShades(const RndrDrawContext& draw) {
    const Model* model = draw.model;
    if (!model->normals) {
        REPORT("Invalid Parameters");
        return;
    }
    for (int32_t i = 0; i < model->normalCount; ++i) {
        const float s = -VecDot(&model->normals[i], &draw.light);
        int32_t shade;
        if (s <= 0.0f)
            shade = 0;
        else if (s >= 2.0f)
            shade = 0xff000;
        else
            shade = FloatToInt(static_cast<double>(s) * 127.5) * 4096;
        rndr.vertexShades[i] = shade;
    }
}

enum RndrFill {
    kFillWire,
    kFillFlat,
    kFillFlatLit,
    kFillTextured,
    kFillTexturedLit,
    kFillGouraud,
    kFillGouraudTextured,
    kFillNone,  // this pass leaves the face alone
};

void RndrFillFace(const RndrDrawContext& draw, const ModelFace* face, RndrFill fill) {
    const bool shades = fill == kFillGouraud || fill == kFillGouraudTextured;
    if (fill == kFillNone || !RndrFaceIndicesValid(draw, face, shades)) return;
    switch (fill) {
        case kFillWire: RndrDrawTriWire(face, kWireColour); break;
        case kFillFlat: RndrDrawTriFlat(face, face->colour); break;
        case kFillFlatLit: RndrDrawTriFlatLit(face, RndrFaceShade(draw, face)); break;
        case kFillTextured: RndrDrawTriTextured(face); break;
        case kFillTexturedLit: RndrDrawTriTexturedLit(face, RndrFaceShade(draw, face)); break;
        case kFillGouraud: RndrDrawTriGouraud(face); break;
        case kFillGouraudTextured: RndrDrawTriGouraudTextured(face); break;
        case kFillNone: break;
    }
}

// One pass over the render tris, last to first, with the fill for untextured and for
// textured faces.
void RndrDrawPass(const RndrDrawContext& draw, RndrFill untextured, RndrFill textured) {
    for (int32_t i = rndr.renderTriCount - 1; i >= 0; --i) {
        const ModelFace* face = rndr.renderTris[i];
        RndrFillFace(draw, face, face->texture ? textured : untextured);
    }
}

// The fills of each render mode, for untextured and for textured faces. Where the
// untextured faces are wireframes and the textured ones are filled, the wireframes come
// first in a pass of their own, so that the filled faces (which write depth) cover them.
struct RndrModeFills {
    RndrFill untextured, textured;
};

constexpr RndrModeFills kModeFills[] = {
    /* kRenderModeWire */ {kFillWire, kFillWire},
    /* kRenderModeFlat */ {kFillFlat, kFillFlat},
    /* kRenderModeWireTextured */ {kFillWire, kFillTextured},
    /* kRenderModeTextured */ {kFillFlat, kFillTextured},
    /* kRenderModeWireLightOnly */ {kFillWire, kFillWire},
    /* kRenderModeFlatLit */ {kFillFlatLit, kFillFlatLit},
    /* kRenderModeWireTexturedLit */ {kFillWire, kFillTexturedLit},
    /* kRenderModeTexturedLit */ {kFillFlatLit, kFillTexturedLit},
    /* kRenderModeWireShaded */ {kFillWire, kFillWire},
    /* kRenderModeGouraud */ {kFillGouraud, kFillGouraud},
    /* kRenderModeWireGouraudTextured */ {kFillWire, kFillGouraudTextured},
    /* kRenderModeGouraudTextured */ {kFillGouraud, kFillGouraudTextured},
};
static_assert(sizeof kModeFills / sizeof kModeFills[0] == kRenderModeGouraudTextured + 1,
              "one entry per render mode");

void RndrDispatch(const RndrDrawContext& draw) {
    const RenderMode mode = rndr.renderMode;
    const RndrModeFills fills = mode >= 0 && mode <= kRenderModeGouraudTextured
                                    ? kModeFills[mode]
                                    : RndrModeFills{kFillWire, kFillWire};
    if (fills.untextured == kFillWire && fills.textured != kFillWire) {
        RndrDrawPass(draw, kFillWire, kFillNone);
        RndrDrawPass(draw, kFillNone, fills.textured);
    } else {
        RndrDrawPass(draw, fills.untextured, fills.textured);
    }
}

}  // namespace

bool RndrDrawModel(const Model* model) {
    if (!rndr.initialised) {
        REPORT("Renderer is not initialised");
        return false;
    }
    if (!model) {
        REPORT("Invalid Parameters");
        return false;
    }
    if (!model->vertices || !model->faces) {
        REPORT("Invalid Model");
        return false;
    }
    // A per-model array lost to a failed growth counts as missing only while this model
    // fits its recorded limit: a larger model regrows it below.
    const bool viewVerticesMissing =
        !rndr.viewVertices && model->vertexCount <= rndr.maxViewVertices;
    const bool vertexShadesMissing =
        !rndr.vertexShades && model->normalCount <= rndr.maxVertexShades;
    const bool renderTrisMissing = !rndr.renderTris && model->faceCount <= rndr.maxRenderTris;
    // The fillers index the scanline tables by line, so they must be as tall as the
    // target.
    if (!rndr.target || viewVerticesMissing || vertexShadesMissing ||
        !RndrScanlineTablesPresent() || rndr.maxScanlines < rndr.height || renderTrisMissing ||
        !rndr.depthBuffer) {
        REPORT("Invalid render state");
        return false;
    }

    if (model->vertexCount > rndr.maxViewVertices && !RndrGrowViewVertices(model->vertexCount))
        return false;
    if (model->normalCount > rndr.maxVertexShades && !RndrGrowVertexShades(model->normalCount))
        return false;
    if (model->faceCount > rndr.maxRenderTris && !RndrGrowRenderTris(model->faceCount))
        return false;

    Mat modelView, modelTarget;
    MatMultiply(&modelView, &model->matrix, &rndr.viewMatrix);
    MatMultiply(&modelTarget, &model->matrix, &rndr.viewToTarget);

    VtxTransform(rndr.viewVertices, &modelTarget, model->vertices, model->vertexCount);

    Mat inverse;
    const Vec viewAxis = {0.0f, 0.0f, 1.0f};
    Vec eye;
    MatInvert(&inverse, &modelView);
    VecTransform(&eye, &inverse, &viewAxis, 1);
    VecNormalise(&eye);

    rndr.renderTriCount = 0;
    for (int32_t i = 0; i < model->faceCount; ++i) {
        const ModelFace* face = &model->faces[i];
        if (VecDot(&eye, &face->normal) < 0.0f) rndr.renderTris[rndr.renderTriCount++] = face;
    }

    RndrDrawContext draw = {model, {0.0f, 0.0f, 0.0f}};
    if (rndr.renderMode & (kRenderModeFaceLight | kRenderModeVertexLight)) {
        Mat modelInverse;
        MatInvert(&modelInverse, &model->matrix);
        VecTransform(&draw.light, &modelInverse, LightGetDirection(), 1);
    }
    if (rndr.renderMode & kRenderModeVertexLight) {
        if (model->normalCount == 0)
            rndr.renderMode &= ~kRenderModeVertexLight;
        else
            RndrComputeVertexShades(draw);
    }

    RndrDispatch(draw);
    return true;
}

bool ClothDraw(const Cloth* cloth) {
    if (!cloth) return false;
    return RndrDrawModel(cloth->model);
}

RenderMode RndrModeForModel(const Model* model) {
    const bool vertexNormals = model && model->normals && model->normalCount > 0;
    return vertexNormals ? kRenderModeGouraudTextured : kRenderModeTexturedLit;
}
