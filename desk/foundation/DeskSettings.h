#pragma once
// Secrets that used to be built into the program, kept as settings with the same defaults.
// They live in config/config.ini (the same file as the environment switch) and are never
// written to the log.
#include <QString>

namespace DeskSettings {

// Password of root on the controller for SSH, SCP and SFTP (key Security/controllerRootPassword).
QString controllerRootPassword();
// Password of the backup and log-export archives (key Security/archivePassword).
QString archivePassword();
// Scheme and host (and port) of the update server, without a trailing slash (key
// Network/updateServer; the build's default when absent or not an http or https address).
QString updateServer();

} // namespace DeskSettings
