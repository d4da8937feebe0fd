#pragma once
// Small pieces shared by the system tools' overlays: their resources, the fitting of a label to
// its text, and the base of the dialogs that run as one blocking step of a flow.
#include "UIBaseWidget.h"

#include <QEventLoop>

class QLabel;

namespace SystemToolUi {

// Registers the system tools' images and style sheets (and the kit's). Safe to call often.
void initResources();

// Fits a label to its text at the given width: the text measured as one line in the label's
// font (width W, line height H) takes ceil(W / width) lines, never fewer than the label needs
// when it wraps. The label gets the fixed size width x (lines * H + extraHeight); returns the
// height.
int fitLabelToText(QLabel *label, int width, int extraHeight);

// Why a step failed, made into one paragraph that a word-wrapping label can always wrap: blanks
// run together, an over-long text (a reply gone astray) cut with an ellipsis, and words too
// long for a line given break opportunities.
QString causeParagraph(const QString &cause);

// The height a word-wrapping label needs at the given width, its style sheet applied.
int heightAtWidth(QLabel *label, int width);

// Makes w a dialog overlay of the system tools: frameless, on top, application-modal, deleted
// when closed, dimming whatever lies below its card.
void makeOverlay(QWidget *w);

} // namespace SystemToolUi

// A dimmed, frameless, application-modal overlay over its parent's whole area that a flow runs
// as one blocking step: exec() shows it and returns when a handler calls finish(). It is not
// deleted by itself; the flow releases it.
class SystemToolStepDialog : public UIBaseWidget {
    Q_OBJECT

public:
    explicit SystemToolStepDialog(QWidget *parent);
    ~SystemToolStepDialog() override;

    // Raises and shows the dialog, runs its loop until finish(), hides it.
    virtual void exec();

protected:
    void finish();
    // Marks a field as left empty (its style sheet draws a red border then), or not.
    static void markEmpty(QWidget *field, bool empty);
    QEventLoop m_loopExit;
};
