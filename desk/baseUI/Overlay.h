#pragma once

class QWidget;

namespace Overlay {

// Turns box into an in-window overlay: deleted when closed, a frameless
// application-modal child that dims what lies under it.
void applyOverlayLook(QWidget *box);

// Covers the whole parent (does nothing without a parent).
void coverParent(QWidget *box);

} // namespace Overlay
