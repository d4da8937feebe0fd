#pragma once
// The main window against a whole virtual controller: the simulated control service on the
// controller's default addresses, its sshd, redis, and the real PraxaServer, which the window
// starts through the service package's starter (copied into the test's program folder).
#include "WindowTestSupport.h"
#include "ctrlsim_control.h"

#include <QString>

class ConnectFixture : public MainWindowFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Clicks the connect button; the sequence has run when this returns.
    void clickConnect();
    // One search cycle, as the timer runs it.
    void searchOnce();
    // Builds the window, finds the controller and connects; true when connected.
    bool buildAndConnect();

    // The service answers on the default address.
    static bool serviceRuns();
    static void stopService();
    // Takes the controller's addresses away (unplugged) or gives them back.
    static void unplug();
    static void plugIn();
    // The sshd of the controller gets a new host key (a controller replaced at the address).
    static void newHostKey();
    // The controller's sshd ends, or starts again with its key.
    static void stopSshd();
    static void startSshd();
    // Password logins sshd accepted so far.
    static int acceptedLogins();
    static QString hostKeyFingerprint();

    // The servo template of the simulated controller's servo firmware (written by SetUp).
    static QString templateFile();
    QString boxText();
    QStringList messages() { return WindowTest::shownMessages(window.get()); }

    ctrlsim::Control sim;
};
