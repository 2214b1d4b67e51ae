#include "parsim.h"
