#pragma once

// Tells a service manager (systemd, through $NOTIFY_SOCKET) how the server is doing. Without a
// service manager these do nothing.
void notifyReady();
void notifyStopping();
