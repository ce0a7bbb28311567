// ClothGrid: the fast step of a grid cloth exactly as ClothCreate and ClothBuildModel
// make it (its links, faces and counts checked at every step, before anything is
// written), up to 64 x 64 nodes. It works on its own copy of positions and velocities,
// one array per component, and writes the model back at the end. Four or eight lanes
// are as many links (or faces, or nodes) that share no node, so what each node meets, and
// in which order, is what the plain sweep gives it: every sum is the plain loop's sum,
// rounded at the same points, in double where the plain loop is in double. Masked lanes
// are left as they were by a select, never by adding zero, which would turn a -0 into +0.
//
// Built twice, for the AVX2 and the AVX-512 path (ClothGridAvx512.cpp: the same
// operations, 32 vector registers, and eight doubles to a register where AVX2 holds
// four); each build keeps its own copy of the grid (about 1 MB, untouched until used).
// Only x86-64 builds have it; Cloth.cpp calls it only on the path it was built for.
#pragma once

#include "MOSAR/src/Cloth.h"

// Steps 2 to 8 of ClothStep with the step's wind w and gravity already times dt, its
// stiffness k, damping and dt as t: true when done, false (nothing touched) for a cloth
// that is not such a grid.
bool ClothStepGridAvx2(Cloth* cloth, const Vec& w, const Vec& gravity, float k, double damping,
                       double t);
bool ClothStepGridAvx512(Cloth* cloth, const Vec& w, const Vec& gravity, float k, double damping,
                         double t);
