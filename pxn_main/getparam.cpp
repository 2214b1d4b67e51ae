#include "getparam.h"
