#include "DxComm.h"
