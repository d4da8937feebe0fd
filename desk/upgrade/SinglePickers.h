#pragma once
// The built-in file pickers of the single-upgrade dialog: from the entry names of a package's
// files folder (in the folder's order) they choose the image files that fit the component and
// the connected controller, one picker per cabinet family.
#include <QString>
#include <QStringList>

namespace SinglePickers {

// What a picker is given besides the names.
struct Want {
    QString key;        // the component key
    QString pattern;    // "Servo", or the key without "XML"
    bool xml = false;   // an XML image is wanted
    QString servo1;     // the controller's joint-1 servo version (its first character is read)
    QString controller; // the controller type name
    QString cabinet;    // the cabinet type name
    QString family;     // the package's version family (showTarn262 only)
};

// The chosen names for the first and the second file label (empty: none).
struct Picked {
    QString first;
    QString second;
};

// Cabinets whose type name contains "Tarn26": every entry is tested, the last taken wins. A
// joint's firmware is one the one-key run stages for this controller; a drive that reports
// version 0 is offered a V4 or V6 image.
Picked tarn262(const QStringList &names, const Want &want);
// Tarn162 (prefix "Halm") and TarnBOX (prefix "SVX_"): the first entry taken wins.
Picked tarn162(const QStringList &names, const Want &want);
Picked tarnBox(const QStringList &names, const Want &want);
// Orvik Jet6: the first entry taken wins.
Picked jet6(const QStringList &names, const Want &want);

} // namespace SinglePickers
