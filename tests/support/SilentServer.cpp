/*
 * Holds each connection as soon as it is accepted, leaving it open and unread.
 */
#include "SilentServer.h"

SilentServer::SilentServer()
    : peer_([](ScriptedTcpPeer::Connection& connection) { connection.hold(); }) {}
