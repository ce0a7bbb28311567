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
