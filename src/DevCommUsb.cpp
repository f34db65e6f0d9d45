#include "DevCommUsb.h"
