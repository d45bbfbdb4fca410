#include <gtest/gtest.h>

#include "catalogue/preset.h"
