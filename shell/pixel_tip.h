// The tooltip by the pointer that shows the picture pixel under it while the
// right button is held: a tracking tooltip control (tooltips_class32) owned
// by the main window, made at its first use.
#ifndef ZEV_SHELL_PIXEL_TIP_H
#define ZEV_SHELL_PIXEL_TIP_H

// Shows text in the tooltip by the screen point (x, y), or moves it there.
void ShowPixelTip(const char *text, int x, int y);

// Hides the tooltip; the view under it is repainted. Nothing when it is hidden.
void HidePixelTip(void);

// Destroys the tooltip control (it is made again at its next use). Before
// the main window is made topmost: a topmost window it owns would keep it
// from becoming so under some systems.
void DestroyPixelTip(void);

#endif
