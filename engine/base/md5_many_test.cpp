#include "engine/base/md5_many.h"

#include <gtest/gtest.h>
