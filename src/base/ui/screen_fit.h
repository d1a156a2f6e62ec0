#pragma once

// Keeps a window on its screen: a saved or default size made for a bigger screen (or a lower
// scale factor) would otherwise open with its buttons below the screen's edge.

class QWidget;

namespace quorlin {

// Shrinks the top-level `window` to the available area of its screen (not below its minimum size)
// and, when it has been given a position, moves it so that its frame lies inside that area. Call
// it before the window is first shown, after any saved geometry has been restored.
void fitIntoScreen(QWidget& window);

} // namespace quorlin
