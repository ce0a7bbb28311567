// Fit: a new cloth made ready for the saver's box, at creation and after every flag
// change. The pole edge is column 0 of the 16 x 16 grid: its two ends, nodes 0 and
// (rows - 1) * columns, are the cloth's fixed nodes. The flag's bounding sphere spans half
// the box: viewScale = halfBox / (2 * flagRadius).
#pragma once

#include "MOSAR/src/Cloth.h"
#include "saver/SaverState.h"

// Gives cloth (columns x rows of s) its two fixed nodes in a new list; false (with a
// warning) when the list cannot be allocated, the cloth then unchanged.
bool FitPole(const SaverState* s, Cloth* cloth);
// For s->cloth: the renderer's mode for its model, flagCentre, flagRadius, viewScale,
// centreMatrix, viewMatrix, and the renderer's view matrix.
void FitFlag(SaverState* s);
