#include "datops.h"
