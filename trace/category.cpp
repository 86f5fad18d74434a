#include "trace/category.h"
