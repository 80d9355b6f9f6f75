#include "engine/store/seal.h"

#include <gtest/gtest.h>
