// The exported functions of the card service library.
#include "cardservice/exports/libkarvo.h"
