#pragma once
// Settings of the controller communication, kept in config/config.ini.
#include <QString>

namespace CommSettings {

// The public web site the internet probe requests (key Network/internetProbeUrl). Reading it
// also refreshes internetProbeHost().
QString internetProbeUrl();
// Host name of that site, as last read (read once on first use); requests to it are not logged.
QString internetProbeHost();

// Longest run of one SSH or SCP program before it is ended (Network/plinkTimeoutSeconds,
// default 1800).
int plinkTimeoutSeconds();

// Longest wait for the controller's SSH server when connecting and for each answer of it
// (Network/sshConnectTimeoutSeconds, default 10).
int sshConnectTimeoutSeconds();

} // namespace CommSettings
