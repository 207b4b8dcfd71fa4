#pragma once

// The service manager's readiness protocol: tells it (systemd, through $NOTIFY_SOCKET) when the
// server is ready to serve and when it begins to stop. Without a service manager these do
// nothing.
void notifyServiceManagerReady();
void notifyServiceManagerStopping();
