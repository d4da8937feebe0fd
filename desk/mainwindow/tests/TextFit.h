#pragma once
// Whether every text now shown fits its widget: a label, a button or a combo box whose text
// needs more room than the widget gives it (cut off at an edge, or lines lost below), or whose
// text was shortened with an ellipsis, is a problem. Measured with the fonts the style sheets
// give, after layout.
#include <QString>
#include <QStringList>

class QWidget;

namespace TextFit {

// One line per problem in the visible widgets below root (root included):
// "FormName/objectName (QLabel) "text": needs 212 x 24 px, has 200 x 34".
QStringList problems(QWidget *root);

} // namespace TextFit
