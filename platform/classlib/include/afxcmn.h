// Common controls of the class library (the list control lives with the other controls).
#pragma once
#include <afxwin.h>
