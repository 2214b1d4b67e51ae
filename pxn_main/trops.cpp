#include "trops.h"
