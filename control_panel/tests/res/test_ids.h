// Ids of the templates the control panel's tests add to the program's own resources.
#pragma once

#define IDD_TEST_NO_FONT 300
#define IDD_TEST_NEGATIVE_POINTS 301
#define IDD_TEST_WIDE_FONT 302
#define IDD_TEST_PLAIN 303
#define IDD_TEST_MENU 304
#define IDD_TEST_MISSING 399

#define IDC_TEST_PROBE 2001
#define IDC_TEST_MINUS_ONE 2002
#define IDC_TEST_PLUS_ONE 2003

#define IDD_TEST_SHIPPED_MAIN 310
