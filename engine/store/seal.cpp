#include "engine/store/seal.h"
