#include "engine/base/md5_many.h"
