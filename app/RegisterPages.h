#pragma once

// Tells the main window's page factory how to build each page of the single-photo and
// batch paths. Called once before the main window is created.
void RegisterPages();
