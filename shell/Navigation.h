#pragma once

#include <QtGlobal>

// Navigation messages a page sends to the main window. The numbers are those of the
// window messages they stand for (the application range starting at 1024).
constexpr quint32 WM_OPEN_SINGLE = 1025;
constexpr quint32 WM_OPEN_BATCH = 1026;
constexpr quint32 WM_LEAVE_SINGLE_SELECT = 1027;
constexpr quint32 WM_LEAVE_SINGLE_CONVERT = 1028;
constexpr quint32 WM_LEAVE_BATCH_SELECT = 1029;
constexpr quint32 WM_LEAVE_BATCH_CONVERT = 1030;

// wParam of the leave messages.
constexpr quint32 NAV_NEXT = 1;
constexpr quint32 NAV_HOME = 99;
