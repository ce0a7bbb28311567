// Frame: the composition of one frame. The flag is drawn into the small square frame
// bitmap over a copy of the background around its last extent, the part that the flag
// now covers is copied to the window, and the strips of the window that the flag has
// left are repainted from the memory surface (the bare background).
//
// Frame coordinates: column from the left, row from the bottom of the frame bitmap;
// frame row r lies on window row y + boxSize - 1 - r. extent is in frame coordinates
// with a 2-pixel margin; previousRect in window coordinates, clipped to the window.
#pragma once

#include "saver/SaverState.h"

// Needs the cloth; called after the motion step of the frame.
void FrameCompose(SaverState* s);

// What the frames know of the frame bitmap and the depth buffer between them, so that a
// frame restores and clears only what the flag may have changed: per row of the box, the
// columns that hold the background (the far depth) already. Prepare takes it for s's box,
// after the frame bitmap exists; without its memory every frame restores and clears its
// whole rectangle, as the plain path always does. Forget drops what is known (the
// background has been redrawn); Release frees it.
void FrameMarksPrepare(const SaverState* s);
void FrameMarksForget();
void FrameMarksRelease();
