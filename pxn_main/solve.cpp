#include "solve.h"
