#include "app/Option.h"
