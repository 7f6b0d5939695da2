// Device operations whose subsystems are not built yet (images). Each fails and says
// so; this file is replaced as they arrive.
#include "foundation/log.h"
#include "graphics/dx11.h"
