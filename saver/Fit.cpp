// Fit: fixed nodes, render mode and view scale of the saver's cloth.
#include "saver/Fit.h"

#include "MOSAR/src/Mat.h"
#include "MOSAR/src/Model.h"
#include "MOSAR/src/Rndr.h"
#include "PLINT/src/Mem.h"
#include "PLINT/src/Report.h"

bool FitPole(const SaverState* s, Cloth* cloth) {
    int32_t* nodes = static_cast<int32_t*>(MemAlloc(2 * sizeof(int32_t)));
    if (!nodes) {
        ReportWarning("Out of Memory!");
        return false;
    }
    nodes[0] = 0;
    // On a 16 x 16 grid this is 15 * 16 = 240, the first node of the last row.
    nodes[1] = (s->rows - 1) * s->columns;
    // The old list goes only once the new one exists, so a failed allocation leaves the cloth as
    // it was.
    MemFree(cloth->fixedNodes);
    cloth->fixedNodes = nodes;
    cloth->fixedCount = 2;
    return true;
}

void FitFlag(SaverState* s) {
    const Model* model = s->cloth->model;
    RndrSetRenderMode(RndrModeForModel(model));
    ModelGetCentre(model, &s->flagCentre);
    ModelGetRadius(model, &s->flagCentre, &s->flagRadius);
    // With halfBox 200 and radius 50 the scale is 2: the sphere's diameter of 100 becomes 200.
    s->viewScale = static_cast<float>(s->halfBox / (2.0 * s->flagRadius));
    // Moves the flag's centre to the origin; FrameCompose starts from this matrix, so its
    // rotations turn the flag about its own middle.
    MatTranslate(&s->centreMatrix, -s->flagCentre.x, -s->flagCentre.y, -s->flagCentre.z);
    MatScale(&s->viewMatrix, s->viewScale, s->viewScale, s->viewScale);
    RndrSetViewMatrix(&s->viewMatrix);
}
