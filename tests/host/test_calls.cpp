#include "calvora_test.h"
