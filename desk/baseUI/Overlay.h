#pragma once

class QWidget;

namespace Overlay {

// Deleted when closed; a frameless, stays-on-top, application-modal child of its parent.
void applyOverlayFlags(QWidget *box);

// applyOverlayFlags, and the box dims what lies under it.
void applyOverlayLook(QWidget *box);

// Covers the whole parent (does nothing without a parent).
void coverParent(QWidget *box);

} // namespace Overlay
