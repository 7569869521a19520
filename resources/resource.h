// Resource ids of the Sarkel module, shared by Sarkel.rc and the code that loads the resources.
// Only #define lines: the resource compiler reads this file too.
#pragma once

// String table.
#define IDS_LIB_DESCRIPTION 1
#define IDS_CATEGORY 2
#define IDS_CLASS_NAME 3
#define IDS_PARAMETERS 4
#define IDS_PROPERTY_PAGE 5
#define IDS_OBJECT_CLASS_NAME 6

// Dialogs and the Show Bone menu.
#define IDD_PANEL 101
#define IDD_ABOUT 102
#define IDD_BONE_EDITOR 103
#define IDR_SHOW_BONE_MENU 108
#define IDD_CURVE_EDITOR 109

// Vertex edit mode cursors.
#define IDC_CURSOR_PICK 110
#define IDC_CURSOR_ADD 111
#define IDC_CURSOR_REMOVE 112
#define IDC_CURSOR_WEIGHT 113

// Rollup panel (dialog 101).
#define IDC_ABOUT 1001
#define IDC_PICK_BONES 1003
#define IDC_BONE_COUNT 1004
#define IDC_RESET_POS 1005
#define IDC_COPY_POS 1006
#define IDC_EDIT_BONES 1007
#define IDC_SHOW_BONE 1008
#define IDC_PASTE_POS 1009
#define IDC_WEIGHT_LABEL 1016
#define IDC_INFO_LINE0 1018
#define IDC_INFO_LINE1 1019
#define IDC_INFO_TITLE 1020
#define IDC_BALANCE 1021
#define IDC_ASSIGN 1034
#define IDC_WEIGHT_EDIT 1490
#define IDC_WEIGHT_SPIN 1496

// Show Bone menu (menu 108); bone items are added at run time from 50000 on.
#define ID_SHOW_NONE 40001

// About box (dialog 102).
#define IDC_VERSION_LABEL 1022
#define IDC_ABOUT_TEXT 1037

// Bone Editor (dialog 103).
#define IDC_BONE_LIST 1006
#define IDC_APPLY 1010
#define IDC_RESET_PARAMS 1014
#define IDC_EDIT_CURVE 1023

// Curve editor (dialog 109).
#define IDC_LINEAR 1024
#define IDC_SMOOTH 1025
#define IDC_CURVE_GRAPH 1026
#define IDC_LABEL_YMAX 1027
#define IDC_LABEL_YMIN 1028
#define IDC_LABEL_XMIN 1029
#define IDC_LABEL_XMAX 1030
#define IDC_XMIN_EDIT 1031
#define IDC_XMIN_SPIN 1032
#define IDC_XMAX_EDIT 1034
#define IDC_XMAX_SPIN 1035
#define IDC_YMIN_EDIT 1036
#define IDC_YMIN_SPIN 1037
#define IDC_YMAX_EDIT 1038
#define IDC_YMAX_SPIN 1039
