#pragma once
// The colours of the program's own white surfaces (the dialogs and the
// controls drawn on them). A white background needs its own dark text and
// highlight: the user's palette may be dark, and its light text would
// vanish on the white.
#include <QPalette>

// `from` with every colour role that meets the white surface replaced;
// tool tips keep the user's colours.
QPalette WhitePalette(const QPalette& from);
