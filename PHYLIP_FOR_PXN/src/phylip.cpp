#include "phylip.h"
