#include "treestack.h"
