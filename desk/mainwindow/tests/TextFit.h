#pragma once
// Whether every text now shown fits its widget: a label, a button or a combo box whose text
// needs more room than the widget gives it (cut off at an edge, or lines lost below), whose
// text was shortened with an ellipsis, whose wrapped text leaves one word alone on its last
// line, or that lies on the window's lower edge, is a problem. Measured with the fonts the style sheets give, after layout.
#include <QString>
#include <QStringList>

class QWidget;

namespace TextFit {

// One line per problem in the visible widgets below root (root included):
// "FormName/objectName (QLabel) "text": needs 212 x 24 px, has 200 x 34".
QStringList problems(QWidget *root);

} // namespace TextFit
