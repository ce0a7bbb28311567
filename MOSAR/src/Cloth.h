// Cloth: the flag's mass-spring sheet and its dynamics.
//
// Nodes: columns x rows (both >= 2); node (r, c) has index r*columns + c and is vertex
// r*columns + c of the grid model, lying at (c*sx, 0, r*sz): flat in the x-z plane,
// column 0 is the pole edge. Normals: 2N entries, N+i the negation of i. Faces:
// 4*(columns-1)*(rows-1), front half first, back face F/2+k the reverse of front face k.
// Links in the order horizontal, vertical, diagonal (+1 column), diagonal (-1 column);
// the dynamics walk them backwards. Reports name MOSAR/src/Cloth; allocation failures
// warn "Out of Memory" (no exclamation mark in this module).
// On the AVX2 path a step of a grid of at most 4096 nodes whose links and faces are still
// as created (checked at every step) runs on one shared scratch copy, a component per
// array; it gives the plain loops' results bit for bit. Steps are not reentrant.
#pragma once

#include <cstdint>

#include "MOSAR/src/Model.h"
#include "MOSAR/src/Vec.h"

struct ClothLink {
    int32_t nodeA;
    int32_t nodeB;
    float restLength;
    float maxLength;  // restLength * 1.05f, in single precision
};

struct Cloth {
    Model* model;
    int32_t linkCount;
    ClothLink* links;
    int32_t nodeCount;
    Vec* velocities;
    int32_t fixedCount;
    int32_t* fixedNodes;  // MemAlloc'd by the caller after creation; the cloth owns it
};

Cloth* ClothCreate(int32_t columns, int32_t rows, const char* imagePath);
// Releases the model (and its texture), links, velocities, fixedNodes; accepts null.
void ClothFree(Cloth* cloth);
// Builds the textured two-sided grid model; writes the column and row spacing.
Model* ClothBuildModel(float* columnSpacing, float* rowSpacing, int32_t columns, int32_t rows,
                       const char* imagePath);
// Face normals of both sides and the front/back vertex normals of a grid model.
void ClothComputeNormals(Model* model);
// One step of length dt with the wind given in model coordinates.
void ClothStep(Cloth* cloth, const Vec* wind, float dt);
// ClothDraw (drawing the cloth's model) belongs to the renderer: see MOSAR/src/Rndr.h.
