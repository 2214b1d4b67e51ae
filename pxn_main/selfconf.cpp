#include "selfconf.h"
