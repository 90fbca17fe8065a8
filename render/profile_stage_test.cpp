#include "render/profile_stage.h"
