// The scalar scanner pass is built without the SSE2 paths, or it would test nothing new.

#include "platform/ScannerPaths.h"

static_assert(!kestrova::tamberlin::scannersUseSse2, "the scalar scanner pass must be built without SSE2 paths");
