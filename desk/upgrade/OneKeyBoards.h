#pragma once
// What the maintenance service will look for among the staged files when it upgrades this
// robot: for each board of the robot, the SII image and the firmware it writes, each found as the
// first staged file whose name holds one of the image's name words. A package that serves every
// image leaves no board without its file; one that does not would end the run part-way with the
// service's "no file for this board" code, after the boards before it were written. Mirrors the
// service's choice of update by arm, cabinet and cabinet version. No widget, no request.
#include <QList>
#include <QString>
#include <QStringList>

namespace OneKeyBoards {

// The robot as the start request tells it to the service.
struct Robot {
    QString controller;  // controller type name (the service's arm name)
    QString cabType;     // "big", "small", "vrax" or "YELT"
    QString cabVersion;  // "V1" or "V2"
};

struct Image {
    QString board;      // the board, for the log
    bool xml = false;   // its SII image, else its firmware
    QStringList words;  // a staged file whose name holds any of them serves
};

// The service's arm type of a controller type name.
QString armType(const QString &controller);

// The images the service's update of the robot looks for, in the order it writes them; empty
// when the service has no update for the robot (it refuses the run itself).
QList<Image> neededImages(const Robot &robot);

// The first image that no staged file name serves; -1 when every image is served.
int firstMissing(const QList<Image> &images, const QStringList &stagedNames);

// The service's code for a board without its file.
constexpr int kNoFileCode = 0x7007;

} // namespace OneKeyBoards
