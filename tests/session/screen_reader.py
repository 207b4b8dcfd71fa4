#!/usr/bin/python3
"""A screen-reader client on the AT-SPI bus, for tests: it turns accessibility on (as a screen
reader does when it starts), finds the application named on its command line, and answers
commands read from standard input, one a line, with lines on standard output:

  tree              every control: "control ROLE|NAME|DESCRIPTION|STATES|ACTIONS", then "done"
  set NAME=TEXT     sets the text of the editable control with that accessible name
  press NAME        runs the first action of the control with that accessible name

Events of the application arrive meanwhile as "event TYPE|ROLE|NAME|DETAIL". Each command ends
with "done", or "failed WHY". Standard input closing ends the client."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

EVENTS = [
    "object:property-change:accessible-name",
    "object:state-changed:checked",
    "object:state-changed:showing",
]


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def turn_accessibility_on():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, -1, None)


def find_application(name, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.name == name:
                return application
        time.sleep(0.1)
    return None


def controls(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from controls(child)


def actions_of(control):
    try:
        action = control.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(index) for index in range(action.nActions)]


def states_of(control):
    return sorted(pyatspi.stateToString(state) for state in control.getState().getStates())


def describe(control):
    return "|".join([control.getRoleName(), control.name, control.description,
                     ",".join(states_of(control)), ",".join(actions_of(control))])


def named(application, name):
    for control in controls(application):
        if control.name == name:
            return control
    raise LookupError("no control named " + name)


def run(application, command):
    verb, _, argument = command.partition(" ")
    if verb == "tree":
        for control in controls(application):
            say("control " + describe(control))
    elif verb == "set":
        name, _, text = argument.partition("=")
        named(application, name).queryEditableText().setTextContents(text)
    elif verb == "press":
        named(application, argument).queryAction().doAction(0)
    else:
        raise ValueError("unknown command " + verb)


def main():
    turn_accessibility_on()
    application = find_application(sys.argv[1])
    if application is None:
        say("failed no application " + sys.argv[1])
        return 1

    def on_event(event):
        try:
            role, name = event.source.getRoleName(), event.source.name
        except Exception:  # gone already, as a closed message box's controls are
            role, name = "", ""
        say("event %s|%s|%s|%s" % (event.type, role, name, event.detail1))

    pyatspi.Registry.registerEventListener(on_event, *EVENTS)

    def on_input(stream, _condition):
        line = stream.readline()
        if not line:
            pyatspi.Registry.stop()
            return False
        try:
            run(application, line.strip())
            say("done")
        except Exception as error:  # the test reads the reason
            say("failed %s" % error)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    say("ready")
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
