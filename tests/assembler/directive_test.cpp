#include "asmtest.h"
